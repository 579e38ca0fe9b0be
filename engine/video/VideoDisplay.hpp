// The video display of a player: where in the window its frames go, their native size, a copy
// of the frame on show, and the drawing of that frame into the back buffer followed by a
// present. Exists only for a session with video. repaintVideo runs on the main thread with the
// GL context; the other operations on any thread.
#pragma once

#include <memory>
#include <mutex>

#include "graphics/Texture.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

class Image;

namespace os::media {
class VideoSession;
}

class VideoDisplay {
 public:
  explicit VideoDisplay(std::shared_ptr<os::media::VideoSession> session);

  // The destination in client pixels; false for a negative size.
  bool setVideoPosition(const Rect& destination);
  Rect videoPosition() const;
  Point nativeVideoSize() const;
  // The frame on show, top row first, alpha 255; false before the first frame.
  bool currentImage(Image& image) const;
  // Draws the frame on show, letterboxed into the destination over the last engine frame, and
  // presents; without a graphics component it does nothing. True when nothing failed.
  bool repaintVideo();

  // The rectangle the frame fills inside `destination`: its aspect ratio kept, centred.
  static Rect Letterbox(const Rect& destination, Point videoSize);

 private:
  std::shared_ptr<os::media::VideoSession> session_;
  mutable std::mutex mutex_;
  Rect destination_;
  // Main thread.
  DynamicTexture texture_;
  uint64_t uploaded_ = 0;
};

}  // namespace qil
