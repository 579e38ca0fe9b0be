// WebP through libwebp: decoding from memory to RGBA, lossy or lossless encoding through a
// writer callback.
#include <algorithm>
#include <cstring>
#include <vector>

#include <webp/decode.h>
#include <webp/encode.h>

#include "image/ImageCodecs.hpp"
#include "image/ReadAll.hpp"

namespace qil::webpIO {
namespace {

// Converts between WebP data and Image, relying on Color being four bytes in the order R, G, B, A.
// Decode loads the rest of the reader into memory, checks the size in the header, lets libwebp
// decode into a buffer of its own and copies that out. Encode imports the pixels into a
// WebPPicture and runs WebPEncode, which hands over its output in pieces to this callback;
// custom_ptr carries the IWriter, and returning 0 after a short write aborts the encoding.
int WriteToWriter(const uint8_t* data, size_t size, const WebPPicture* picture) {
  auto* writer = static_cast<IWriter*>(picture->custom_ptr);
  return writer->write(data, int64_t(size)) == int64_t(size) ? 1 : 0;
}

}  // namespace

Image Decode(IReader& reader) {
  if (!reader.isOpened()) return Image();
  std::vector<uint8_t> bytes = detail::ReadRest(reader);
  if (bytes.empty()) return Image();
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return Image();
  config.output.colorspace = MODE_RGBA;
  config.options.use_threads = 1;
  // Parses only the header and fills config.input, which the size check below uses.
  if (WebPGetFeatures(bytes.data(), bytes.size(), &config.input) != VP8_STATUS_OK) return Image();
  // Refused before anything is decoded.
  if (config.input.width <= 0 || config.input.height <= 0 ||
      config.input.width > int(Image::kMaxSide) || config.input.height > int(Image::kMaxSide)) {
    return Image();
  }
  if (WebPDecode(bytes.data(), bytes.size(), &config) != VP8_STATUS_OK) {
    // A failed decode may already have allocated the output, so it is released here too.
    WebPFreeDecBuffer(&config.output);
    return Image();
  }
  const WebPRGBABuffer& rgba = config.output.u.RGBA;
  Image image(uint32_t(config.output.width), uint32_t(config.output.height));
  if (!image.isEmpty()) {
    const size_t rowBytes = size_t(image.width()) * 4;
    // Copied row by row because the decoder's stride may differ from width x 4.
    for (uint32_t y = 0; y < image.height(); ++y) {
      std::memcpy(image.data() + size_t(y) * image.width(), rgba.rgba + size_t(y) * rgba.stride,
                  rowBytes);
    }
  }
  WebPFreeDecBuffer(&config.output);
  return image;
}

bool Encode(const Image& image, IWriter& writer, double quality, int32_t speedPreset) {
  // Exactly 100 after clamping selects lossless; anything below is lossy, 99.9 included.
  quality = std::clamp(quality, 0.0, 100.0);
  WebPPicture picture;
  WebPConfig config;
  if (!WebPPictureInit(&picture) || !WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, 75)) {
    return false;
  }
  picture.width = int(image.width());
  picture.height = int(image.height());
  const uint8_t* rgba = reinterpret_cast<const uint8_t*>(image.data());
  const int stride = int(image.width()) * 4;
  bool imported = false;
  if (quality < 100) {
    imported = WebPPictureImportRGBA(&picture, rgba, stride);
    // Replaces the whole config, so the thread, method and pass settings must come after it.
    if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, float(quality))) {
      WebPPictureFree(&picture);
      return false;
    }
    config.thread_level = 1;
    // Methods run from 0, the fastest, to 6, the slowest; the preset has no effect on lossless
    // output.
    switch (speedPreset) {
      case 0:
        config.method = 0;
        break;
      case 2:
        config.method = 6;
        break;
      case 3:
        config.method = 6;
        config.pass = 10;
        break;
      default:
        break;  // the library's default method
    }
  } else {
    // Must be set before the import, which otherwise converts the pixels to YUV and loses exact
    // colors.
    picture.use_argb = 1;
    config.lossless = 1;
    config.thread_level = 1;
    imported = WebPPictureImportRGBA(&picture, rgba, stride);
  }
  bool ok = imported && WebPValidateConfig(&config);
  if (ok) {
    picture.writer = WriteToWriter;
    picture.custom_ptr = &writer;
    ok = WebPEncode(&config, &picture) != 0;
  }
  WebPPictureFree(&picture);
  return ok;
}

}  // namespace qil::webpIO
