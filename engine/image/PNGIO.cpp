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

}  // namespace

Image Decode(IReader& reader) {
  if (!reader.isOpened()) return Image();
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
