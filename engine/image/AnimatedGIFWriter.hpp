// Animated GIF files written frame by frame with the engine's GIF encoder. AnimatedGIFWriter is
// the public handle: copies share one CAnimatedGIFWriter, and the file is closed when it is
// closed or the last copy goes. The file is written beside the path and takes its place at
// close; until then, and when a frame failed, the file at the path stays as it was.
// Main thread only.
#pragma once

#include <memory>

#include "image/GIFEncoder.hpp"
#include "image/Image.hpp"
#include "io/BinaryWriter.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

class CAnimatedGIFWriter {
 public:
  CAnimatedGIFWriter() = default;
  ~CAnimatedGIFWriter() { close(); }
  CAnimatedGIFWriter(const CAnimatedGIFWriter&) = delete;
  CAnimatedGIFWriter& operator=(const CAnimatedGIFWriter&) = delete;

  // Starts a looping GIF of frames of `size` at `path`, closing one already open. False for a
  // side outside 1..65535 or a file that cannot be written (a folder stands at the path).
  bool open(const String& path, const Point& size);
  bool isOpened() const { return opened_; }
  // The frame size while open, else (0, 0).
  Point getSize() const { return opened_ ? size_ : Point{0, 0}; }
  // One frame of the opened size, shown for `delay` hundredths of a second; false when closed,
  // for another size, or when the file did not take the frame.
  bool writeFrame(const Image& image, int32_t delay);
  // Writes the trailer and puts the file in place; false, with the old file kept, when nothing
  // was open, a frame failed or the file did not take every byte.
  bool close();
  uint32_t frameCount() const { return frameCount_; }

  // Frames are restored to the background before the next (GIF disposal 2); false leaves
  // them in place and codes unchanged pixels as transparent (disposal 1).
  bool restoreBackground = true;
  bool dither = true;

 private:
  BinaryWriter file_;
  GIFEncoderState encoder_;
  Point size_{};
  uint32_t frameCount_ = 0;
  bool opened_ = false;
  bool failed_ = false;  // a header or frame write fell short since open
};

class AnimatedGIFWriter {
 public:
  // Not open.
  AnimatedGIFWriter() : impl_(std::make_shared<CAnimatedGIFWriter>()) {}

  bool open(const String& path, const Point& size) { return impl_->open(path, size); }
  bool isOpened() const { return impl_->isOpened(); }
  Point size() const { return impl_->getSize(); }
  bool writeFrame(const Image& image, int32_t delay) { return impl_->writeFrame(image, delay); }
  bool close() { return impl_->close(); }

 private:
  std::shared_ptr<CAnimatedGIFWriter> impl_;
};

}  // namespace qil
