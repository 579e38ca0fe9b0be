// The coders behind ImageFormat, one per file format (DDS is in DDSIO.hpp). Decoders read
// from the reader's position and give the empty image on any failure, without logging;
// encoders write a whole file into the writer and return false when any byte did not go out.
// Any thread, except the GIF and TIFF savers, which go through the GDI+ component.
#pragma once

#include <cstdint>

#include "image/Image.hpp"
#include "io/Reader.hpp"
#include "io/Writer.hpp"
#include "text/String.hpp"

namespace qil {

namespace pngIO {
Image Decode(IReader& reader);
// 8-bit RGBA, no interlace; `filterFlags` is the PNG filter mask (0x08 none ... 0x80 Paeth).
bool Encode(const Image& image, IWriter& writer, int32_t filterFlags);
}  // namespace pngIO

namespace jpegIO {
// The fourth byte of every pixel is 255.
Image Decode(IReader& reader);
// Quality clamped to 0..100, chroma 4:2:0, alpha dropped.
bool Encode(const Image& image, IWriter& writer, int32_t quality);
}  // namespace jpegIO

namespace jp2IO {
// Components 0..2 become r, g, b (scaled to 8 bits), alpha 255.
Image Decode(IReader& reader);
// JP2 file, four 8-bit components, one layer at `rate` (clamped to 0..1000).
bool Encode(const Image& image, IWriter& writer, double rate);
}  // namespace jp2IO

namespace webpIO {
Image Decode(IReader& reader);
// Quality clamped to 0..100; 100 is lossless. Speed preset 0 fastest .. 3 smallest.
bool Encode(const Image& image, IWriter& writer, double quality, int32_t speedPreset);
}  // namespace webpIO

namespace gifIO {
// The first frame, through the GDI+ component.
Image Decode(IReader& reader);
// Through the GDI+ component's saveGIF; false for an empty image.
bool Save(const Image& image, const String& path);
}  // namespace gifIO

// BMP: 8 (palette), 24 and 32 bits read; other depths give a sized image of (0, 0, 0, 0).
Image DecodeBMP(IReader& reader);
// 24 bits, bottom row first.
bool EncodeBMP(const Image& image, IWriter& writer);

// Contiguous 3 or 4 samples, or 3 separate planes, of 8 bits; other layouts give a sized
// image of (0, 0, 0, 0).
Image DecodeTIFF(IReader& reader);
// Through the GDI+ component's saveTIFF.
bool SaveTIFF(const Image& image, const String& path);

// 24 and 32 bits, uncompressed.
Image DecodeTGA(IReader& reader);
// 32 bits, top row first.
bool EncodeTGA(const Image& image, IWriter& writer);

// Plain "P3" text. From a reader the bytes go through a temporary file (at most 128 MiB).
Image DecodePPM(IReader& reader);
Image DecodePPMFile(const String& path);
bool EncodePPM(const Image& image, IWriter& writer);

}  // namespace qil
