// The keyboard state the window's messages leave behind: which virtual keys (mouse buttons
// included) are down, as GetKeyboardState reports them. Written on the window thread as
// key and button messages arrive, copied by any thread; one short lock guards it.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

namespace qil::os {

class VirtualKeyState {
 public:
  // Window thread. The generic Shift, Control and Alt codes are never stored: they follow
  // from the left and right keys.
  void setDown(uint8_t vk, bool down);
  // Every key up; the mouse buttons keep their state (focus loss leaves them to the pointer).
  void releaseKeys();

  // Any thread.
  bool isDown(uint8_t vk) const;
  // Bit 7 of byte i set while key i is down, every other bit clear.
  void copy(uint8_t (&keys)[256]) const;

 private:
  bool downLocked(uint8_t vk) const;

  mutable std::mutex mutex_;
  std::array<bool, 256> down_{};
};

}  // namespace qil::os
