// The system imaging codecs the GDI+ component stands on: GIF decoding (first frame, or every
// frame composed as a viewer shows it) and TIFF encoding. Pixels are 8-bit RGBA, rows from
// the top without gaps. Any thread; no state. Back ends: giflib.cpp, libtiff.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qil::os {

struct RGBAFrame {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes
};

// The first frame on a canvas of the logical screen: pixels outside the frame's rectangle
// and of its transparent index are (0, 0, 0, 0). False for a stream giflib rejects, a
// screen or frame side of 0 or over `maxSide`, or a frame without a colour table.
bool DecodeGIFFirstFrame(const uint8_t* data, size_t size, uint32_t maxSide, RGBAFrame& frame);

// Every frame at the logical screen size, each drawn over the previous canvas after that
// frame's disposal (1 leave, 2 clear to transparent, 3 restore). Empty when giflib rejects
// the stream, when the screen or a frame is out of range, or when the frames would hold more
// than `maxPixels` pixels together (found before any frame is decoded).
std::vector<RGBAFrame> DecodeGIFFrames(const uint8_t* data, size_t size, uint32_t maxSide,
                                       uint64_t maxPixels);

// An 8-bit RGBA TIFF (unassociated alpha, LZW) in memory; false when the library fails.
bool EncodeTIFF(const uint8_t* rgba, uint32_t width, uint32_t height, std::vector<uint8_t>& out);

}  // namespace qil::os
