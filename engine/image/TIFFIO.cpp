// TIFF reading through LibTIFF's client interface over an IReader; writing goes to the GDI+
// component.
#include <algorithm>
#include <vector>

#include <tiffio.h>  // TIFFClientOpenExt, TIFFGetField, TIFFReadScanline

#include "image/GDIPlus.hpp"
#include "image/ImageCodecs.hpp"

namespace qil {
namespace {

// The stream handed to LibTIFF. Offsets count from where the reader stood at open.
struct TIFFStream {
  IReader* reader = nullptr;
  int64_t start = 0;
  int64_t size = 0;
};

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t n) {
  auto* stream = static_cast<TIFFStream*>(handle);
  if (!stream->reader || n <= 0) return 0;
  const int64_t pos = stream->reader->getPos() - stream->start;
  const int64_t count = std::clamp<int64_t>(stream->size - pos, 0, n);
  return tmsize_t(stream->reader->read(buffer, count));
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) {
  return 0;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  auto* stream = static_cast<TIFFStream*>(handle);
  if (!stream->reader) return toff_t(-1);
  int64_t base = 0;
  if (whence == SEEK_CUR) base = stream->reader->getPos() - stream->start;
  if (whence == SEEK_END) base = stream->size;
  const int64_t target = base + int64_t(offset);
  if (target < 0 || !stream->reader->setPos(stream->start + target)) return toff_t(-1);
  return toff_t(target);
}

int CloseProc(thandle_t handle) {
  auto* stream = static_cast<TIFFStream*>(handle);
  stream->size = 0;
  if (!stream->reader) return -1;
  stream->reader = nullptr;
  return 0;
}

toff_t SizeProc(thandle_t handle) {
  return toff_t(static_cast<TIFFStream*>(handle)->size);
}

int MapProc(thandle_t, void**, toff_t*) {
  return 0;
}
void UnmapProc(thandle_t, void*, toff_t) {}

int Quiet(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

// How the rows are read: 3 or 4 contiguous samples, or 3 separate planes, of 8 bits; any other
// layout leaves the image blank. Samples narrower than 8 bits would make the scanline shorter
// than the pixels read.
enum class Layout { Blank, Contiguous, Separate };

Layout RowLayout(TIFF* tiff, uint32_t width, uint16_t bits, uint16_t planar, uint16_t samples) {
  const tmsize_t n = TIFFScanlineSize(tiff);
  if (bits != 8 || n <= 0) return Layout::Blank;
  if (planar == PLANARCONFIG_CONTIG && (samples == 3 || samples == 4) &&
      n >= tmsize_t(samples) * width) {
    return Layout::Contiguous;
  }
  if (planar == PLANARCONFIG_SEPARATE && samples == 3 && n >= tmsize_t(width)) {
    return Layout::Separate;
  }
  return Layout::Blank;
}

// Fills the image from the scanlines; false when LibTIFF fails to read one.
bool ReadRows(TIFF* tiff, Image& image, Layout layout, uint16_t samples) {
  const uint32_t w = image.width();
  const tmsize_t n = TIFFScanlineSize(tiff);
  const bool separate = layout == Layout::Separate;
  std::vector<uint8_t> buffer(size_t(n) * (separate ? 3 : 1));
  for (uint32_t y = 0; y < image.height(); ++y) {
    Color* out = image.data() + size_t(y) * w;
    if (!separate) {
      if (TIFFReadScanline(tiff, buffer.data(), y, 0) < 0) return false;
      for (uint32_t x = 0; x < w; ++x) {
        const uint8_t* p = buffer.data() + size_t(x) * samples;
        out[x] = Color(p[0], p[1], p[2], samples == 4 ? p[3] : 255);
      }
    } else {
      for (uint16_t s = 0; s < 3; ++s) {
        if (TIFFReadScanline(tiff, buffer.data() + size_t(n) * s, y, s) < 0) return false;
      }
      for (uint32_t x = 0; x < w; ++x) {
        out[x] = Color(buffer[x], buffer[size_t(n) + x], buffer[2 * size_t(n) + x], 255);
      }
    }
  }
  return true;
}

// The most bytes one byte of stored data can decode to, by compression; 0 where the scheme
// fixes no such bound (JPEG, fax codes and the like can code a blank page in next to nothing).
uint64_t MostDecodedPerByte(uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE:
      return 1;
    case COMPRESSION_PACKBITS:
      return 64;  // two bytes repeat one at most 128 times
    case COMPRESSION_LZW:
      return 3641;  // codes of 9 bits or more, each at most 4096 bytes
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
      return 1032;
    default:
      return 0;
  }
}

// Whether the strips or tiles the directory names, as far as the stream holds them, can decode
// to the claimed rows of the first sample plane. Checked before the image is made, so that a
// few bytes claiming 8192 x 8192 pixels cost nothing.
bool DataCanFill(TIFF* tiff, uint64_t streamSize, uint32_t height) {
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  const uint64_t ratio = MostDecodedPerByte(compression);
  if (ratio == 0) return true;
  const uint64_t claimed = TIFFScanlineSize64(tiff) * height;
  const uint32_t striles = TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
  uint64_t stored = 0;
  for (uint32_t i = 0; i < striles && stored * ratio < claimed; ++i) {
    const uint64_t offset = TIFFGetStrileOffset(tiff, i);
    if (offset >= streamSize) continue;
    stored += std::min(TIFFGetStrileByteCount(tiff, i), streamSize - offset);
  }
  return stored * ratio >= claimed;
}

}  // namespace

Image DecodeTIFF(IReader& reader) {
  if (!reader.isOpened()) return Image();
  TIFFStream stream{&reader, reader.getPos(), reader.size() - reader.getPos()};
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return Image();
  TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
  // Crafted directories must not make LibTIFF reserve gigabytes.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, 256 * 1024 * 1024);
  TIFF* tiff = TIFFClientOpenExt("", "r", &stream, ReadProc, WriteProc, SeekProc, CloseProc,
                                 SizeProc, MapProc, UnmapProc, options);
  TIFFOpenOptionsFree(options);
  if (!tiff) return Image();

  uint32_t width = 0, height = 0;
  uint16_t planar = 0, samples = 0, bitsPerSample = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tiff, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
  Image image;
  if (width >= 1 && height >= 1 && width <= Image::kMaxSide && height <= Image::kMaxSide &&
      DataCanFill(tiff, uint64_t(stream.size), height)) {
    const Layout layout = RowLayout(tiff, width, bitsPerSample, planar, samples);
    // Scanlines cannot be read from tiles: such a file fails before its image is made.
    if (layout == Layout::Blank || !TIFFIsTiled(tiff)) {
      image.resize(width, height);
      if (layout != Layout::Blank && !ReadRows(tiff, image, layout, samples)) image = Image();
    }
  }
  TIFFClose(tiff);
  return image;
}

bool SaveTIFF(const Image& image, const String& path) {
  IQuillonGDIPlus* gdiplus = GDIPlusComponent();
  return gdiplus && gdiplus->saveTIFF(path, image);
}

}  // namespace qil
