// Drawing a player's frames: the newest frame is uploaded once per new frame and drawn with the
// 2D renderer in its default state, then rendered and presented.
#include "video/VideoDisplay.hpp"

#include <cstring>

#include "base/QuillonEngine.hpp"
#include "graphics/IQuillonGraphics.hpp"
#include "graphics/IQuillonRenderer2D.hpp"
#include "graphics/Renderer2DStateSnapshot.hpp"
#include "image/Image.hpp"
#include "os/media/VideoSession.hpp"

namespace qil {

VideoDisplay::VideoDisplay(std::shared_ptr<os::media::VideoSession> session)
    : session_(std::move(session)) {}

// A negative size keeps the previous destination. Zero is accepted, and Letterbox then yields an
// empty rectangle.
bool VideoDisplay::setVideoPosition(const Rect& destination) {
  if (destination.w < 0 || destination.h < 0) return false;
  std::lock_guard lock(mutex_);
  destination_ = destination;
  return true;
}

Rect VideoDisplay::videoPosition() const {
  std::lock_guard lock(mutex_);
  return destination_;
}

Point VideoDisplay::nativeVideoSize() const {
  return {session_->width(), session_->height()};
}

bool VideoDisplay::currentImage(Image& image) const {
  os::media::VideoFrame frame;
  if (!session_->currentFrame(frame)) return false;
  image.resize(uint32_t(frame.width), uint32_t(frame.height));
  // The copy below writes a whole frame, so it needs exactly width * height pixels.
  if (image.pixelCount() != size_t(frame.width) * size_t(frame.height)) return false;
  std::memcpy(image.data(), frame.rgba.data(), frame.rgba.size());
  Color* pixels = image.data();
  for (size_t i = 0; i < image.pixelCount(); ++i) pixels[i].a = 255;
  return true;
}

Rect VideoDisplay::Letterbox(const Rect& destination, Point videoSize) {
  if (videoSize.x <= 0 || videoSize.y <= 0 || destination.w <= 0 || destination.h <= 0) {
    return {destination.x, destination.y, 0, 0};
  }
  // Width-limited unless the height limits first: w / h against video w / video h.
  const int64_t byWidth = int64_t(destination.w) * videoSize.y;
  const int64_t byHeight = int64_t(destination.h) * videoSize.x;
  Rect fit = destination;
  // An 800x600 destination and a 1920x1080 video give 864,000 against 1,152,000, so the width
  // limits: the height becomes 864,000 / 1920 = 450 and y moves down by (600 - 450) / 2 = 75.
  if (byWidth <= byHeight) {
    fit.h = int32_t(byWidth / videoSize.x);
    fit.y += (destination.h - fit.h) / 2;
  } else {
    fit.w = int32_t(byHeight / videoSize.y);
    fit.x += (destination.w - fit.w) / 2;
  }
  return fit;
}

bool VideoDisplay::repaintVideo() {
  auto* graphics = QuillonEngine::Find<IQuillonGraphics>();
  auto* renderer = QuillonEngine::Find<IQuillonRenderer2D>();
  if (!graphics || !renderer) return true;
  // Read before the frame is copied: if a newer frame arrives in between, it is stored under the
  // older serial and uploaded again next time rather than missed.
  const uint64_t serial = session_->frameSerial();
  if (serial != uploaded_ || texture_.isEmpty()) {
    Image image;
    if (currentImage(image)) {
      if (!texture_.fill(image)) return false;
      uploaded_ = serial;
    }
  }
  if (!texture_.isEmpty()) {
    const Rect destination = videoPosition();
    const Rect fit = Letterbox(destination, nativeVideoSize());
    const Renderer2DStateSnapshot saved(*renderer);
    Renderer2DStateSnapshot(RenderStatePresets::State2DPreset(0)).restore(*renderer);
    // Black fills the whole destination first, so the parts the fitted frame leaves free become
    // the bars.
    destination.draw(Color(0, 0, 0, 255));
    texture_.resized(fit.w, fit.h).draw(Vec2{double(fit.x), double(fit.y)});
    // Restored before the render result is checked, so a failure also leaves the engine's renderer
    // state as it was.
    saved.restore(*renderer);
    if (!graphics->render()) return false;
  }
  return graphics->present();
}

}  // namespace qil
