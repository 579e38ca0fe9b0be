// The animated GIF writer: a file writer under the GIF encoder's state.
#include "image/AnimatedGIFWriter.hpp"

namespace qil {

// Passes pixels of one fixed size to the GIF encoder and keeps track of whether the result
// deserves to replace the old file. open starts the file and the encoder, writeFrame adds frames,
// and close ends the stream and either commits or discards it. A failed frame sets failed_, which
// lasts until the next open, so close then discards the whole file.
bool CAnimatedGIFWriter::open(const String& path, const Point& size) {
  close();
  if (size.x < 1 || size.y < 1 || size.x > 65535 || size.y > 65535) return false;
  if (!file_.open(path, OpenMode::Truncate)) return false;
  encoder_ = GIFEncoderState{};
  // opened_ is still false here, so a later close would return early; the file is therefore
  // discarded on the spot.
  if (!gifIO::BeginFile(encoder_, file_, uint32_t(size.x), uint32_t(size.y), true)) {
    encoder_ = GIFEncoderState{};
    file_.discard();
    return false;
  }
  size_ = size;
  frameCount_ = 0;
  failed_ = false;
  opened_ = true;
  return true;
}

bool CAnimatedGIFWriter::writeFrame(const Image& image, int32_t delay) {
  if (!opened_ || int64_t(image.width()) != size_.x || int64_t(image.height()) != size_.y) {
    return false;
  }
  const bool ok = gifIO::EncodeFrame(encoder_, reinterpret_cast<const uint8_t*>(image.data()),
                                     image.width(), image.height(), uint32_t(delay < 0 ? 0 : delay),
                                     restoreBackground ? 3 : 2, 8, dither);
  if (!ok) {
    failed_ = true;
    return false;
  }
  ++frameCount_;
  return true;
}

bool CAnimatedGIFWriter::close() {
  if (!opened_) return false;
  bool ok = !failed_;
  if (ok && encoder_.writer) {
    // 0x3B is the byte that ends a GIF stream.
    const uint8_t trailer = 0x3B;
    ok = encoder_.writer->write(&trailer, 1) == 1;
  }
  encoder_ = GIFEncoderState{};
  // The new file takes the old one's place only when every frame reached it whole.
  if (ok) {
    ok = file_.close();
  } else {
    file_.discard();
  }
  frameCount_ = 0;
  opened_ = false;
  return ok;
}

}  // namespace qil
