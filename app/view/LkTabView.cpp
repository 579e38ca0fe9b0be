// Layout and drawing of the tablature view.
#include "view/LkTabView.hpp"

#include <algorithm>
#include <cstdlib>

#include "text/Format.hpp"
#include "view/LkLineLayout.hpp"

namespace qil {

namespace {

constexpr int32_t kStaffHeight = 100;

Vec2 At(double x, double y) {
  return Vec2{x, y};
}

}  // namespace

LkTabView::LkTabView(LkSettings& settings, LkScore& score, const LkPitchTable& pitches,
                     LkCanvas& canvas)
    : origin{score.viewOrigin.x, score.viewOrigin.y + kStaffHeight},
      settings_(settings),
      score_(score),
      pitches_(pitches),
      canvas_(canvas) {}

void LkTabView::init() {
  stringCount = 6;
  tuning.assign(settings_.tuning.begin(), settings_.tuning.end());
}

void LkTabView::copySettings() {
  stringCount = Clamp(settings_.stringCount, 1, LkSettings::kMaxStrings);
  tuning.assign(settings_.tuning.begin(), settings_.tuning.end());
}

int32_t LkTabView::tabNoteWidth(const LkNote& note) const {
  return tabWidth(note, score_.measureWidth());
}

int32_t LkTabView::tabWidth(const LkNote& note, int32_t measureWidth) const {
  if (settings_.equivalentTabNote) return measureWidth / 4;
  widths_.setBase(measureWidth);
  return widths_(note.length, note.dots);
}

void LkTabView::draw() {
  canvas_.beginLayout();
  const int32_t inset = score_.columnInset;
  const int32_t sp = stringSpacing;
  const int32_t measureWidth = score_.measureWidth();
  lineWidth_ = measureWidth * score_.measuresPerLine;
  origin = score_.viewOrigin;
  if (settings_.drawStaffNotation) origin.y += kStaffHeight;
  // The column's position, in locals that the drawing gets copies of, so that the loop keeps
  // it in registers across the canvas calls.
  const int32_t originX = origin.x;
  const int32_t lineWidth = lineWidth_;
  int32_t x = originX;
  int32_t y = origin.y + score_.scrollY;
  copySettings();
  const int32_t lineHeight = settings_.lineHeight();
  // Everything a TAB line draws lies within half a spacing above its top string and the
  // strings below it, give or take a text's height and room for thick lines.
  const int64_t reach = std::abs(int64_t{sp}) + std::abs(int64_t{canvas_.textSize(u"(0)").y}) +
                        std::abs(int64_t{score_.columnInset}) + 8;
  const int64_t below = std::abs(int64_t{sp}) * stringCount + reach;
  const int32_t windowHeight = canvas_.clientHeight();
  const auto meetsWindow = [&](int32_t lineTop) {
    return drawEveryLine ||
           (int64_t{lineTop} + below > 0 && int64_t{lineTop} - reach < windowHeight);
  };
  bool shown = meetsWindow(y);
  if (settings_.drawTabScore && shown) drawLine(Point{x, y});

  settings_.hoverTabColumn = -1;
  settings_.hoverTabString = -1;
  const bool active =
      settings_.drawTabScore && score_.mode == LkScoreMode::Editing && score_.sheet == 1;
  // Nothing the loop draws or tests changes these.
  const bool equalWidths = settings_.equivalentTabNote;
  // Without the staff, a column that would run past a line's closing bar starts the next line,
  // as the staff view lays the lines out then.
  const bool wholeColumns = !settings_.drawStaffNotation;
  const int32_t cursorColumn = score_.cursorColumn;
  widths_.setBase(measureWidth);
  const int32_t count = score_.columnCount();
  const LkScoreColumn* const columns = score_.columns.data();
  const int32_t strings = stringCount;
  for (int32_t i = 0; i < count; ++i) {
    const LkScoreColumn& column = columns[i];
    const int32_t w = LkTabColumnWidth(column, widths_, equalWidths, measureWidth);
    if (LkStartsNextLine(wholeColumns, int64_t{x} - originX, w, lineWidth)) {
      x = originX;
      y += lineHeight;
      shown = meetsWindow(y);
      if (shown) drawLine(Point{x, y});
    }
    if (shown) {
      for (const LkNote& note : column.notes) drawCells(column, note, Point{x, y});
    }
    if (active) {
      if (i == cursorColumn && shown) {
        const Color color = settings_.paletteColor(LkSettings::kPaletteTabCursor);
        canvas_.fillRect(Rect{x - inset, y - sp / 2, w, sp * strings}, color);
        canvas_.fillRect(Rect{x - inset, y - sp / 2 + score_.cursorString * sp, w, sp}, color);
      }
      for (int32_t k = 0; k < strings; ++k) {
        hoverRect = Rect{x - inset, y - sp / 2 + k * sp, w, sp};
        if (canvas_.mouseOver(hoverRect)) {
          settings_.hoverTabColumn = i;
          settings_.hoverTabString = k;
        }
      }
    }
    if (int64_t{x} - originX + w < lineWidth) {
      x += w;
    } else {
      x = originX;
      y += lineHeight;
      shown = meetsWindow(y);
      if (shown) drawLine(Point{x, y});
    }
  }
}

void LkTabView::drawLine(const Point& linePos) {
  if (!settings_.drawTabScore) return;
  const int32_t sp = stringSpacing;
  const Color color = settings_.paletteColor(LkSettings::kPaletteLines);
  const double top = linePos.y;
  const double bottom = linePos.y + (stringCount - 1) * sp;
  const double left = linePos.x - labelWidth;
  const double right = linePos.x + lineWidth_;
  canvas_.drawLine(At(left, top), At(left, bottom), 5, color);
  canvas_.drawLine(At(right, top), At(right, bottom), 5, color);
  for (int32_t k = 0; k < stringCount; ++k) {
    const int32_t y = linePos.y + k * sp;
    canvas_.drawText(pitches_.noteNumberToName(tuning[static_cast<size_t>(k)]),
                     Point{linePos.x - labelWidth - sp * 3 / 2, y - sp / 2},
                     settings_.paletteColor(LkSettings::kPaletteText));
    canvas_.drawLine(At(left, y), At(right, y), 2, color);
  }
  for (int32_t m = 0; m < score_.measuresPerLine; ++m) {
    const double x = linePos.x + score_.measureWidth() * m - score_.columnInset;
    canvas_.drawLine(At(x, top), At(x, bottom), 2, color);
  }
}

void LkTabView::drawCells(const LkScoreColumn& column, const LkNote& note, const Point& pos) {
  if (note.state != kNoteSound || !settings_.drawTabScore) return;
  const int32_t strings = std::min<int32_t>(stringCount, static_cast<int32_t>(tuning.size()));
  int32_t y = pos.y;
  for (int32_t k = 0; k < strings; ++k, y += stringSpacing) {
    const int32_t fret = int32_t{note.pitch} - tuning[static_cast<size_t>(k)];
    // A column without a cell for this string counts as muted.
    const bool muted =
        static_cast<size_t>(k) >= column.cells.size() || column.cells[static_cast<size_t>(k)].muted;
    if (fret < 0 || (muted && settings_.hideMuteTabNote)) continue;
    const String text = Format(u"(", fret, u")");
    const Point size = canvas_.textSize(text);
    const Point at{pos.x - score_.columnInset + 2, y - size.y / 2};
    canvas_.fillRect(Rect{at.x, at.y, size.x, size.y},
                     settings_.paletteColor(LkSettings::kPaletteBackground));
    canvas_.drawText(
        text, at,
        settings_.paletteColor(muted ? LkSettings::kPaletteMutedText : LkSettings::kPaletteText));
  }
}

}  // namespace qil
