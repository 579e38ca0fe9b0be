// How the views put columns on display lines: the TAB width of a column and the rule that keeps
// whole columns on their line. The staff view, which lays out the display lines for both views,
// and the TAB view share them, so while the staff is hidden both break at the same columns.
// Plain functions; main thread, like the views.
#pragma once

#include <algorithm>
#include <cstdint>

#include "model/LkScoreColumn.hpp"
#include "view/LkNoteWidths.hpp"

namespace qil {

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

}  // namespace qil
