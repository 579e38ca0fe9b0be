// How the views put columns on display lines: the width of a column, the rule that keeps whole
// columns on their line, and the layout that places every column of a score by them. Each view
// owns a layout and makes it again only when the columns or the rule change, so a frame costs
// the lines the window and the pointer are on, however long the score. Main thread only, like
// the views.
#pragma once

#include <algorithm>
#include <cstdint>

#include "model/LkScore.hpp"
#include "model/LkScoreColumn.hpp"
#include "text/Array.hpp"
#include "view/LkCanvas.hpp"
#include "view/LkNoteWidths.hpp"

namespace qil {

// The staff width of a column: its widest note, each from `widths`, set to the whole-note width;
// 0 for a column without notes.
inline int32_t LkStaffColumnWidth(const LkScoreColumn& column, const LkNoteWidths& widths) {
  int32_t w = 0;
  for (const LkNote& note : column.notes) w = std::max(w, widths(note.length, note.dots));
  return w;
}

// The TAB width of a column: its widest note, each a quarter of the measure when `equalWidths`,
// else the measure width / length x 1.5 per dot from `widths`, set to the measure width.
inline int32_t LkTabColumnWidth(const LkScoreColumn& column, const LkNoteWidths& widths,
                                bool equalWidths, int32_t measureWidth) {
  int32_t w = 0;
  for (const LkNote& note : column.notes) {
    w = std::max(w, equalWidths ? measureWidth / 4 : widths(note.length, note.dots));
  }
  return w;
}

// Whether a column `width` wide, due `offset` pixels into a line `lineWidth` wide, starts the
// next line instead: only where whole columns are kept on their line, only when the line
// already holds a column, and only when the column would run past the line's closing bar. A
// column wider than a whole line still gets a line of its own.
inline bool LkStartsNextLine(bool wholeColumns, int64_t offset, int32_t width, int32_t lineWidth) {
  return wholeColumns && offset > 0 && offset + width > lineWidth;
}

// Everything besides the columns that decides a layout.
struct LkLineRule {
  // The TAB's column widths, `base` being the measure width, each note a quarter of it with
  // `equalTabWidths`; else the staff's, `base` pixels per whole note.
  bool tabWidths = false;
  bool equalTabWidths = false;
  int32_t base = 0;
  // See LkStartsNextLine.
  bool wholeColumns = false;
  int32_t lineWidth = 0;

  friend bool operator==(const LkLineRule&, const LkLineRule&) = default;
};

// A run of display lines, first to last inclusive; none when last < first.
struct LkLineSpan {
  int32_t first = 0;
  int32_t last = -1;
};

// Where a frame's display lines lie: line n's top at `first` + n x `step` (the line height).
struct LkLineTops {
  int64_t first = 0;
  int64_t step = 0;

  int32_t at(int32_t line) const { return static_cast<int32_t>(first + int64_t{line} * step); }
  // The lines of 0 .. count - 1 whose top lies strictly between `low` and `high`.
  LkLineSpan between(int32_t count, int64_t low, int64_t high) const;
  // The lines of 0 .. count - 1 whose rows top + bandTop .. top + bandTop + bandHeight may hold
  // this frame's pointer, by the canvas's row tests: O(log count) tests when the canvas can
  // tell rows apart and the lines run down the window; every line when it cannot.
  LkLineSpan underPointer(const LkCanvas& canvas, int32_t count, int32_t bandTop,
                          int32_t bandHeight) const;
};

// The display lines of a score in a view: where each line starts, as the rule and the columns
// of its last update give them. A column's place on its line is found from the line's start
// when asked for, so the layout of a long score holds a number a line.
class LkLineLayout {
 public:
  // A column's offset from its line's start and its width, in pixels.
  struct Place {
    int32_t x = 0;
    int32_t width = 0;
  };

  // Lays `columns` out by `rule` unless the layout was made from this rule and these columns
  // as they are now; true when it laid them out again. Each column stays on its line while the
  // line has room (offset + width < line width); the column that reaches or crosses the end
  // closes the line, and with `wholeColumns` one that would cross it starts the next.
  bool update(const LkColumnList& columns, const LkLineRule& rule);
  // Since the last update the columns changed only by the caller storing this layout's line
  // indices in them, which the layout does not read: it still holds for them.
  void keep(const LkColumnList& columns) { revision_ = columns.revision(); }

  // The lines with columns and, after a last column that closes its line, the empty line the
  // views draw below it; at least 1.
  int32_t lineCount() const { return static_cast<int32_t>(starts_.size()) - 1; }
  // The first column of `line`, 0 .. lineCount(); that of lineCount() is the column count.
  int32_t firstColumn(int32_t line) const { return starts_[static_cast<size_t>(line)]; }
  // The line of column 0 .. column count - 1.
  int32_t lineOf(int32_t column) const;
  // Calls fn(column, place) for each column of `line`, in order. `columns` are those of the
  // last update, as they are now.
  template <class Fn>
  void forEachColumn(const LkColumnList& columns, int32_t line, Fn&& fn) const {
    int32_t x = 0;
    for (int32_t i = firstColumn(line); i < firstColumn(line + 1); ++i) {
      const int32_t width = widthOf(columns[static_cast<size_t>(i)]);
      fn(i, Place{x, width});
      x += width;
    }
  }
  // The place of column 0 .. column count - 1 of `columns`, as for forEachColumn.
  Place place(const LkColumnList& columns, int32_t column) const;

 private:
  int32_t widthOf(const LkScoreColumn& column) const;

  // The first column of each line, then the column count.
  Array<int32_t> starts_{0, 0};
  LkLineRule rule_;
  uint64_t revision_ = 0;
  bool made_ = false;
  LkNoteWidths widths_;
};

}  // namespace qil
