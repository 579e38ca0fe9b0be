// Windows bitmaps: 40-byte information header, uncompressed 8 (palette), 24 and 32 bits.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/ImageCodecs.hpp"

namespace qil {
namespace {

// Converts between BMP streams and RGBA images. Decoding checks the header, works out the row size
// and compares the data needed with what the reader still holds; only then does it make the image
// and fill it in batches of kRowsPerRead rows. Encoding writes 24-bit rows, bottom row first,
// behind a header built in memory, and drops alpha. Both directions swap between the file's blue,
// green, red order and the image's red, green, blue.
constexpr size_t kHeaderSize = 54;
constexpr uint32_t kRowsPerRead = 4;

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

}  // namespace

Image DecodeBMP(IReader& reader) {
  if (!reader.isOpened()) return Image();
  uint8_t header[kHeaderSize];
  if (reader.read(header, kHeaderSize) != int64_t(kHeaderSize)) return Image();
  if (Le32(header + 14) != 40 || Le32(header + 30) != 0) return Image();
  const int64_t width = int32_t(Le32(header + 18));
  const int64_t signedHeight = int32_t(Le32(header + 22));
  const int64_t height = std::llabs(signedHeight);  // 64-bit: |INT32_MIN| fits
  if (width < 1 || width > Image::kMaxSide || height < 1 || height > Image::kMaxSide) {
    return Image();
  }
  const uint32_t bits = uint32_t(header[28]) | uint32_t(header[29]) << 8;
  // Rows of whole 32-bit words, at least one bit a pixel (a depth of 0 names no layout), for
  // the depths read and the others alike: a size the pixel data cannot fill is refused before
  // the image is made.
  const size_t rowSize = (size_t(std::max<uint32_t>(bits, 1)) * size_t(width) + 31) / 32 * 4;
  const bool decoded = bits == 8 || bits == 24 || bits == 32;
  // The 1024 bytes are the palette, 256 entries of 4 bytes, which comes before the 8-bit rows.
  const int64_t needed = int64_t(rowSize) * height + (bits == 8 ? 1024 : 0);
  if (reader.size() - reader.getPos() < needed) return Image();
  // Sized, all (0, 0, 0, 0).
  if (!decoded) return Image(static_cast<uint32_t>(width), static_cast<uint32_t>(height));

  uint8_t palette[256][4] = {};
  if (bits == 8 && reader.read(palette, sizeof(palette)) != int64_t(sizeof(palette))) {
    return Image();
  }
  Image image(static_cast<uint32_t>(width), static_cast<uint32_t>(height));

  // A positive height stores the bottom row first: with height 10, file row 0 lands in image row
  // 9. A negative height stores the top row first.
  const bool bottomUp = signedHeight > 0;
  std::vector<uint8_t> rows(rowSize * kRowsPerRead);
  for (uint32_t fileRow = 0; fileRow < height; fileRow += kRowsPerRead) {
    // The last batch may be shorter: 10 rows are read as 4, 4 and 2.
    const uint32_t count = std::min<uint32_t>(kRowsPerRead, uint32_t(height) - fileRow);
    const int64_t bytes = int64_t(rowSize) * count;
    if (reader.read(rows.data(), bytes) != bytes) return Image();  // pixel data ends early
    for (uint32_t r = 0; r < count; ++r) {
      const uint32_t y = bottomUp ? uint32_t(height) - 1 - (fileRow + r) : fileRow + r;
      const uint8_t* in = rows.data() + rowSize * r;
      Color* out = image.data() + size_t(y) * image.width();
      for (uint32_t x = 0; x < width; ++x) {
        if (bits == 8) {
          const uint8_t* entry = palette[in[x]];
          out[x] = Color(entry[2], entry[1], entry[0], 255);
        } else {
          const uint8_t* p = in + x * (bits / 8);
          out[x] = Color(p[2], p[1], p[0], 255);
        }
      }
    }
  }
  return image;
}

bool EncodeBMP(const Image& image, IWriter& writer) {
  const uint32_t w = image.width(), h = image.height();
  // w % 4 is exactly the padding needed, as 3w + w leaves no remainder by 4. Example: w = 5 gives
  // 15 + 1 = 16.
  const size_t rowSize = 3 * size_t(w) + w % 4;
  uint8_t header[kHeaderSize] = {};
  header[0] = 'B';
  header[1] = 'M';
  Put32(header + 2, uint32_t(kHeaderSize + rowSize * h));
  Put32(header + 10, kHeaderSize);
  Put32(header + 14, 40);
  Put32(header + 18, w);
  Put32(header + 22, h);
  Put16(header + 26, 1);
  Put16(header + 28, 24);
  Put32(header + 34, uint32_t(rowSize * h));
  if (writer.write(header, kHeaderSize) != int64_t(kHeaderSize)) return false;
  // The loop below overwrites just the first 3w bytes, so the padding stays 0 in every row.
  std::vector<uint8_t> row(rowSize, 0);
  for (uint32_t i = 0; i < h; ++i) {
    const Color* in = image.data() + size_t(h - 1 - i) * w;
    for (uint32_t x = 0; x < w; ++x) {
      row[3 * x + 0] = in[x].b;
      row[3 * x + 1] = in[x].g;
      row[3 * x + 2] = in[x].r;
    }
    if (writer.write(row.data(), int64_t(rowSize)) != int64_t(rowSize)) return false;
  }
  return true;
}

}  // namespace qil
