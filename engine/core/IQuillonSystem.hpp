// The system component (slot 3): engine start-up in its fixed order, one frame per
// System::Update, and the exit events. init, reportEvent and onMainThreadEnd run on the window
// thread; everything else on the main thread.
#pragma once

#include <cstdint>

#include "base/Component.hpp"
#include "core/ExitEvent.hpp"

namespace qil {

class IQuillonSystem : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::System;

  // Initialises the other components; false when a fatal one fails.
  virtual bool init() = 0;
  // Asks the frame loop to end at the next update.
  virtual void exit() = 0;
  // One frame; `repeat` presents the current frame again without starting a new one.
  // False ends the application's frame loop.
  virtual bool update(bool repeat) = 0;
  // Window thread: ORs ExitEvent bits into the exit-event word (not after an exit request).
  virtual void reportEvent(uint32_t bits) = 0;
  // The events that end the frame loop (default CloseButton | EscapeKey).
  virtual void setExitEvent(uint32_t mask) = 0;
  // The exit-event word as the last frame's exit check found it.
  virtual uint32_t getPreviousEvents() const = 0;
  // Window thread, after the main thread has ended: closes the splash, destroys the window.
  virtual void onMainThreadEnd() = 0;
  virtual uint32_t getFrameCount() const = 0;
};

}  // namespace qil
