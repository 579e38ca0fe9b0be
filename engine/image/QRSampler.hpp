// Reads what a QR symbol's function patterns say, given its four outer corners in a grey
// image: the version (from the module grid that fits the finder and timing patterns), the
// error-correction level and mask (format information), and the mode indicator of the first
// data segment. The corners come from the decoder that found the symbol. Any thread; no state.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "text/ValueTypes.hpp"

namespace qil::qrSampler {

struct Reading {
  // Clockwise from the symbol's top-left corner, as the symbol is oriented.
  std::array<Vec2, 4> corners{};
  int32_t version = 0;
  // The format information's 2-bit level field: 0 M, 1 L, 2 H, 3 Q.
  int32_t errorCorrection = 0;
  int32_t mask = 0;
  // The first segment's 4-bit mode indicator: 1 numeric, 2 alphanumeric, 4 8-bit, 8 Kanji,
  // anything else for the other indicators.
  int32_t modeIndicator = 0;
};

// `grey` holds width x height bytes, rows top to bottom. `corners` are the symbol's outer
// corners in either cyclic order, starting anywhere. Nothing when no module grid fits the
// patterns or the format information cannot be read. Pixels outside the image count as light.
std::optional<Reading> Read(const uint8_t* grey, uint32_t width, uint32_t height,
                            const std::array<Vec2, 4>& corners);

// The 15 bits of format information (after the 0x5412 mask is removed) for a level field and
// a mask; exposed for tests.
uint32_t FormatBits(int32_t errorCorrection, int32_t mask);

}  // namespace qil::qrSampler
