// Segment counts of the 2D renderer's curves: how many straight pieces a circle, frame, pie
// or arc of a given on-screen radius is cut into. Pure functions; any thread.
#pragma once

#include <cstdint>

namespace qil::tessellation {

// 4 up to 1 pixel, 7 up to 6, 11 up to 8, then 0.225 R + 18, at most 255.
uint32_t SegmentCount(double scaledRadius);
// SegmentCount scaled by min(|angle| / pi, 1), at least 3.
uint32_t ArcSegmentCount(double scaledRadius, double angle);
// Filled circles and ellipses: 0.225 R + 18, at most 255, without the small-radius steps.
uint32_t CircleSegmentCount(double scaledRadius);

}  // namespace qil::tessellation
