// The outline style's glyph picture and its 4 x 4 reduction.
#include "font/OutlineGlyph.hpp"

namespace qil {

// Draws one glyph enlarged in three pure colours, then averages each 4 x 4 block so that the
// channels become background, outline and fill weights. The output is reset first and sized only
// after drawing succeeds, so a false return leaves it empty.
bool RasterOutlineGlyph(os::FontFace& face, char16_t unit, const os::GlyphMetrics& metrics,
                        int32_t penWidth, int32_t ascent, OutlineCoverage& out) {
  // A black box 50 wide with pen 8 gives 61 / 4 * 4 = 60, hence 15 output pixels.
  const int32_t bw = OutlineSurfaceSide(metrics.blackBoxX, penWidth);
  const int32_t bh = OutlineSurfaceSide(metrics.blackBoxY, penWidth);
  out = OutlineCoverage{};
  if (bw <= 0 || bh <= 0) return false;
  os::GlyphSurface surface(bw, bh);
  surface.fill({0, 0, 255});
  if (!face.strokeAndFillGlyph(surface, unit, penWidth / 2 - metrics.originX,
                               penWidth / 2 + metrics.originY - ascent, penWidth, {0, 255, 0},
                               {255, 0, 0})) {
    return false;
  }
  out.width = bw / 4;
  out.height = bh / 4;
  const size_t count = size_t(out.width) * out.height;
  out.b.assign(count, 0);
  out.g.assign(count, 0);
  out.r.assign(count, 0);
  const uint8_t* bits = surface.bits();
  for (int32_t y = 0; y < out.height; ++y) {
    for (int32_t x = 0; x < out.width; ++x) {
      uint32_t sb = 0, sg = 0, sr = 0;
      for (int32_t j = 0; j < 4; ++j) {
        // Four pixels of three bytes make the 12-byte step; rows advance by the surface's pitch.
        const uint8_t* row = bits + size_t(y * 4 + j) * surface.pitch() + size_t(x) * 12;
        for (int32_t i = 0; i < 4; ++i) {
          sb += row[i * 3];
          sg += row[i * 3 + 1];
          sr += row[i * 3 + 2];
        }
      }
      const size_t k = size_t(y) * out.width + x;
      // Division truncates: 4 green and 12 red samples give 63 and 191, so the weights may sum to
      // slightly under 255.
      out.b[k] = uint8_t(sb / 16);
      out.g[k] = uint8_t(sg / 16);
      out.r[k] = uint8_t(sr / 16);
    }
  }
  return true;
}

}  // namespace qil
