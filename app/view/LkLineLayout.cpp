// Laying columns out on display lines, and finding the lines a frame shows or points at.
#include "view/LkLineLayout.hpp"

#include <limits>

namespace qil {

namespace {

int32_t Clamp32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Floor of a / b for b > 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  return a / b - (a % b < 0 ? 1 : 0);
}

}  // namespace

LkLineSpan LkLineTops::between(int32_t count, int64_t low, int64_t high) const {
  if (count <= 0) return {};
  if (step == 0) return low < first && first < high ? LkLineSpan{0, count - 1} : LkLineSpan{};
  // Lines that go up the window are those of the mirror image going down.
  if (step < 0) return LkLineTops{-first, -step}.between(count, -high, -low);
  // low < first + n step < high.
  const int64_t from = FloorDiv(low - first, step) + 1;
  const int64_t to = -FloorDiv(first - high, step) - 1;
  return LkLineSpan{Clamp32(std::max<int64_t>(from, 0)), Clamp32(std::min<int64_t>(to, count - 1))};
}

LkLineSpan LkLineTops::underPointer(const LkCanvas& canvas, int32_t count, int32_t bandTop,
                                    int32_t bandHeight) const {
  // Whether the pointer may lie in the rows from line a's band to line b's.
  const auto inRows = [&](int32_t a, int32_t b) {
    const int64_t top = first + int64_t{a} * step + bandTop;
    const int64_t bottom = first + int64_t{b} * step + bandTop + bandHeight;
    return canvas.mouseOverRows(Clamp32(top), Clamp32(bottom - top));
  };
  if (count <= 0) return {};
  if (step <= 0) {
    // Lines on top of each other or going up: one test a line.
    int32_t from = 0;
    while (from < count && !inRows(from, from)) ++from;
    int32_t to = from;
    while (to + 1 < count && inRows(to + 1, to + 1)) ++to;
    return from < count ? LkLineSpan{from, to} : LkLineSpan{};
  }
  // The last line whose band starts at or above the pointer, then those before it whose bands
  // reach down to it too (bands taller than the line height overlap).
  const int32_t last = count - 1;
  if (!inRows(0, last)) return {};
  int32_t lo = 0, hi = last;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo + 1) / 2;
    if (inRows(mid, last)) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  if (!inRows(lo, lo)) return {};
  int32_t from = lo;
  while (from > 0 && inRows(from - 1, from - 1)) --from;
  return LkLineSpan{from, lo};
}

bool LkLineLayout::update(const LkColumnList& columns, const LkLineRule& rule) {
  if (made_ && rule == rule_ && columns.revision() == revision_) return false;
  made_ = true;
  rule_ = rule;
  revision_ = columns.revision();
  widths_.setBase(rule.base);
  const int32_t count = static_cast<int32_t>(columns.size());
  starts_.assign(1, 0);
  int32_t x = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t w = widthOf(columns[static_cast<size_t>(i)]);
    if (LkStartsNextLine(rule.wholeColumns, x, w, rule.lineWidth)) {
      starts_.push_back(i);
      x = 0;
    }
    if (int64_t{x} + w < rule.lineWidth) {
      x += w;
    } else {
      starts_.push_back(i + 1);
      x = 0;
    }
  }
  starts_.push_back(count);
  return true;
}

int32_t LkLineLayout::lineOf(int32_t column) const {
  // The last line starting at or before the column; the count closing the list is no line's.
  const auto after = std::upper_bound(starts_.begin(), starts_.end() - 1, column);
  return static_cast<int32_t>(after - starts_.begin()) - 1;
}

LkLineLayout::Place LkLineLayout::place(const LkColumnList& columns, int32_t column) const {
  Place found;
  forEachColumn(columns, lineOf(column), [&](int32_t i, const Place& at) {
    if (i == column) found = at;
  });
  return found;
}

int32_t LkLineLayout::widthOf(const LkScoreColumn& column) const {
  if (rule_.tabWidths) return LkTabColumnWidth(column, widths_, rule_.equalTabWidths, rule_.base);
  return LkStaffColumnWidth(column, widths_);
}

}  // namespace qil
