// Grid: a two-dimensional array of texels, rows top to bottom with no gaps, and its DDS files:
// the texel types of the six floating-point texture formats, each written as raw texels behind
// a header with its FourCC pixel format. A grid is a plain value that owns its texels; any
// thread may use its own grids.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include "io/Writer.hpp"
#include "text/Array.hpp"
#include "text/String.hpp"

namespace qil {

// A 16-bit float (IEEE 754 binary16), kept as its bits.
struct Half {
  uint16_t bits = 0;
  friend bool operator==(const Half&, const Half&) = default;
};

// The texels of the floating-point formats, channels in the order r, g, b, a.
using TexelR16F = Half;
using TexelRG16F = std::array<Half, 2>;
using TexelRGBA16F = std::array<Half, 4>;
using TexelR32F = float;
using TexelRG32F = std::array<float, 2>;
using TexelRGBA32F = std::array<float, 4>;

// The FourCC number that a DDS file gives the texel type's pixel format.
template <class Texel>
inline constexpr uint32_t kDDSFourCC = 0;
template <>
inline constexpr uint32_t kDDSFourCC<TexelR16F> = 111;
template <>
inline constexpr uint32_t kDDSFourCC<TexelRG16F> = 112;
template <>
inline constexpr uint32_t kDDSFourCC<TexelRGBA16F> = 113;
template <>
inline constexpr uint32_t kDDSFourCC<TexelR32F> = 114;
template <>
inline constexpr uint32_t kDDSFourCC<TexelRG32F> = 115;
template <>
inline constexpr uint32_t kDDSFourCC<TexelRGBA32F> = 116;

template <class Texel>
class Grid {
 public:
  static_assert(kDDSFourCC<Texel> != 0, "a grid holds the texels of a floating-point format");

  Grid() = default;
  // width x height value-initialised texels; the empty grid when there would be none or more
  // than an array can hold.
  Grid(uint64_t width, uint64_t height) {
    if (width == 0 || height == 0 || width > texels_.max_size() / height) return;
    texels_.resize(static_cast<size_t>(width * height));
    width_ = width;
    height_ = height;
  }

  uint64_t width() const { return width_; }
  uint64_t height() const { return height_; }
  bool isEmpty() const { return texels_.empty(); }
  // width x height texels, row after row.
  Texel* data() { return texels_.data(); }
  const Texel* data() const { return texels_.data(); }
  Texel& operator()(uint64_t x, uint64_t y) { return texels_[static_cast<size_t>(y * width_ + x)]; }
  const Texel& operator()(uint64_t x, uint64_t y) const {
    return texels_[static_cast<size_t>(y * width_ + x)];
  }

  // Writes the grid as a DDS file (WriteDDS) through SaveToFile, which replaces the file at
  // `path` only with a complete one. False, with the file untouched, for an empty grid or one
  // too large for the header, when the file cannot be opened, or when WriteDDS failed or the
  // file did not take every byte.
  bool saveDDS(const String& path) const;

 private:
  Array<Texel> texels_;
  uint64_t width_ = 0;
  uint64_t height_ = 0;
};

// The 128-byte DDS header for the texel type's FourCC pixel format, then the grid's texels as
// stored. False when a side does not fit the header's 32 bits (nothing written) or the writer
// did not take every byte.
template <class Texel>
bool WriteDDS(const Grid<Texel>& grid, IWriter& writer);

extern template class Grid<TexelR16F>;
extern template class Grid<TexelRG16F>;
extern template class Grid<TexelRGBA16F>;
extern template class Grid<TexelR32F>;
extern template class Grid<TexelRG32F>;
extern template class Grid<TexelRGBA32F>;

}  // namespace qil
