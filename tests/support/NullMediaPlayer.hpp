// A media player component that does nothing and starts successfully, for test engines that
// play no video: nothing is ever open, so every answer is the neutral one.
#pragma once

#include "video/IQuillonMediaPlayer.hpp"

namespace qil {

class NullMediaPlayer : public IQuillonMediaPlayer {
 public:
  bool init() override { return true; }
  bool open(const String&) override { return false; }
  bool play(const Rect&) override { return false; }
  bool playNativeSize() override { return false; }
  void pause() override {}
  void stop() override {}
  void setVolume(double) override {}
  double getVolume() override { return 1.0; }
  bool hasVideo() override { return false; }
  bool hasAudio() override { return false; }
  double getLength() override { return 0.0; }
  double getPos() override { return 0.0; }
  Point getSize() override { return {}; }
  bool getFrame(Image&) override { return false; }
  bool update() override { return true; }
  void repaint() override {}
  void handleEvent(int32_t) override {}
  bool isPlaying() override { return false; }
  bool isActive() override { return false; }
};

}  // namespace qil
