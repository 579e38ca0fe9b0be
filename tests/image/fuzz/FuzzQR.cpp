// libFuzzer entry for QR decoding of an image a user may open: the input is a grey picture
// (two bytes of width, little-endian, then one byte per pixel) handed to the QR component's
// decoder, and to the sampler once more with corners taken from the input itself.
#include <array>
#include <cstdint>
#include <cstdlib>

#include "image/CQR.hpp"
#include "image/QRSampler.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint32_t width = 1 + (uint32_t(data[0]) | uint32_t(data[1]) << 8) % 512;
  const uint8_t* grey = data + 2;
  const uint32_t height = uint32_t((size - 2) / width);
  if (height == 0) return 0;
  qil::Image image(width, height);
  for (size_t i = 0; i < image.pixelCount(); ++i) {
    image.data()[i] = qil::Color{grey[i], grey[i], grey[i], 255};
  }
  static qil::CQR qr;
  qil::QRData out;
  if (qr.decode(image, out)) {
    if (out.version < 1 || out.version > 40 || out.errorCorrection < 0 || out.errorCorrection > 3) {
      std::abort();
    }
  }
  std::array<qil::Vec2, 4> corners;
  for (int i = 0; i < 4; ++i) {
    // Anywhere from well outside the picture to well past it.
    corners[i] = {(int(grey[(2 * i) % (size - 2)]) - 64) * width / 128.0,
                  (int(grey[(2 * i + 1) % (size - 2)]) - 64) * height / 128.0};
  }
  const auto reading = qil::qrSampler::Read(grey, width, height, corners);
  if (reading && (reading->version < 1 || reading->version > 40)) std::abort();
  return 0;
}
