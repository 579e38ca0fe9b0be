// The splash component (slot 4): the start-up picture in a window of its own, drawn by a
// thread of its own until the first frame. init and close on the window thread or main thread.
#pragma once

#include "base/Component.hpp"

namespace qil {

class IQuillonSplash : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Splash;

  // Starts the splash thread; always true (a splash that cannot be shown is skipped).
  virtual bool init() = 0;
  // Stops the thread and returns once the splash window is gone; any number of calls.
  virtual void close() = 0;
};

}  // namespace qil
