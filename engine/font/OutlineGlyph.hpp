// The outline style's glyph picture, shared by the atlas and CPU drawing: the glyph stroked and
// filled at four times the size on a blue surface (green pen, red brush), then averaged over
// 4 x 4 blocks into background (B), outline (G) and fill (R) weights of 0..255 each.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "os/glyphs/Glyphs.hpp"

namespace qil {

struct OutlineCoverage {
  int32_t width = 0;  // a quarter of the surface's sides
  int32_t height = 0;
  std::vector<uint8_t> b, g, r;  // per pixel, rows of `width`
};

// The surface's side for a black-box side at pen width p: (side + p + 3) rounded down to 4.
inline int32_t OutlineSurfaceSide(uint32_t blackBox, int32_t penWidth) {
  return (int32_t(blackBox) + penWidth + 3) / 4 * 4;
}

// False when the glyph cannot be drawn.
bool RasterOutlineGlyph(os::FontFace& face, char16_t unit, const os::GlyphMetrics& metrics,
                        int32_t penWidth, int32_t ascent, OutlineCoverage& out);

}  // namespace qil
