// The keyboard state the window's messages leave behind: which virtual keys (mouse buttons
// included) are down, as GetKeyboardState reports them, and which went down since the state
// was last copied (so a tap shorter than a frame is still seen). Written on the window thread
// as key and button messages arrive, copied by the frame's reader; one short lock guards it.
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
  // Every key up and no key pressed since the last copy; the mouse buttons keep their state
  // (focus loss leaves them to the pointer).
  void releaseKeys();

  // Any thread.
  bool isDown(uint8_t vk) const;
  // Bit 7 of byte i set while key i is down; bit 0 set when key i went down since the
  // previous copy (cleared by this one); every other bit clear. One reader copies it.
  void copy(uint8_t (&keys)[256]) const;

 private:
  mutable std::mutex mutex_;
  std::array<bool, 256> down_{};
  // Went down since the last copy; the copy takes it, so it is mutable.
  mutable std::array<bool, 256> pressed_{};
};

}  // namespace qil::os
