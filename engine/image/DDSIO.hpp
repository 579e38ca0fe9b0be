// The engine's own DDS coder: the top level of a DDS file to 8-bit RGBA (float, 16-bit,
// packed and BC1/BC2/BC3 layouts converted in software), and Image to uncompressed or
// software BC1/BC2/BC3 files; plus the FourCC layout that texel grids are written in. Any
// thread; no state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/Image.hpp"
#include "io/Reader.hpp"
#include "io/Writer.hpp"

namespace qil::ddsIO {

// The pixel-format record of the header (offset 76, 32 bytes).
struct PixelFormat {
  uint32_t size = 0;
  uint32_t flags = 0;
  uint32_t fourCC = 0;
  uint32_t rgbBitCount = 0;
  uint32_t rMask = 0;
  uint32_t gMask = 0;
  uint32_t bMask = 0;
  uint32_t aMask = 0;
};

// From the file start; the empty image for every refused or truncated file. Never logs.
Image Decode(IReader& reader);
// BC formats need sides that are multiples of 4 (message 94 otherwise, nothing written).
// False also when the writer did not take every byte.
bool Encode(const Image& image, IWriter& writer, DDSFormat format);

// Texels of `bytesPerTexel` bytes each, rows packed tightly: the header of a FourCC pixel
// format with the number `fourCC`, then the texels. Grids (image/Grid.hpp) write through it.
// False when the writer did not take every byte.
bool EncodeFourCC(const void* texels, uint32_t width, uint32_t height, uint32_t fourCC,
                  size_t bytesPerTexel, IWriter& writer);

// Bits per pixel of a DXGI format number; 0 when unsupported (0 and above 115).
uint32_t BitsPerPixel(uint32_t dxgiFormat);
// The DXGI format of an old-style pixel format; 0 when none.
uint32_t LegacyFormat(const PixelFormat& format);
// IEEE 754 binary16 to float.
float HalfToFloat(uint16_t half);

// One 4 x 4 block between an 8-byte half and RGBA pixels at `pitch` bytes per row.
// DecodeBC1Block sets r, g, b, and a = 255 when `opaque` (BC1) or leaves a (BC2, BC3).
void DecodeBC1Block(const uint8_t* block, uint8_t* dst, size_t pitch, bool opaque);
// Sets a only.
void DecodeBC3Alpha(const uint8_t* block, uint8_t* dst, size_t pitch);
void EncodeBC1Block(const uint8_t* src, size_t pitch, uint8_t* block);
void EncodeBC3Alpha(const uint8_t* src, size_t pitch, uint8_t* block);

}  // namespace qil::ddsIO
