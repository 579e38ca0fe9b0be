// The media player component (slot 30): plays one video file at a time inside the main window.
// init runs on the window thread, handleEvent on the window thread (the session's events come
// back through the window), everything else on the main thread. Without an open player every
// operation does nothing and gives false, 0.0, volume 1.0 or the size (0, 0).
#pragma once

#include <cstdint>

#include "base/Component.hpp"
#include "text/String.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

class Image;

class IQuillonMediaPlayer : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::MediaPlayer;
  virtual bool init() = 0;
  // Replaces the open file; accepts "avi", "mp4", "wmv" and "mov" (any case).
  virtual bool open(const String& path) = 0;
  // Plays the video into `region` of the window's client area (pixels).
  virtual bool play(const Rect& region) = 0;
  virtual bool playNativeSize() = 0;
  virtual void pause() = 0;
  virtual void stop() = 0;
  // 0..1.
  virtual void setVolume(double volume) = 0;
  virtual double getVolume() = 0;
  virtual bool hasVideo() = 0;
  virtual bool hasAudio() = 0;
  // Seconds.
  virtual double getLength() = 0;
  virtual double getPos() = 0;
  // The video's native size.
  virtual Point getSize() = 0;
  // The frame on show, top row first.
  virtual bool getFrame(Image& image) = 0;
  // Every frame; true.
  virtual bool update() = 0;
  // Draws the frame on show into the play region and shows it (main thread, GL context).
  virtual void repaint() = 0;
  // Window thread: one session event posted through the window (os::PostAppEvent).
  virtual void handleEvent(int32_t event) = 0;
  // Started, paused or closing.
  virtual bool isPlaying() = 0;
  virtual bool isActive() = 0;
};

}  // namespace qil
