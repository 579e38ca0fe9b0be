// TIFF encoding on libtiff. Implements: 8-bit RGBA, contiguous, unassociated alpha, LZW,
// into a growable memory buffer (libtiff seeks while writing). Leaves out: multiple pages.
#include <algorithm>
#include <cstring>

#include <tiffio.h>  // TIFFClientOpenExt, TIFFSetField, TIFFWriteScanline

#include "os/imagecodecs/ImageCodecs.hpp"

namespace qil::os {
namespace {

// Encodes RGBA pixels by letting libtiff write into a vector as if it were a seekable file.
// EncodeTIFF sets the tags, hands over the rows and closes the TIFF, while libtiff calls back into
// the procs, which share one MemoryFile on EncodeTIFF's stack. That struct borrows the caller's
// vector and holds the single position that reads, writes and seeks move, so both must live until
// TIFFClose returns.
struct MemoryFile {
  std::vector<uint8_t>* bytes;
  size_t pos;
};

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t n) {
  auto* file = static_cast<MemoryFile*>(handle);
  if (n <= 0 || file->pos >= file->bytes->size()) return 0;
  const size_t count = std::min(size_t(n), file->bytes->size() - file->pos);
  std::memcpy(buffer, file->bytes->data() + file->pos, count);
  file->pos += count;
  return tmsize_t(count);
}

tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t n) {
  auto* file = static_cast<MemoryFile*>(handle);
  if (n <= 0) return 0;
  // A seek may have left pos past the end, and resize then fills the gap with zeros: with size 10,
  // pos 12 and n 4 the vector grows to 16, and bytes 10 and 11 are 0.
  if (file->pos + size_t(n) > file->bytes->size()) file->bytes->resize(file->pos + size_t(n));
  std::memcpy(file->bytes->data() + file->pos, buffer, size_t(n));
  file->pos += size_t(n);
  return n;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(handle);
  int64_t base = 0;
  if (whence == SEEK_CUR) base = int64_t(file->pos);
  if (whence == SEEK_END) base = int64_t(file->bytes->size());
  // toff_t is unsigned, so a backward offset arrives as a huge value and becomes negative again in
  // the signed cast.
  const int64_t target = base + int64_t(offset);
  if (target < 0) return toff_t(-1);
  file->pos = size_t(target);
  return toff_t(target);
}

int CloseProc(thandle_t) {
  return 0;
}
toff_t SizeProc(thandle_t handle) {
  return static_cast<MemoryFile*>(handle)->bytes->size();
}
int MapProc(thandle_t, void**, toff_t*) {
  return 0;
}
void UnmapProc(thandle_t, void*, toff_t) {}
// Returning 1 tells libtiff the message is dealt with, so its global handlers are not called.
int Quiet(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

}  // namespace

bool EncodeTIFF(const uint8_t* rgba, uint32_t width, uint32_t height, std::vector<uint8_t>& out) {
  out.clear();
  if (!rgba || width == 0 || height == 0) return false;
  MemoryFile file{&out, 0};
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return false;
  TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
  TIFF* tiff = TIFFClientOpenExt("", "w", &file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                                 MapProc, UnmapProc, options);
  TIFFOpenOptionsFree(options);
  if (!tiff) return false;
  const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
  bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width) &&
            TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height) &&
            TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) &&
            TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4) &&
            TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra) &&
            TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
            TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW) &&
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
  std::vector<uint8_t> row(size_t(width) * 4);
  for (uint32_t y = 0; ok && y < height; ++y) {
    std::memcpy(row.data(), rgba + size_t(y) * width * 4, row.size());
    ok = TIFFWriteScanline(tiff, row.data(), y, 0) >= 0;
  }
  // TIFFClose returns nothing, so flushing first lets a failed final write reach ok.
  ok = ok && TIFFFlush(tiff) == 1;
  // Closing may still write through the procs, so out is cleared only afterwards.
  TIFFClose(tiff);
  if (!ok) out.clear();
  return ok;
}

}  // namespace qil::os
