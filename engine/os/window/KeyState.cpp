// Virtual-key state recorded from the window's key and button messages.
#include "os/window/KeyState.hpp"

#include "os/window/KeyMap.hpp"

namespace qil::os {
namespace {

bool IsGeneric(uint8_t vk) {
  return vk == kVkShift || vk == kVkControl || vk == kVkMenu;
}

bool IsMouseButton(uint8_t vk) {
  return vk == kVkLButton || vk == kVkRButton || vk == kVkMButton || vk == kVkXButton1 ||
         vk == kVkXButton2;
}

// The generic modifier codes read either side.
bool Either(const std::array<bool, 256>& state, uint8_t vk) {
  switch (vk) {
    case kVkShift:
      return state[kVkLShift] || state[kVkRShift];
    case kVkControl:
      return state[kVkLControl] || state[kVkRControl];
    case kVkMenu:
      return state[kVkLMenu] || state[kVkRMenu];
    default:
      return state[vk];
  }
}

}  // namespace

void VirtualKeyState::setDown(uint8_t vk, bool down) {
  if (vk == 0 || IsGeneric(vk)) return;
  std::lock_guard lock(mutex_);
  down_[vk] = down;
  if (down) pressed_[vk] = true;
}

void VirtualKeyState::releaseKeys() {
  std::lock_guard lock(mutex_);
  for (size_t vk = 0; vk < down_.size(); ++vk) {
    if (!IsMouseButton(static_cast<uint8_t>(vk))) down_[vk] = pressed_[vk] = false;
  }
}

bool VirtualKeyState::isDown(uint8_t vk) const {
  std::lock_guard lock(mutex_);
  return Either(down_, vk);
}

void VirtualKeyState::copy(uint8_t (&keys)[256]) const {
  std::lock_guard lock(mutex_);
  for (size_t vk = 0; vk < 256; ++vk) {
    keys[vk] = static_cast<uint8_t>((down_[vk] ? 0x80 : 0) | (pressed_[vk] ? 1 : 0));
  }
  // The generic modifier codes are never set themselves (setDown ignores them): they read
  // either side's key.
  for (const uint8_t generic : {kVkShift, kVkControl, kVkMenu}) {
    keys[generic] = static_cast<uint8_t>((Either(down_, generic) ? 0x80 : 0) |
                                         (Either(pressed_, generic) ? 1 : 0));
  }
  pressed_.fill(false);
}

}  // namespace qil::os
