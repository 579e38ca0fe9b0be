// Layout and drawing of the standard-notation view.
#include "view/LkStaffView.hpp"

#include <algorithm>
#include <cstdlib>

#include "text/Format.hpp"
#include "view/LkLineLayout.hpp"

namespace qil {

namespace {

// The staff's top line is F5 (step 45).
constexpr int32_t kTopLineStep = 45;
constexpr uint8_t kHoverReferencePitch = 77;

Vec2 At(double x, double y) {
  return Vec2{x, y};
}

}  // namespace

int32_t LkMeasuresPerLine(int32_t clientWidth, int32_t originX, int32_t rightMargin,
                          int32_t measureWidth) {
  if (measureWidth <= 0) return 0;
  const int64_t room = int64_t{clientWidth} - originX - rightMargin;
  return room <= 0 ? 0 : static_cast<int32_t>(room / measureWidth);
}

LkStaffView::LkStaffView(LkSettings& settings, LkScore& score, const LkPitchTable& pitches,
                         LkCanvas& canvas)
    : origin(score.viewOrigin),
      staffLineSpacing(score.columnInset),
      settings_(settings),
      score_(score),
      pitches_(pitches),
      canvas_(canvas) {}

int32_t LkStaffView::noteWidth(const LkNote& note) const {
  widths_.setBase(score_.wholeNoteWidth);
  return widths_(note.length, note.dots);
}

void LkStaffView::draw() {
  canvas_.beginLayout();
  const int32_t s = staffLineSpacing;
  const int32_t measureWidth = score_.measureWidth();
  score_.measuresPerLine =
      LkMeasuresPerLine(canvas_.clientWidth(), origin.x, score_.rightMargin, measureWidth);
  lineWidth_ = measureWidth * score_.measuresPerLine;
  const int32_t lineHeight = settings_.lineHeight();
  const bool editing = score_.mode == LkScoreMode::Editing;
  const bool playing = score_.mode == LkScoreMode::Playing;
  const LineBand band = lineBand();
  const int32_t windowHeight = canvas_.clientHeight();
  const auto meetsWindow = [&](int32_t lineTop) {
    return drawEveryLine ||
           (int64_t{lineTop} + band.below > 0 && int64_t{lineTop} - band.above < windowHeight);
  };

  // The column's position, in locals that the drawing gets copies of, so that the loop keeps
  // it in registers across the canvas calls.
  const int32_t originX = origin.x;
  const int32_t lineWidth = lineWidth_;
  int32_t x = originX;
  int32_t y = origin.y + score_.scrollY;
  bool shown = meetsWindow(y);
  if (shown) drawLine(Point{x, y}, 0);

  settings_.hoverColumn = -1;
  settings_.hoverAppendSlot = false;
  const int32_t hoverAbove = hoverReach();
  const int32_t hoverHeight = s * staffLineCount + hoverAbove;
  // Nothing the loop draws or tests changes these.
  const bool staffSheet = settings_.drawStaffNotation && editing && score_.sheet == 0;
  // Every hover target of a line spans the same rows, so the columns of a line whose rows do
  // not hold the pointer need no test of their own.
  const auto pointerOnLine = [&](int32_t lineTop) {
    return staffSheet && canvas_.mouseOverRows(lineTop - hoverAbove, hoverHeight);
  };
  bool hoverLine = pointerOnLine(y);
  const int32_t cursorColumn = score_.cursorColumn;
  const int32_t playColumn = score_.playColumn;
  widths_.setBase(score_.wholeNoteWidth);
  // While the staff is hidden the window shows the TAB alone, so the display lines are the
  // TAB's: columns take their TAB widths, and a column that would run past the closing bar
  // starts the next line, as the TAB view breaks too. The labels, the scroll that follows the
  // cursor or the play position, the line indices and the play marks then all meet the TAB
  // columns they belong to.
  const bool tabLines = !settings_.drawStaffNotation;
  const bool equalTabWidths = settings_.equivalentTabNote;
  tabWidths_.setBase(measureWidth);
  int32_t line = 0;
  const int32_t count = score_.columnCount();
  LkScoreColumn* const columns = score_.columns.edit().data();
  for (int32_t i = 0; i < count; ++i) {
    LkScoreColumn& column = columns[i];
    int32_t w = 0;
    if (tabLines) {
      w = LkTabColumnWidth(column, tabWidths_, equalTabWidths, measureWidth);
      if (LkStartsNextLine(true, int64_t{x} - originX, w, lineWidth)) {
        ++line;
        x = originX;
        y += lineHeight;
        shown = meetsWindow(y);
        hoverLine = pointerOnLine(y);
        if (shown) drawLine(Point{x, y}, line);
      }
    }
    // Written only when it changes, so that an unchanged layout leaves the columns' memory
    // clean.
    if (column.lineIndex != line) column.lineIndex = line;
    if (!tabLines) {
      if (shown) {
        for (const LkNote& note : column.notes) w = std::max(w, drawNote(note, Point{x, y}));
      } else {
        for (const LkNote& note : column.notes) w = std::max(w, widths_(note.length, note.dots));
      }
    }

    if (staffSheet) {
      if (i == cursorColumn && shown) {
        canvas_.fillRect(Rect{x - s, y - s, w, labelWidth + s},
                         settings_.paletteColor(LkSettings::kPaletteStaffCursor));
      }
      // The hover targets are tested on every line, shown or not, so that the hover state
      // always follows the pointer exactly; a line the pointer is not on has none under it.
      if (hoverLine && canvas_.mouseOver(Rect{x - s, y - hoverAbove, w, hoverHeight})) {
        settings_.hoverColumn = i;
      } else if (i == count - 1 && settings_.hoverColumn == -1) {
        appendSlotRect = Rect{x - s + w, y - hoverAbove, measureWidth / 4, hoverHeight};
        if (hoverLine && canvas_.mouseOver(appendSlotRect)) {
          if (shown) {
            canvas_.fillRect(appendSlotRect,
                             settings_.paletteColor(LkSettings::kPaletteStaffCursor));
          }
          settings_.hoverAppendSlot = true;
        }
      }
    }

    if ((i == cursorColumn && !playing && score_.followCursor) || (i == playColumn && playing)) {
      score_.followCursor = false;
      score_.scrollY = -(line * lineHeight);
    }

    if (i == playColumn && playing && shown) {
      const double duration = score_.playColumnDuration();
      const double t = duration > 0 ? w / duration * score_.playElapsed : 0.0;
      const double lineX = x - s + t;
      canvas_.drawLine(At(lineX, y - s), At(lineX, y - s + settings_.indicatorHeight()), 2,
                       settings_.paletteColor(LkSettings::kPaletteLines));
    }
    if (editing && shown) drawBrackets(Point{x, y}, i, w);

    if (int64_t{x} - originX + w < lineWidth) {
      x += w;
    } else {
      ++line;
      x = originX;
      y += lineHeight;
      shown = meetsWindow(y);
      hoverLine = pointerOnLine(y);
      if (shown) drawLine(Point{x, y}, line);
    }
  }
}

int32_t LkStaffView::hoverReach() const {
  return (pitches_.stepOf(topPitch) - pitches_.stepOf(kHoverReferencePitch)) * staffLineSpacing /
         2 / 2;
}

LkStaffView::LineBand LkStaffView::lineBand() const {
  // Everything a display line draws lies within these distances of its top staff line: the
  // label and the brackets two spacings above it, the highest and lowest note heads with
  // their ledger lines and signs, the cursor, the append slot, the indicator lines, plus a
  // text's height and room for thick lines.
  const int64_t s = std::abs(int64_t{staffLineSpacing});
  const int64_t text = std::abs(int64_t{canvas_.textSize(u"Line:#").y});
  const int64_t highest = std::max(0, pitches_.stepOf(127) - kTopLineStep) * s / 2;
  const int64_t lowest = std::max(0, kTopLineStep - pitches_.stepOf(0)) * s / 2;
  const int64_t reach = std::abs(int64_t{hoverReach()});
  const int64_t slack = 8;
  LineBand band;
  band.above = std::max({2 * s, reach, highest + s + 10}) + text + slack;
  band.below = std::max({lowest + s, std::abs(int64_t{labelWidth}) + s,
                         s * std::abs(int64_t{staffLineCount}) + reach,
                         std::abs(int64_t{settings_.indicatorHeight()}), 3 * s}) +
               text + slack;
  return band;
}

void LkStaffView::drawBrackets(const Point& pos, int32_t column, int32_t width) {
  const int32_t s = staffLineSpacing;
  const int32_t height = settings_.indicatorHeight();
  const Color color = settings_.paletteColor(LkSettings::kPaletteLines);
  if (column == score_.playStart) {
    const Vec2 p = At(pos.x - s, pos.y - 2 * s);
    canvas_.drawLine(p, At(p.x, p.y + height), 2, color);
    canvas_.drawLine(p, At(p.x + s / 2, p.y + s / 2), 2, color);
    canvas_.drawLine(At(p.x, p.y + s), At(p.x + s / 2, p.y + s / 2), 2, color);
  }
  if (column == score_.playEnd - 1) {
    const Vec2 p = At(pos.x - s + width, pos.y - 2 * s);
    canvas_.drawLine(p, At(p.x, p.y + height), 2, color);
    canvas_.drawLine(p, At(p.x - s / 2, p.y + s / 2), 2, color);
    canvas_.drawLine(At(p.x, p.y + s), At(p.x - s / 2, p.y + s / 2), 2, color);
  }
}

void LkStaffView::drawLine(const Point& linePos, int32_t lineIndex) {
  const int32_t s = staffLineSpacing;
  canvas_.drawText(Format(u"Line:", lineIndex + 1),
                   Point{linePos.x - labelWidth - s, linePos.y - 2 * s},
                   settings_.paletteColor(LkSettings::kPaletteText));
  if (!settings_.drawStaffNotation) return;
  const Color color = settings_.paletteColor(LkSettings::kPaletteLines);
  const double top = linePos.y;
  const double bottom = linePos.y + (staffLineCount - 1) * s;
  const double left = linePos.x - labelWidth;
  const double right = linePos.x + lineWidth_;
  canvas_.drawLine(At(left, top), At(left, bottom), 5, color);
  canvas_.drawLine(At(right, top), At(right, bottom), 5, color);
  for (int32_t k = 0; k < staffLineCount; ++k) {
    const double y = linePos.y + k * s;
    canvas_.drawLine(At(left, y), At(right, y), 2, color);
  }
  for (int32_t m = 0; m < score_.measuresPerLine; ++m) {
    const double x = linePos.x + score_.measureWidth() * m - s;
    canvas_.drawLine(At(x, top), At(x, bottom), 2, color);
  }
}

int32_t LkStaffView::drawNote(const LkNote& note, const Point& pos) {
  const int32_t width = noteWidth(note);
  if (!settings_.drawStaffNotation) return width;
  const int32_t s = staffLineSpacing;
  if (note.state == kNoteRest || note.state == kNoteBlank) {
    canvas_.fillRect(Rect{pos.x - s, pos.y + s * 3 / 2, 2 * s, s},
                     settings_.paletteColor(LkSettings::kPaletteText));
    if (note.state == kNoteBlank) {
      canvas_.fillRect(Rect{pos.x - s + 1, pos.y + (s * 3 + 2) / 2, 2 * s - 2, s - 2},
                       settings_.paletteColor(LkSettings::kPaletteBackground));
    }
    return width;
  }
  const int32_t step = pitches_.stepOf(note.pitch);
  const int32_t y = pos.y + ((kTopLineStep - step) * s) / 2;
  if ((step < 36 || step > 46) && step % 2 == 1) {
    canvas_.drawLine(At(pos.x - 1.5 * s, y), At(pos.x + 1.5 * s, y), 2,
                     settings_.paletteColor(LkSettings::kPaletteLines));
  }
  canvas_.fillEllipse(At(pos.x, y), s - 2, s / 2,
                      settings_.paletteColor(LkSettings::kPaletteLines));
  if (pitches_.accidental(note.pitch) == kAccidentalSharp) {
    canvas_.drawText(u"#", Point{pos.x - 8, y - 10},
                     settings_.paletteColor(LkSettings::kPaletteBackground));
  }
  for (int32_t k = 0; k < note.dots; ++k) {
    canvas_.fillCircle(At(pos.x + 3 * k + 2, y + 1), 1,
                       settings_.paletteColor(LkSettings::kPaletteBackground));
  }
  return width;
}

}  // namespace qil
