// Stand-in for the MediaPlayer component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include <cstdint>

#include "base/Component.hpp"

namespace qil {

class IQuillonMediaPlayer : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::MediaPlayer;
  virtual bool init() = 0;
  virtual bool isActive() = 0;
  virtual bool update() = 0;
  // Window thread: one session event posted through the window (os::PostAppEvent).
  virtual void handleEvent(int32_t event) = 0;
};

class StandInMediaPlayer : public IQuillonMediaPlayer {
 public:
  bool init() override { return true; }
  bool isActive() override { return false; }
  bool update() override { return true; }
  void handleEvent(int32_t) override {}
};

}  // namespace qil
