// Segment counts of the 2D renderer's curves: how many straight pieces a circle, frame, pie
// or arc of a given on-screen radius is cut into, and the band of a line string. Pure
// functions, any thread; the line-string cache keeps state, one thread at a time.
#pragma once

#include <cstdint>

#include "graphics/Renderer2DTypes.hpp"
#include "text/Array.hpp"
#include "text/Optional.hpp"

namespace qil::tessellation {

// 4 up to 1 pixel, 7 up to 6, 11 up to 8, then 0.225 R + 18, at most 255.
uint32_t SegmentCount(double scaledRadius);
// SegmentCount scaled by min(|angle| / pi, 1), at least 3.
uint32_t ArcSegmentCount(double scaledRadius, double angle);
// Filled circles and ellipses: 0.225 R + 18, at most 255, without the small-radius steps.
uint32_t CircleSegmentCount(double scaledRadius);

// A line string's band as the 2D renderer draws it: an (outer, inner) outline point pair for
// each point kept, joined by `quads` quads (a closed string's last quad joins the first pair).
// Points nearer than 0.01 / maxScaling merge, and a sharp corner gets a second point just
// behind it.
struct LineStringBand {
  Array<Float2> outline;
  uint32_t quads = 0;
  // The outline's box, mitred corners included: left, top, right and bottom as x, y, z and w;
  // `unbounded` when a point is not a number.
  Float4 box;
  bool unbounded = false;
};
// False, leaving the band as it was, when fewer than two points remain.
bool LineStringBandOf(const Vec2* points, uint32_t count, const Optional<Float2>& offset,
                      float thickness, float maxScaling, bool closed, LineStringBand* band);
// The band's 6 indices a quad from `base`, into `out`.
void LineStringIndices(uint32_t quads, uint32_t outlinePoints, uint32_t base, uint32_t* out);

// The caches' key hashes: start from kHashSeed and fold each 64-bit word of the key in.
inline constexpr uint64_t kHashSeed = 0x9E3779B97F4A7C15ull;
inline uint64_t HashMix(uint64_t h, uint64_t word) {
  return (h ^ word) * 0x100000001B3ull + (h >> 29);
}

// The bands of the line strings drawn lately, each made once for its points, offset,
// thickness, scale and closing, and kept while the same come again (a frame drawn every
// frame). Direct-mapped by a hash of all of them; a slot holds the last string that fell
// there. One thread at a time.
class LineStringCache {
 public:
  // The band of LineStringBandOf for these arguments; null when it has no quads to draw. The
  // pointer holds until the next call.
  const LineStringBand* find(const Vec2* points, uint32_t count, const Optional<Float2>& offset,
                             float thickness, float maxScaling, bool closed);
  // Bands made (not found) so far.
  uint64_t made() const { return made_; }

 private:
  struct Slot {
    bool used = false;
    uint64_t hash = 0;
    Array<Vec2> points;
    bool hasOffset = false;
    Float2 offset;
    float thickness = 0;
    float maxScaling = 0;
    bool closed = false;
    bool drawn = false;  // the band has quads
    LineStringBand band;
  };
  static constexpr size_t kSlots = 64;
  Slot slots_[kSlots];
  uint64_t made_ = 0;
};

}  // namespace qil::tessellation
