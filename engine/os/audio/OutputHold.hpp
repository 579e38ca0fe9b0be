// The SDL audio outputs of the process, and a hold that keeps one of them from mixing while
// nothing of it sounds, so an idle output costs no CPU. The sound component finds the output
// its engine opened by the ids open before and after, and holds it from its update thread.
// A hold is made, held and released by one thread; the output must outlive the hold.
#pragma once

#include <cstdint>
#include <vector>

namespace qil::os {

// The ids of the SDL audio outputs open now, ascending; none while SDL audio is not started.
std::vector<uint32_t> OpenAudioOutputs();

class AudioOutputHold {
 public:
  explicit AudioOutputHold(uint32_t device) : device_(device) {}
  // Released first.
  ~AudioOutputHold();
  AudioOutputHold(const AudioOutputHold&) = delete;
  AudioOutputHold& operator=(const AudioOutputHold&) = delete;

  // Stops the output's mixing: where SDL runs the device's thread, that thread waits before its
  // next mix until release; where the driver calls back on a thread of its own, the device is
  // paused. Nothing is lost: the next mix after release starts where the last one ended.
  void hold();
  void release();
  bool held() const { return held_; }
  uint32_t device() const { return device_; }

 private:
  uint32_t device_;
  bool held_ = false;
  bool paused_ = false;  // held by pausing instead of by the device's lock
};

}  // namespace qil::os
