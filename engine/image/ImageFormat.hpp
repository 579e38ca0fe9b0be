// ImageFormat and the loader and saver that pick one coder per format: from a file's
// extension or from its first 16 bytes. Any thread (GIF and TIFF go through the GDI+
// component, which is used from the main thread only).
#pragma once

#include <cstdint>

#include "text/String.hpp"

namespace qil {

class Image;
class IReader;

// Values are fixed; Unknown also means "not given, detect it".
enum class ImageFormat : int32_t {
  Unknown = 0,
  DDS = 1,
  PNG = 2,
  JPEG = 3,
  JPEG2000 = 4,
  BMP = 5,
  WebP = 6,
  GIF = 7,
  TIFF = 8,
  TGA = 9,
  PPM = 10,
};

namespace imageImpl {

// Opens the file; one fail line when it cannot be opened. Empty on any failure.
Image Load(const String& path);
// From the reader's position; Unknown detects from the bytes (so TGA is never found).
Image Decode(IReader& reader, ImageFormat format);
// From the lower-cased extension: dds png jpg jpeg jp2 bmp webp gif tif tiff tga ppm.
ImageFormat FormatFromExtension(const String& path);
// From 16 bytes looked ahead (the position stays); PPM also by a ".ppm" path, TGA only by a
// ".tga" path.
ImageFormat FormatFromContent(const IReader& reader, const String& path);
// Writes the file with the engine's fixed settings per format; false for Unknown and when
// the file cannot be written completely.
bool Save(const Image& image, ImageFormat format, const String& path);

}  // namespace imageImpl
}  // namespace qil
