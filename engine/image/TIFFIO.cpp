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

// Fills the image from the scanlines; false when LibTIFF fails to read one.
bool ReadRows(TIFF* tiff, Image& image, uint16_t planar, uint16_t samples) {
  const uint32_t w = image.width();
  const tmsize_t n = TIFFScanlineSize(tiff);
  if (n <= 0) return true;
  const bool contiguous =
      planar == PLANARCONFIG_CONTIG && (samples == 3 || samples == 4) && n >= tmsize_t(samples) * w;
  const bool separate = planar == PLANARCONFIG_SEPARATE && samples == 3 && n >= tmsize_t(w);
  if (!contiguous && !separate) return true;  // sized, all (0, 0, 0, 0)
  std::vector<uint8_t> buffer(size_t(n) * (separate ? 3 : 1));
  for (uint32_t y = 0; y < image.height(); ++y) {
    Color* out = image.data() + size_t(y) * w;
    if (contiguous) {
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
  if (width >= 1 && height >= 1 && width <= Image::kMaxSide && height <= Image::kMaxSide) {
    image.resize(width, height);
    // Samples narrower than 8 bits would make the scanline shorter than the pixels read.
    if (bitsPerSample == 8 && !ReadRows(tiff, image, planar, samples)) image = Image();
  }
  TIFFClose(tiff);
  return image;
}

bool SaveTIFF(const Image& image, const String& path) {
  IQuillonGDIPlus* gdiplus = GDIPlusComponent();
  return gdiplus && gdiplus->saveTIFF(path, image);
}

}  // namespace qil
