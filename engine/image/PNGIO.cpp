// PNG through libpng's sequential interfaces with reader and writer callbacks. libpng's
// errors jump back with longjmp (never a C++ throw through C frames): only trivially
// destructible locals live between setjmp and the library calls.
#include <csetjmp>
#include <vector>

#include <png.h>

#include "image/ImageCodecs.hpp"

namespace qil::pngIO {
namespace {

[[noreturn]] void OnError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

void ReadFromReader(png_structp png, png_bytep data, size_t length) {
  auto* reader = static_cast<IReader*>(png_get_io_ptr(png));
  const int64_t wanted = static_cast<int64_t>(length);
  // A short read would feed libpng bytes that were never read.
  if (reader->read(data, wanted) != wanted) png_error(png, "unexpected end of stream");
}

struct WriteTarget {
  IWriter* writer = nullptr;
  bool failed = false;
};

void WriteToWriter(png_structp png, png_bytep data, size_t length) {
  auto* target = static_cast<WriteTarget*>(png_get_io_ptr(png));
  const int64_t wanted = static_cast<int64_t>(length);
  if (target->writer->write(data, wanted) != wanted) target->failed = true;
}

void FlushNothing(png_structp) {}

// Copies `size` bytes at `pos` without moving the reader; false when fewer are there.
bool PeekAt(IReader& reader, int64_t pos, uint8_t* into, int64_t size) {
  if (reader.supportsLookahead()) return reader.lookahead(into, pos, size) == size;
  const int64_t back = reader.getPos();
  const bool whole = reader.read(into, pos, size) == size;
  return reader.setPos(back) && whole;
}

uint32_t Be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// libpng reserves (and clears) a chunk's claimed length before it reads the chunk, and the
// image before its data: a few bytes that claim a gigabyte cost a gigabyte. So the claims are
// checked against the bytes the stream holds first: every chunk up to IEND must lie within the
// stream, and the image data must be able to inflate to the pixels the header claims (deflate
// gives at most 1032 bytes for one). Nothing well formed is refused: a stream that ends early
// fails in libpng all the same, since the decoder reads through IEND.
bool ClaimsFit(IReader& reader) {
  constexpr uint64_t kMostInflated = 1032;
  const int64_t end = reader.size();
  int64_t pos = reader.getPos() + 8;  // after the signature
  uint64_t dataBytes = 0;
  uint64_t claimedBits = 0;  // the header's pixels at its bit depth
  for (;;) {
    uint8_t head[8];
    if (!PeekAt(reader, pos, head, 8)) break;  // ends early: libpng refuses it at the end
    const uint32_t length = Be32(head);
    if (length > 0x7FFFFFFFu || int64_t(length) + 12 > end - pos) return false;
    const uint32_t type = Be32(head + 4);
    if (type == 0x49484452u && length >= 13) {  // IHDR
      uint8_t ihdr[13];
      if (!PeekAt(reader, pos + 8, ihdr, 13)) return false;
      const uint64_t width = Be32(ihdr), height = Be32(ihdr + 4);
      static constexpr uint8_t kChannels[7] = {1, 0, 3, 1, 2, 0, 4};  // by colour type
      const uint8_t channels = ihdr[9] < 7 ? kChannels[ihdr[9]] : 0;
      // Sides beyond the limit are libpng's to refuse; the product then stays small.
      if (width <= Image::kMaxSide && height <= Image::kMaxSide) {
        claimedBits = width * height * channels * ihdr[8];
      }
    } else if (type == 0x49444154u) {  // IDAT
      dataBytes += length;
    } else if (type == 0x49454E44u) {  // IEND
      break;
    }
    pos += int64_t(length) + 12;
  }
  return claimedBits / 8 <= dataBytes * kMostInflated;
}

}  // namespace

Image Decode(IReader& reader) {
  if (!reader.isOpened() || !ClaimsFit(reader)) return Image();
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (!png) return Image();
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return Image();
  }
  // Both live outside the jump's reach: their addresses are taken, so they stay in memory.
  Image image;
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Image();
  }
  png_set_user_limits(png, Image::kMaxSide, Image::kMaxSide);
  png_set_read_fn(png, &reader, ReadFromReader);
  png_read_info(png, info);

  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0;
  png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
  if (width == 0 || height == 0 || width > Image::kMaxSide || height > Image::kMaxSide) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Image();
  }

  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (bitDepth == 16) png_set_scale_16(png);
  if (bitDepth < 8) png_set_packing(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  double fileGamma = 0;
  if (png_get_gAMA(png, info, &fileGamma)) png_set_gamma(png, 2.2, fileGamma);
  png_set_interlace_handling(png);  // Adam7 files are read whole by png_read_image
  png_read_update_info(png, info);

  if (png_get_rowbytes(png, info) != size_t(width) * 4) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Image();
  }
  image.resize(width, height);
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) {
    rows[y] = reinterpret_cast<png_bytep>(image.data() + size_t(y) * width);
  }
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return image;
}

bool Encode(const Image& image, IWriter& writer, int32_t filterFlags) {
  if (image.isEmpty()) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  WriteTarget target{&writer, false};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &target, WriteToWriter, FlushNothing);
  png_set_IHDR(png, info, image.width(), image.height(), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, filterFlags);
  png_write_info(png, info);
  for (uint32_t y = 0; y < image.height(); ++y) {
    png_write_row(png, reinterpret_cast<png_const_bytep>(image.data() + size_t(y) * image.width()));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return !target.failed;
}

}  // namespace qil::pngIO
