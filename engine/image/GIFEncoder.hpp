// The engine's GIF89a encoder: per-frame local colour tables by median cut (a k-d tree that
// also serves the nearest-colour search), nearest or Floyd-Steinberg mapping, index 0 as the
// transparent entry, optional reuse of the previous frame, LZW with a 4096-code dictionary.
// One GIFEncoderState per open stream, used by one thread; the writer is not owned and must
// outlive the state's use. The stream's closer writes the trailer 3B.
#pragma once

#include <cstdint>

#include "io/Writer.hpp"
#include "text/Array.hpp"

namespace qil {

struct GIFEncoderState {
  IWriter* writer = nullptr;  // none: the stream is closed
  // The last frame as written: r, g, b of the colour shown and its table index, per pixel.
  Array<uint8_t> previous;
  bool firstFrame = true;
};

struct GIFColorTable {
  int32_t bitDepth = 0;  // 2^bitDepth entries; entry 0 is black and transparent
  uint8_t r[256] = {};
  uint8_t g[256] = {};
  uint8_t b[256] = {};
  // Inner nodes 1 .. 2^bitDepth - 1 in heap order (children 2n, 2n + 1); leaf 2^bitDepth + e
  // stands for entry e. Channel 0 r, 1 g, 2 b.
  uint8_t splitChannel[256] = {};
  uint8_t splitValue[256] = {};
};

namespace gifIO {

// Header, logical screen, two-entry global table and, when animated, the looping block.
// False when the writer did not take every byte.
bool BeginFile(GIFEncoderState& state, IWriter& writer, uint32_t width, uint32_t height,
               bool animated);
// One frame of RGBA pixels of the opened size. frameMode 3: frames independent (disposal 2);
// other values: unchanged pixels become transparent (disposal 1). bitDepth 1..8.
// False when no writer is set, the size differs from the opened one, or a write fell short.
bool EncodeFrame(GIFEncoderState& state, const uint8_t* pixels, uint32_t width, uint32_t height,
                 uint32_t delay, int32_t frameMode, int32_t bitDepth, bool dither);

// The steps of EncodeFrame. `prev` is null for a first frame; buffers are 4 bytes a pixel.
void BuildColorTable(const uint8_t* prev, const uint8_t* pixels, uint32_t width, uint32_t height,
                     int32_t bitDepth, bool forDither, int32_t frameMode, GIFColorTable& table);
// Nearest entry by L1 distance, entry 0 skipped; updates best and bestDiff.
void FindNearest(const GIFColorTable& table, int32_t r, int32_t g, int32_t b, int32_t& best,
                 int32_t& bestDiff, int32_t node = 1);
// Into `out` (r, g, b shown, index); pixels with alpha below 255 become index 0.
void MapPixels(const uint8_t* prev, const uint8_t* pixels, uint32_t width, uint32_t height,
               uint8_t* out, const GIFColorTable& table, int32_t frameMode);
void DitherPixels(const uint8_t* prev, const uint8_t* pixels, uint32_t width, uint32_t height,
                  uint8_t* out, const GIFColorTable& table, int32_t frameMode);
// Graphic control extension, image descriptor, local table and LZW data of the indices in
// byte 3 of each pixel of `indexed`.
bool WriteImage(IWriter& writer, const uint8_t* indexed, uint32_t left, uint32_t top,
                uint32_t width, uint32_t height, uint32_t delay, int32_t frameMode,
                const GIFColorTable& table);
bool WriteColorTable(IWriter& writer, const GIFColorTable& table);

// The LZW bit stream of one frame: codes go out least significant bit first, in sub-blocks of
// at most 255 bytes, each written as soon as it fills.
struct GIFCodeStream {
  IWriter* writer = nullptr;
  uint8_t block[256] = {};  // length byte, then up to 255 bytes
  uint32_t blockSize = 0;
  uint32_t bitBuffer = 0;
  uint32_t bitCount = 0;
  bool failed = false;  // a write fell short
};
void WriteCode(GIFCodeStream& stream, uint32_t code, uint32_t bits);
// Pads the last byte, writes the partial sub-block and the terminator 00.
void FinishCodes(GIFCodeStream& stream);

}  // namespace gifIO
}  // namespace qil
