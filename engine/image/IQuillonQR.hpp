// The QR component (slot 9): QR-code images from text or bytes through the qrencode library,
// loaded on first use, and the first QR code found in an image. Main thread only; the
// decoder's buffers make it unsuitable for two threads at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/Component.hpp"
#include "image/Image.hpp"
#include "io/ByteArray.hpp"
#include "text/Optional.hpp"
#include "text/String.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

// The engine's numbering; Other is never encodable and is what decoding gives for any data
// type it does not name.
enum class QRMode : uint8_t { Numeric = 0, Alnum = 1, EightBit = 2, Kanji = 3, Other = 4 };

struct QRData {
  // Clockwise from the top-left corner of the symbol: top-left, top-right, bottom-right,
  // bottom-left, in image pixels.
  std::array<Vec2, 4> corners{};
  String text;
  // The payload bytes as stored in the symbol.
  ByteArray data;
  QRMode mode = QRMode::Other;
  int32_t version = 0;
  // The level as the symbol stores it: 0 M, 1 L, 2 H, 3 Q.
  int32_t errorCorrection = 0;
};

class IQuillonQR : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::QR;

  // `level` is qrencode's: 0 L, 1 M, 2 Q, 3 H. Empty on failure.
  virtual Optional<int32_t> getMinVersionText(const String& text, QRMode mode, uint32_t level) = 0;
  virtual Optional<int32_t> getMinVersionData(const void* data, size_t size, uint32_t level) = 0;
  // One pixel per module, W x W, no quiet zone: dark modules (0, 0, 0, 255) on white. An
  // empty version is the smallest that fits. The empty image on failure.
  virtual Image encodeText(const String& text, QRMode mode, uint32_t level,
                           const Optional<int32_t>& version) = 0;
  virtual Image encodeData(const void* data, size_t size, uint32_t level,
                           const Optional<int32_t>& version) = 0;
  // True when a code was found and read; `out` is filled only then.
  virtual bool decode(const Image& image, QRData& out) = 0;
};

}  // namespace qil
