// Truevision TGA: uncompressed 24 and 32 bits read, 32 bits written (top row first).
#include <algorithm>
#include <vector>

#include "image/ImageCodecs.hpp"

namespace qil {
namespace {

constexpr int64_t kHeaderSize = 18;
constexpr uint8_t kTopDown = 0x20;

}  // namespace

Image DecodeTGA(IReader& reader) {
  if (!reader.isOpened()) return Image();
  uint8_t header[kHeaderSize];
  if (reader.read(header, kHeaderSize) != kHeaderSize) return Image();
  const uint32_t depth = header[16];
  if (depth == 8 || depth == 16) return Image();
  const uint32_t width = uint32_t(header[12] | header[13] << 8);
  const uint32_t height = uint32_t(header[14] | header[15] << 8);
  // The fields reach 65535; the image holds at most 8192 per side.
  if (width == 0 || height == 0 || width > Image::kMaxSide || height > Image::kMaxSide) {
    return Image();
  }
  const int64_t idLength = header[0];
  const int64_t dataStart = reader.getPos() + idLength;
  if (reader.skip(idLength) != dataStart) return Image();

  // Pixels take whole bytes, at least one. Raw data needs every pixel's bytes; run-length
  // data (image types 9 to 11) needs a packet header and one pixel for at most 128 pixels.
  // Data that cannot fill the claimed size is refused before the image is made.
  const int64_t bytesPerPixel = std::max<int64_t>(1, (depth + 7) / 8);
  const int64_t pixels = int64_t(width) * height;
  const int64_t left = reader.size() - reader.getPos();
  if (depth != 24 && depth != 32) {
    const bool runLength = header[2] >= 9 && header[2] <= 11;
    const int64_t least =
        runLength ? (pixels + 127) / 128 * (1 + bytesPerPixel) : pixels * bytesPerPixel;
    if (left < least) return Image();
    return Image(width, height);  // sized, all (0, 0, 0, 0)
  }
  // The depths read are read raw, whatever the image type says.
  if (left < pixels * bytesPerPixel) return Image();
  Image image(width, height);
  std::vector<uint8_t> data(size_t(pixels * bytesPerPixel));
  if (reader.read(data.data(), int64_t(data.size())) != int64_t(data.size())) return Image();
  const bool topDown = (header[17] & kTopDown) != 0;
  for (uint32_t row = 0; row < height; ++row) {
    const uint32_t y = topDown ? row : height - 1 - row;
    const uint8_t* in = data.data() + size_t(row) * width * size_t(bytesPerPixel);
    Color* out = image.data() + size_t(y) * width;
    for (uint32_t x = 0; x < width; ++x, in += bytesPerPixel) {
      out[x] = Color(in[2], in[1], in[0], depth == 32 ? in[3] : 255);
    }
  }
  return image;
}

bool EncodeTGA(const Image& image, IWriter& writer) {
  uint8_t header[kHeaderSize] = {};
  header[2] = 2;  // uncompressed true colour
  header[12] = uint8_t(image.width());
  header[13] = uint8_t(image.width() >> 8);
  header[14] = uint8_t(image.height());
  header[15] = uint8_t(image.height() >> 8);
  header[16] = 32;
  header[17] = kTopDown;
  if (writer.write(header, kHeaderSize) != kHeaderSize) return false;
  std::vector<uint8_t> data(image.pixelCount() * 4);
  const Color* in = image.data();
  for (size_t i = 0; i < image.pixelCount(); ++i) {
    data[4 * i + 0] = in[i].b;
    data[4 * i + 1] = in[i].g;
    data[4 * i + 2] = in[i].r;
    data[4 * i + 3] = in[i].a;
  }
  return data.empty() || writer.write(data.data(), int64_t(data.size())) == int64_t(data.size());
}

}  // namespace qil
