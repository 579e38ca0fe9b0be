// The first-generation depth camera on libfreenect, as the runtime of SensorRuntimes.hpp: the
// conversions of the library's frames into the layouts the runtime hands out. Colour comes as
// 640 x 480 RGB and leaves as BGRA at 640 x 480 or scaled down to 320 x 240 or 80 x 60; depth
// comes in millimetres (or, from a library without that mode, as the sensor's raw 11-bit
// disparity) and leaves as millimetres x 8 with no body index. Plain functions; any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace qil::os {

// The RGB pixels of a `width` x `height` frame as the BGRA pixels of that frame scaled down by
// `factor` (1, 2 or 8, which divide both sides): each pixel the rounded mean of its factor x
// factor block, alpha 255.
void ScaleRgbToBgra(const uint8_t* rgb, int32_t width, int32_t height, int32_t factor,
                    std::vector<uint8_t>& bgra);

// A depth in millimetres as the runtime packs it: min(mm, 8191) x 8, the body index bits 0.
uint16_t PackDepth(uint32_t millimetres);

// The sensor's raw 11-bit disparity as millimetres on the sensor's usual curve,
// 123.6 x tan(raw / 2842.5 + 1.1863), rounded; 0 (no reading) for 2047 and for the values
// beyond the curve's range (1093 and above).
uint32_t DisparityToMillimetres(uint16_t raw);

}  // namespace qil::os
