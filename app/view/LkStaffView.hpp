// The standard-notation view and the editor's layout engine. It decides how many measures fit
// on a display line and puts each column on a line, and every frame stores the measures per
// line, the scroll that follows the cursor or the play position and the staff hover targets in
// the score and the settings, and draws the staffs, notes, cursor, play-range brackets and
// play-position line. While the staff is hidden the lines are laid out with the TAB view's
// column widths and whole columns, so they are the lines the window shows. The layout is made
// again only when the columns or what lays them out change, and then the columns' line indices
// are stored in the score; a frame tests the hover targets of the lines the pointer is on and
// draws those that meet the window. Main thread only; the score, settings, pitch table and
// canvas are borrowed and must outlive the view.
#pragma once

#include <cstdint>

#include "model/LkPitchTable.hpp"
#include "model/LkScore.hpp"
#include "model/LkSettings.hpp"
#include "text/ValueTypes.hpp"
#include "view/LkCanvas.hpp"
#include "view/LkLineLayout.hpp"
#include "view/LkNoteWidths.hpp"

namespace qil {

class LkStaffView {
 public:
  // Origin and spacing are copied from the score as it is now.
  LkStaffView(LkSettings& settings, LkScore& score, const LkPitchTable& pitches, LkCanvas& canvas);

  void draw();
  // The label and, when the staff is shown, the staff of one display line whose top staff
  // line starts at `linePos`.
  void drawLine(const Point& linePos, int32_t lineIndex);
  // One note or rest of a column whose note centre is at pos.x on the line whose top staff
  // line is at pos.y; nothing while the staff is hidden.
  void drawNote(const LkNote& note, const Point& pos);
  // Whole-note width / length x 1.5 per dot, truncated; 0 for a length below 1.
  int32_t noteWidth(const LkNote& note) const;

  Point origin;
  int32_t staffLineSpacing;
  int32_t staffLineCount = 5;
  int32_t labelWidth = 60;
  Rect appendSlotRect;
  uint8_t topPitch = 84;
  // Sends the drawing of every display line, shown or not; what the window shows is the
  // same either way.
  bool drawEveryLine = false;

 private:
  // How far above and below its top staff line a display line's drawing can reach.
  struct LineBand {
    int64_t above = 0;
    int64_t below = 0;
  };
  LineBand lineBand() const;
  // How far the hover targets reach above the top staff line.
  int32_t hoverReach() const;
  // Hover and the cursor belong to the staff sheet while editing with the staff shown.
  bool staffSheet() const;
  // The frame's steps, in this order.
  void layOut(int32_t measureWidth);
  void storeLineIndices();
  void hitTest(const LkLineTops& tops);
  void paint(const LkLineTops& tops);
  void paintColumn(int32_t column, const Point& pos, int32_t width);
  void drawPlayLine(const Point& pos, int32_t width);
  void drawBrackets(const Point& pos, int32_t column, int32_t width);
  void followScroll(int32_t lineHeight);

  LkSettings& settings_;
  LkScore& score_;
  const LkPitchTable& pitches_;
  LkCanvas& canvas_;
  // Of the frame being drawn.
  int32_t lineWidth_ = 0;
  mutable LkNoteWidths widths_;
  LkLineLayout layout_;
};

// Measures that fit on a display line of a window `clientWidth` wide: 0 when not even one
// does, or when the measure width is not positive.
int32_t LkMeasuresPerLine(int32_t clientWidth, int32_t originX, int32_t rightMargin,
                          int32_t measureWidth);

}  // namespace qil
