// Layout and drawing of the standard-notation view.
#include "view/LkStaffView.hpp"

#include <algorithm>
#include <cstdlib>

#include "text/Format.hpp"
#include "view/LkLineFrame.hpp"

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
  const int32_t measureWidth = score_.measureWidth();
  score_.measuresPerLine =
      LkMeasuresPerLine(canvas_.clientWidth(), origin.x, score_.rightMargin, measureWidth);
  lineWidth_ = measureWidth * score_.measuresPerLine;
  layOut(measureWidth);
  const int32_t lineHeight = settings_.lineHeight();
  const LkLineTops tops{int64_t{origin.y} + score_.scrollY, lineHeight};
  hitTest(tops);
  canvas_.beginPaint(LkCanvas::kStaffPass);
  paint(tops);
  canvas_.endPaint();
  followScroll(lineHeight);
}

void LkStaffView::layOut(int32_t measureWidth) {
  // While the staff is hidden the window shows the TAB alone, so the display lines are the
  // TAB's: columns take their TAB widths, and a column that would run past the closing bar
  // starts the next line, as the TAB view breaks too. The labels, the scroll that follows the
  // cursor or the play position, the line indices and the play marks then all meet the TAB
  // columns they belong to.
  const bool tabLines = !settings_.drawStaffNotation;
  const LkLineRule rule{.tabWidths = tabLines,
                        .equalTabWidths = tabLines && settings_.equivalentTabNote,
                        .base = tabLines ? measureWidth : score_.wholeNoteWidth,
                        .wholeColumns = tabLines,
                        .lineWidth = lineWidth_};
  if (layout_.update(score_.columns, rule)) storeLineIndices();
}

void LkStaffView::storeLineIndices() {
  // Written only where they change, so that a layout that moved no column leaves the columns'
  // memory clean.
  Array<LkScoreColumn>* columns = nullptr;
  for (int32_t line = 0; line < layout_.lineCount(); ++line) {
    for (int32_t i = layout_.firstColumn(line); i < layout_.firstColumn(line + 1); ++i) {
      if (score_.columns[static_cast<size_t>(i)].lineIndex == line) continue;
      if (columns == nullptr) columns = &score_.columns.edit();
      (*columns)[static_cast<size_t>(i)].lineIndex = line;
    }
  }
  layout_.keep(score_.columns);
}

void LkStaffView::hitTest(const LkLineTops& tops) {
  settings_.hoverColumn = -1;
  settings_.hoverAppendSlot = false;
  const int32_t count = score_.columnCount();
  if (!staffSheet() || count == 0) return;
  const int32_t s = staffLineSpacing;
  const int32_t above = hoverReach();
  // Every hover target of a line spans these rows, so only the lines the pointer is on have
  // any under it.
  const int32_t height = s * staffLineCount + above;
  const int32_t lastLine = layout_.lineOf(count - 1);
  const LkLineSpan lines = tops.underPointer(canvas_, lastLine + 1, -above, height);
  for (int32_t line = lines.first; line <= lines.last; ++line) {
    const int32_t y = tops.at(line) - above;
    layout_.forEachColumn(score_.columns, line, [&](int32_t i, const LkLineLayout::Place& place) {
      if (canvas_.mouseOver(Rect{origin.x + place.x - s, y, place.width, height})) {
        settings_.hoverColumn = i;
      }
    });
  }
  if (settings_.hoverColumn != -1) return;
  // The append slot hangs off the last column.
  const LkLineLayout::Place last = layout_.place(score_.columns, count - 1);
  const int32_t y = tops.at(lastLine) - above;
  appendSlotRect = Rect{origin.x + last.x - s + last.width, y, score_.measureWidth() / 4, height};
  settings_.hoverAppendSlot = canvas_.mouseOverRows(y, height) && canvas_.mouseOver(appendSlotRect);
}

void LkStaffView::paint(const LkLineTops& tops) {
  const LineBand band = lineBand();
  const int32_t count = layout_.lineCount();
  const LkLineSpan lines =
      drawEveryLine ? LkLineSpan{0, count - 1}
                    : tops.between(count, -band.below, canvas_.clientHeight() + band.above);
  for (int32_t line = lines.first; line <= lines.last; ++line) {
    const Point start{origin.x, tops.at(line)};
    drawLine(start, line);
    layout_.forEachColumn(score_.columns, line, [&](int32_t i, const LkLineLayout::Place& place) {
      paintColumn(i, Point{start.x + place.x, start.y}, place.width);
    });
  }
}

void LkStaffView::paintColumn(int32_t column, const Point& pos, int32_t width) {
  if (settings_.drawStaffNotation) {
    for (const LkNote& note : score_.columns[static_cast<size_t>(column)].notes) {
      drawNote(note, pos);
    }
  }
  if (staffSheet()) {
    const Color color = settings_.paletteColor(LkSettings::kPaletteStaffCursor);
    const int32_t s = staffLineSpacing;
    if (column == score_.cursorColumn) {
      canvas_.fillRect(Rect{pos.x - s, pos.y - s, width, labelWidth + s}, color);
    }
    if (settings_.hoverAppendSlot && column == score_.columnCount() - 1) {
      canvas_.fillRect(appendSlotRect, color);
    }
  }
  if (score_.mode == LkScoreMode::Playing && column == score_.playColumn) {
    drawPlayLine(pos, width);
  }
  if (score_.mode == LkScoreMode::Editing) drawBrackets(pos, column, width);
}

void LkStaffView::drawPlayLine(const Point& pos, int32_t width) {
  // Sweeps across the column while it sounds.
  const int32_t s = staffLineSpacing;
  const double duration = score_.playColumnDuration();
  const double t = duration > 0 ? width / duration * score_.playElapsed : 0.0;
  const double x = pos.x - s + t;
  canvas_.drawLine(At(x, pos.y - s), At(x, pos.y - s + settings_.indicatorHeight()), 2,
                   settings_.paletteColor(LkSettings::kPaletteLines));
}

void LkStaffView::followScroll(int32_t lineHeight) {
  // While playing this holds the play column's line at the top of the window every frame; in
  // edit mode it happens once after each cursor move.
  const bool playing = score_.mode == LkScoreMode::Playing;
  const int32_t column = playing               ? score_.playColumn
                         : score_.followCursor ? score_.cursorColumn
                                               : -1;
  if (column < 0 || column >= score_.columnCount()) return;
  score_.followCursor = false;
  score_.scrollY = -(layout_.lineOf(column) * lineHeight);
}

bool LkStaffView::staffSheet() const {
  return settings_.drawStaffNotation && score_.mode == LkScoreMode::Editing && score_.sheet == 0;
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
  const LkLineRuling ruling{.lines = staffLineCount, .spacing = s, .barOffset = s};
  LkDrawLineFrame(canvas_, score_, linePos, labelWidth, ruling,
                  settings_.paletteColor(LkSettings::kPaletteLines));
}

void LkStaffView::drawNote(const LkNote& note, const Point& pos) {
  const int32_t s = staffLineSpacing;
  if (note.state == kNoteRest || note.state == kNoteBlank) {
    canvas_.fillRect(Rect{pos.x - s, pos.y + s * 3 / 2, 2 * s, s},
                     settings_.paletteColor(LkSettings::kPaletteText));
    if (note.state == kNoteBlank) {
      canvas_.fillRect(Rect{pos.x - s + 1, pos.y + (s * 3 + 2) / 2, 2 * s - 2, s - 2},
                       settings_.paletteColor(LkSettings::kPaletteBackground));
    }
    return;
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
}

}  // namespace qil
