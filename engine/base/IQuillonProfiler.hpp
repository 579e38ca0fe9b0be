// The profiler component (slot 23): frames per second, draw-call statistics per frame, and
// the guard against creating and releasing resources in every frame. Main thread only.
#pragma once

#include <cstdint>

#include "base/Component.hpp"

namespace qil {

// Counts of one frame, in this order.
struct ProfilerStatistics {
  int32_t deferredDrawCalls = 0;
  int32_t forwardDrawCalls = 0;
  int32_t drawCalls2D = 0;
  int32_t fullScreenDraws = 0;
};

class IQuillonProfiler : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Profiler;

  // Registers "Profiler.bWarning"; always true.
  virtual bool init() = 0;
  virtual void updateFPS() = 0;
  // The current frame's statistics become the previous frame's; the current ones restart at 0.
  virtual void commitStatistics() = 0;
  virtual int32_t getFPS() const = 0;
  virtual void reportAssetCreation() = 0;
  virtual void reportAssetRelease() = 0;
  // False (after an error line and a message box) when resources were both created and
  // released in each of the last 30 frames; the frame loop then ends.
  virtual bool checkAssetChurn() = 0;
  // The previous frame's statistics.
  virtual const ProfilerStatistics& getStatistics() const = 0;
  virtual void addDeferredDrawCalls(int32_t n) = 0;
  virtual void addForwardDrawCalls(int32_t n) = 0;
  virtual void addDrawCalls2D(int32_t n) = 0;
  virtual void addFullScreenDraws(int32_t n) = 0;
};

}  // namespace qil
