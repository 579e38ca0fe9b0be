// The system component: start-up of every component in its fixed order (window thread), one
// frame per update and the exit check (main thread). The exit-event word is process-wide.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "core/IQuillonSystem.hpp"

namespace qil {

class CSystem : public IQuillonSystem {
 public:
  CSystem() = default;
  ~CSystem() override;

  bool init() override;
  void exit() override;
  bool update(bool repeat) override;
  void reportEvent(uint32_t bits) override;
  void setExitEvent(uint32_t mask) override { exitMask_ = mask; }
  uint32_t getPreviousEvents() const override { return previousEvents_; }
  void onMainThreadEnd() override;
  uint32_t getFrameCount() const override { return frameCount_; }

  // 0 constructed, 1 initialised, 2 frame open, 3 engine overlays drawn.
  int32_t state() const { return state_; }

 private:
  // True when the frame loop goes on; otherwise logs the first event that ends it.
  bool checkExit();
  // Once, on the first frame drawn a second or more after the first: start-up is over by
  // then, and the pages it freed go back to the system.
  void releaseStartupMemory();

  uint32_t exitMask_ = ExitEvent::CloseButton | ExitEvent::EscapeKey;
  uint32_t previousEvents_ = 0;
  uint32_t frameCount_ = 0;
  int32_t state_ = 0;
  std::chrono::steady_clock::time_point firstFrameTime_{};  // of the first drawn frame
  bool startupMemoryReleased_ = false;
};

// The exit-event word: set by the window thread, taken by the frame loop.
std::atomic<uint32_t>& ExitEventWord();
// Set by the frame loop once its first frame is drawn; the window thread then starts what the
// first frame need not wait for.
std::atomic<bool>& FirstFrameDrawn();

}  // namespace qil
