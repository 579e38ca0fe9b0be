// The tablature view: one line per string with the open-string names, and the fret of each
// column's note on every string that can play it, dimmed or hidden where the column's cell is
// muted; the TAB cursor and the TAB hover targets. It lays out its own columns (widths from
// the measure width) but takes the measures per line that the staff view stored earlier in
// the same frame; while the staff is hidden it keeps whole columns on their line, which is
// how the staff view lays out the display lines then. The layout is made again only when the
// columns or what lays them out change; a frame tests the hover targets of the lines the
// pointer is on and draws the TAB lines that meet the window. Main thread only; the score,
// settings, pitch table and canvas are borrowed and must outlive the view.
#pragma once

#include <cstdint>

#include "model/LkPitchTable.hpp"
#include "model/LkScore.hpp"
#include "model/LkSettings.hpp"
#include "text/Array.hpp"
#include "text/ValueTypes.hpp"
#include "view/LkCanvas.hpp"
#include "view/LkLineLayout.hpp"
#include "view/LkNoteWidths.hpp"

namespace qil {

class LkTabView {
 public:
  LkTabView(LkSettings& settings, LkScore& score, const LkPitchTable& pitches, LkCanvas& canvas);

  // Six strings and the settings' tuning.
  void init();
  void draw();
  // The strings, labels and bars of one TAB line whose top string lies at `linePos`.
  void drawLine(const Point& linePos);
  // The frets of `note` of `column` at the column position `pos`.
  void drawCells(const LkScoreColumn& column, const LkNote& note, const Point& pos);
  // The TAB width of a note: a quarter of the measure with equivalentTabNote, else the
  // measure width / length x 1.5 per dot, truncated; 0 for a length below 1.
  int32_t tabNoteWidth(const LkNote& note) const;

  Point origin;
  int32_t stringSpacing = 20;
  // Kept in 1..LkSettings::kMaxStrings when copied from the settings.
  int32_t stringCount = 6;
  int32_t labelWidth = 40;
  Array<uint8_t> tuning;
  // The last rectangle the hover test tried.
  Rect hoverRect;
  // Sends the drawing of every TAB line, shown or not; what the window shows is the same
  // either way.
  bool drawEveryLine = false;

 private:
  void copySettings();
  // tabNoteWidth with the frame's measure width.
  int32_t tabWidth(const LkNote& note, int32_t measureWidth) const;
  // Hover and the cursor belong to the TAB sheet while editing with the TAB shown.
  bool tabSheet() const;
  // The frame's steps, in this order.
  void layOut(int32_t measureWidth);
  void hitTest(const LkLineTops& tops);
  void paint(const LkLineTops& tops);
  void paintColumn(int32_t column, const Point& pos, int32_t width);

  LkSettings& settings_;
  LkScore& score_;
  const LkPitchTable& pitches_;
  LkCanvas& canvas_;
  int32_t lineWidth_ = 0;
  mutable LkNoteWidths widths_;
  LkLineLayout layout_;
};

}  // namespace qil
