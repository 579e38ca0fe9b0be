// JPEG through the TurboJPEG interface of libjpeg-turbo: whole streams in memory.
#include <algorithm>
#include <vector>

#include <turbojpeg.h>

#include "image/ImageCodecs.hpp"
#include "image/ReadAll.hpp"

namespace qil::jpegIO {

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
      width > 0 && height > 0 && width <= int(Image::kMaxSide) && height <= int(Image::kMaxSide)) {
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
