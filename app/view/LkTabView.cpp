// Layout and drawing of the tablature view.
#include "view/LkTabView.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "text/Format.hpp"
#include "view/LkLineFrame.hpp"

namespace qil {

namespace {

constexpr int32_t kStaffHeight = 100;

// A fret's label, "(0)" to "(127)": a note's pitch above a string's, both note numbers. The labels
// are made once and stay where they are: a window full of columns measures and draws a hundred
// of them a frame, and the canvas measures a text that stays at its address without a look-up.
const String& FretLabel(int32_t fret) {
  static const std::array<String, 128> labels = [] {
    std::array<String, 128> made;
    for (size_t f = 0; f < made.size(); ++f) made[f] = Format(u"(", static_cast<int32_t>(f), u")");
    return made;
  }();
  return labels[static_cast<size_t>(fret)];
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
  const int32_t measureWidth = score_.measureWidth();
  lineWidth_ = measureWidth * score_.measuresPerLine;
  origin = score_.viewOrigin;
  if (settings_.drawStaffNotation) origin.y += kStaffHeight;
  copySettings();
  layOut(measureWidth);
  const LkLineTops tops{int64_t{origin.y} + score_.scrollY, settings_.lineHeight()};
  hitTest(tops);
  canvas_.beginPaint(LkCanvas::kTabPass);
  paint(tops);
  canvas_.endPaint();
}

void LkTabView::layOut(int32_t measureWidth) {
  // Without the staff, a column that would run past a line's closing bar starts the next
  // line, as the staff view lays the lines out then.
  const LkLineRule rule{.tabWidths = true,
                        .equalTabWidths = settings_.equivalentTabNote,
                        .base = measureWidth,
                        .wholeColumns = !settings_.drawStaffNotation,
                        .lineWidth = lineWidth_};
  layout_.update(score_.columns, rule);
}

void LkTabView::hitTest(const LkLineTops& tops) {
  settings_.hoverTabColumn = -1;
  settings_.hoverTabString = -1;
  const int32_t count = score_.columnCount();
  if (!tabSheet() || count == 0) return;
  const int32_t inset = score_.columnInset;
  const int32_t sp = stringSpacing;
  // A column's targets, one a string, fill these rows of its line.
  const LkLineSpan lines =
      tops.underPointer(canvas_, layout_.lineOf(count - 1) + 1, -(sp / 2), sp * stringCount);
  for (int32_t line = lines.first; line <= lines.last; ++line) {
    const int32_t y = tops.at(line) - sp / 2;
    layout_.forEachColumn(score_.columns, line, [&](int32_t i, const LkLineLayout::Place& place) {
      for (int32_t k = 0; k < stringCount; ++k) {
        hoverRect = Rect{origin.x + place.x - inset, y + k * sp, place.width, sp};
        if (canvas_.mouseOver(hoverRect)) {
          settings_.hoverTabColumn = i;
          settings_.hoverTabString = k;
        }
      }
    });
  }
}

void LkTabView::paint(const LkLineTops& tops) {
  // Everything a TAB line draws lies within half a spacing above its top string and the
  // strings below it, give or take a text's height and room for thick lines.
  const int64_t reach = std::abs(int64_t{stringSpacing}) +
                        std::abs(int64_t{canvas_.textSize(u"(0)").y}) +
                        std::abs(int64_t{score_.columnInset}) + 8;
  const int64_t below = std::abs(int64_t{stringSpacing}) * stringCount + reach;
  const int32_t count = layout_.lineCount();
  const LkLineSpan lines = drawEveryLine
                               ? LkLineSpan{0, count - 1}
                               : tops.between(count, -below, canvas_.clientHeight() + reach);
  for (int32_t line = lines.first; line <= lines.last; ++line) {
    const Point start{origin.x, tops.at(line)};
    drawLine(start);
    layout_.forEachColumn(score_.columns, line, [&](int32_t i, const LkLineLayout::Place& place) {
      paintColumn(i, Point{start.x + place.x, start.y}, place.width);
    });
  }
}

void LkTabView::paintColumn(int32_t column, const Point& pos, int32_t width) {
  const LkScoreColumn& cells = score_.columns[static_cast<size_t>(column)];
  for (const LkNote& note : cells.notes) drawCells(cells, note, pos);
  if (!tabSheet() || column != score_.cursorColumn) return;
  // The cursor's cell shows twice as strong as the rest of its column.
  const int32_t inset = score_.columnInset;
  const int32_t sp = stringSpacing;
  const Color color = settings_.paletteColor(LkSettings::kPaletteTabCursor);
  canvas_.fillRect(Rect{pos.x - inset, pos.y - sp / 2, width, sp * stringCount}, color);
  canvas_.fillRect(Rect{pos.x - inset, pos.y - sp / 2 + score_.cursorString * sp, width, sp},
                   color);
}

bool LkTabView::tabSheet() const {
  return settings_.drawTabScore && score_.mode == LkScoreMode::Editing && score_.sheet == 1;
}

void LkTabView::drawLine(const Point& linePos) {
  if (!settings_.drawTabScore) return;
  const int32_t sp = stringSpacing;
  const LkLineRuling ruling{.lines = stringCount, .spacing = sp, .barOffset = score_.columnInset};
  LkDrawLineFrame(canvas_, score_, linePos, labelWidth, ruling,
                  settings_.paletteColor(LkSettings::kPaletteLines));
  // The open strings' names stand left of the frame, clear of its lines: they come after all
  // of them, so that the renderer draws the names in one go too.
  const Color text = settings_.paletteColor(LkSettings::kPaletteText);
  for (int32_t k = 0; k < stringCount; ++k) {
    const int32_t y = linePos.y + k * sp;
    canvas_.drawText(pitches_.noteNumberToName(tuning[static_cast<size_t>(k)]),
                     Point{linePos.x - labelWidth - sp * 3 / 2, y - sp / 2}, text);
  }
}

void LkTabView::drawCells(const LkScoreColumn& column, const LkNote& note, const Point& pos) {
  if (note.state != kNoteSound || !settings_.drawTabScore) return;
  // A note's labels lie a string's spacing apart, none on another's mask: its masks are drawn
  // first and its labels after them, so that the renderer draws each kind in one go. A later
  // note of the column still masks this one's labels.
  struct Label {
    const String* text;
    Point at;
    bool muted;
  };
  std::array<Label, LkSettings::kMaxStrings> labels;
  size_t count = 0;
  const int32_t strings = std::min(
      {stringCount, static_cast<int32_t>(tuning.size()), static_cast<int32_t>(labels.size())});
  const Color background = settings_.paletteColor(LkSettings::kPaletteBackground);
  int32_t y = pos.y;
  for (int32_t k = 0; k < strings; ++k, y += stringSpacing) {
    const int32_t fret = int32_t{note.pitch} - tuning[static_cast<size_t>(k)];
    // A column without a cell for this string counts as muted.
    const bool muted =
        static_cast<size_t>(k) >= column.cells.size() || column.cells[static_cast<size_t>(k)].muted;
    if (fret < 0 || (muted && settings_.hideMuteTabNote)) continue;
    const String& text = FretLabel(fret);
    const Point size = canvas_.textSize(text);
    const Point at{pos.x - score_.columnInset + 2, y - size.y / 2};
    canvas_.fillRect(Rect{at.x, at.y, size.x, size.y}, background);
    labels[count++] = Label{&text, at, muted};
  }
  for (size_t i = 0; i < count; ++i) {
    const Label& label = labels[i];
    canvas_.drawText(*label.text, label.at,
                     settings_.paletteColor(label.muted ? LkSettings::kPaletteMutedText
                                                        : LkSettings::kPaletteText));
  }
}

}  // namespace qil
