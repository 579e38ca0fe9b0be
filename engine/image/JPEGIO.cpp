// JPEG through the TurboJPEG interface of libjpeg-turbo: whole streams in memory.
#include <algorithm>
#include <vector>

#include <turbojpeg.h>

#include "image/ImageCodecs.hpp"
#include "image/ReadAll.hpp"

namespace qil::jpegIO {
namespace {

// Whether the bytes after the frame header can hold the frame's scans. In a Huffman-coded
// frame (baseline, extended or progressive) every 8 x 8 block of every component takes at
// least one bit, its DC code. Arithmetic coding fixes no such bound, and frames the decoder
// does not take are left to it. Checked before the image is made, so that a header claiming
// 8192 x 8192 pixels in a few bytes costs nothing.
bool ScansCanFill(const std::vector<uint8_t>& bytes) {
  size_t at = 2;  // after SOI
  while (at + 4 <= bytes.size() && bytes[at] == 0xFF) {
    const uint8_t marker = bytes[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
      at += 2;
      continue;
    }
    const size_t length = size_t(bytes[at + 2]) << 8 | bytes[at + 3];
    if (length < 2 || at + 2 + length > bytes.size() || marker == 0xDA || marker == 0xD9) {
      return true;  // no frame header before the scans: the decoder's to refuse
    }
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (!frame) {
      at += 2 + length;
      continue;
    }
    if (marker > 0xC2 || length < 8) return true;
    const uint8_t* f = bytes.data() + at + 4;
    const uint64_t height = uint64_t(f[1]) << 8 | f[2], width = uint64_t(f[3]) << 8 | f[4];
    const size_t count = f[5];
    if (length < 8 + 3 * count) return true;
    uint64_t hMax = 1, vMax = 1;
    for (size_t c = 0; c < count; ++c) {
      hMax = std::max<uint64_t>(hMax, f[7 + 3 * c] >> 4);
      vMax = std::max<uint64_t>(vMax, f[7 + 3 * c] & 15);
    }
    uint64_t blocks = 0;
    for (size_t c = 0; c < count; ++c) {
      const uint64_t h = f[7 + 3 * c] >> 4, v = f[7 + 3 * c] & 15;
      const uint64_t columns = (width * h + hMax - 1) / hMax, rows = (height * v + vMax - 1) / vMax;
      const uint64_t own = (columns + 7) / 8 * ((rows + 7) / 8);
      // A sequential frame codes every component; a progressive one surely its largest.
      blocks = marker == 0xC2 ? std::max(blocks, own) : blocks + own;
    }
    return (bytes.size() - (at + 2 + length)) * 8 >= blocks;
  }
  return true;
}

}  // namespace

Image Decode(IReader& reader) {
  if (!reader.isOpened()) return Image();
  std::vector<uint8_t> bytes = detail::ReadRest(reader);
  if (bytes.empty()) return Image();
  tjhandle handle = tjInitDecompress();
  if (!handle) return Image();
  Image image;
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(handle, bytes.data(), bytes.size(), &width, &height, &subsampling,
                          &colorspace) == 0 &&
      width > 0 && height > 0 && width <= int(Image::kMaxSide) && height <= int(Image::kMaxSide) &&
      ScansCanFill(bytes)) {
    image.resize(uint32_t(width), uint32_t(height));
    const int status =
        tjDecompress2(handle, bytes.data(), bytes.size(), reinterpret_cast<uint8_t*>(image.data()),
                      width, width * 4, height, TJPF_RGBX, 0);
    // Warnings (such as a stream that ends early) keep what was decoded, as viewers do.
    if (status != 0 && tjGetErrorCode(handle) == TJERR_FATAL) image = Image();
  }
  tjDestroy(handle);
  return image;
}

bool Encode(const Image& image, IWriter& writer, int32_t quality) {
  if (image.isEmpty()) return false;
  quality = std::clamp(quality, 0, 100);
  const int width = int(image.width()), height = int(image.height());
  unsigned long capacity = tjBufSize(width, height, TJSAMP_420);
  if (capacity == static_cast<unsigned long>(-1)) return false;
  std::vector<uint8_t> buffer(capacity);
  tjhandle handle = tjInitCompress();
  if (!handle) return false;
  uint8_t* out = buffer.data();
  unsigned long length = capacity;
  const int status =
      tjCompress2(handle, reinterpret_cast<const uint8_t*>(image.data()), width, width * 4, height,
                  TJPF_RGBX, &out, &length, TJSAMP_420, quality, TJFLAG_NOREALLOC);
  tjDestroy(handle);
  if (status != 0) return false;
  return writer.write(buffer.data(), int64_t(length)) == int64_t(length);
}

}  // namespace qil::jpegIO
