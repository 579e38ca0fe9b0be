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

}  // namespace

void VirtualKeyState::setDown(uint8_t vk, bool down) {
  if (vk == 0 || IsGeneric(vk)) return;
  std::lock_guard lock(mutex_);
  down_[vk] = down;
}

void VirtualKeyState::releaseKeys() {
  std::lock_guard lock(mutex_);
  for (size_t vk = 0; vk < down_.size(); ++vk) {
    if (!IsMouseButton(static_cast<uint8_t>(vk))) down_[vk] = false;
  }
}

bool VirtualKeyState::downLocked(uint8_t vk) const {
  switch (vk) {
    case kVkShift:
      return down_[kVkLShift] || down_[kVkRShift];
    case kVkControl:
      return down_[kVkLControl] || down_[kVkRControl];
    case kVkMenu:
      return down_[kVkLMenu] || down_[kVkRMenu];
    default:
      return down_[vk];
  }
}

bool VirtualKeyState::isDown(uint8_t vk) const {
  std::lock_guard lock(mutex_);
  return downLocked(vk);
}

void VirtualKeyState::copy(uint8_t (&keys)[256]) const {
  std::lock_guard lock(mutex_);
  for (size_t vk = 0; vk < 256; ++vk) keys[vk] = downLocked(static_cast<uint8_t>(vk)) ? 0x80 : 0;
}

}  // namespace qil::os
