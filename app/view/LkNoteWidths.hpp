// The width of a note drawn `base` pixels per whole note: base / length x 1.5 per dot, in
// double precision, truncated, and 0 for a length below 1. The views ask it for every note of
// a score whenever they lay it out, and for the notes on screen each frame, so the widths of
// the usual lengths and dots are kept in a table made again only when the base width changes.
// Not thread-safe; each owner has its own.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace qil {

class LkNoteWidths {
 public:
  static int32_t Compute(int32_t base, int32_t length, int32_t dots) {
    if (length < 1) return 0;
    const double width =
        static_cast<double>(base) / length * (dots > 0 ? std::pow(1.5, dots) : 1.0);
    // Capped so that positions built from widths stay far from overflow.
    return static_cast<int32_t>(std::min(width, 1048576.0));
  }

  // The widths that follow are for `base` pixels per whole note.
  void setBase(int32_t base) {
    if (filled_ && base == base_) return;
    base_ = base;
    filled_ = true;
    for (int32_t length = 1; length <= static_cast<int32_t>(kLengths); ++length) {
      for (int32_t dots = 0; dots < static_cast<int32_t>(kDots); ++dots) {
        table_[Slot(length, dots)] = Compute(base, length, dots);
      }
    }
  }

  int32_t operator()(int32_t length, int32_t dots) const {
    // Lengths of 1 to 64 with up to three dots are looked up; others, which only a score file
    // can hold, are computed.
    if (static_cast<uint32_t>(length) - 1u < kLengths && static_cast<uint32_t>(dots) < kDots) {
      return table_[Slot(length, dots)];
    }
    return Compute(base_, length, dots);
  }

 private:
  static constexpr uint32_t kLengths = 64;
  static constexpr uint32_t kDots = 4;

  static size_t Slot(int32_t length, int32_t dots) {
    return static_cast<size_t>(length - 1) * kDots + static_cast<size_t>(dots);
  }

  std::array<int32_t, kLengths * kDots> table_{};
  int32_t base_ = 0;
  bool filled_ = false;
};

}  // namespace qil
