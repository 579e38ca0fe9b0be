// The profiler component: frames per second, per-frame draw statistics, and the guard that
// ends the frame loop when resources are created and released in each of 30 frames in a row.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "base/IQuillonProfiler.hpp"

namespace qil {

class CProfiler : public IQuillonProfiler {
 public:
  static constexpr int kRingFrames = 30;

  CProfiler() = default;
  // Tests give the millisecond clock (default Time::Milliseconds).
  explicit CProfiler(std::function<uint32_t()> clock) : clock_(std::move(clock)) {}

  bool init() override;
  void updateFPS() override;
  void commitStatistics() override;
  int32_t getFPS() const override { return framesPerSecond_; }
  void reportAssetCreation() override { ++created_[0]; }
  void reportAssetRelease() override { ++released_[0]; }
  bool checkAssetChurn() override;
  const ProfilerStatistics& getStatistics() const override { return previous_; }
  void addDeferredDrawCalls(int32_t n) override { current_.deferredDrawCalls += n; }
  void addForwardDrawCalls(int32_t n) override { current_.forwardDrawCalls += n; }
  void addDrawCalls2D(int32_t n) override { current_.drawCalls2D += n; }
  void addFullScreenDraws(int32_t n) override { current_.fullScreenDraws += n; }

 private:
  uint32_t now() const;

  std::function<uint32_t()> clock_;
  int32_t framesThisSecond_ = 1;
  int32_t framesPerSecond_ = 0;
  uint32_t secondStart_ = 0;
  bool warning_ = true;
  std::array<int32_t, kRingFrames> created_{};  // [0] this frame, [k] k frames ago
  std::array<int32_t, kRingFrames> released_{};
  ProfilerStatistics previous_;
  ProfilerStatistics current_;
};

}  // namespace qil
