// A borderless start-up picture centred on the screen, with a settable opacity. It lives on
// one thread, which owns it from Create to destruction, with a display connection of its own
// so that it never meets the window thread's events.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qil::os {

class SplashWindow {
 public:
  virtual ~SplashWindow() = default;
  // 0 transparent .. 255 opaque, applied to the whole window.
  virtual void setOpacity(uint8_t opacity) = 0;
  // Handles at most one pending event of the window (repaints); never blocks.
  virtual void pumpOne() = 0;
};

// `bgra`: width x height pixels, 4 bytes each in the order blue, green, red, alpha, already
// premultiplied by alpha, top row first. Null (with the reason in `error`) when there is no
// display or no window could be made. The window is shown at once.
std::unique_ptr<SplashWindow> CreateSplashWindow(int32_t width, int32_t height,
                                                 std::vector<uint8_t> bgra, std::string* error);

}  // namespace qil::os
