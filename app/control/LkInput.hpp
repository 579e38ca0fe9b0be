// The input the editing controllers read each frame: keys by Windows virtual-key code (the
// mouse buttons as codes 1 left, 2 right and 4 middle), the pointer and the wheel. The
// engine's source reads this frame's input state; tests substitute scripted frames.
// Main thread only.
#pragma once

#include <cstdint>

#include "text/ValueTypes.hpp"

namespace qil {

// The virtual-key codes the editor uses.
namespace LkKey {
inline constexpr uint8_t kMouseLeft = 0x01;
inline constexpr uint8_t kMouseRight = 0x02;
inline constexpr uint8_t kMouseMiddle = 0x04;
inline constexpr uint8_t kTab = 0x09;
inline constexpr uint8_t kEnter = 0x0D;
// Either side.
inline constexpr uint8_t kShift = 0x10;
inline constexpr uint8_t kControl = 0x11;
inline constexpr uint8_t kAlt = 0x12;
inline constexpr uint8_t kSpace = 0x20;
inline constexpr uint8_t kLeft = 0x25;
inline constexpr uint8_t kUp = 0x26;
inline constexpr uint8_t kRight = 0x27;
inline constexpr uint8_t kDown = 0x28;
inline constexpr uint8_t kDelete = 0x2E;
// Main-row digits '0'..'9' and letters 'A'..'Z' have their ASCII codes.
constexpr uint8_t Letter(char c) {
  return static_cast<uint8_t>(c);
}
}  // namespace LkKey

class LkInput {
 public:
  virtual ~LkInput() = default;
  // Down in this frame and up in the previous one.
  virtual bool justPressed(uint8_t code) const = 0;
  // Down in this frame.
  virtual bool pressed(uint8_t code) const = 0;
  virtual Point mousePos() const = 0;
  // Wheel steps of this frame, positive toward the user.
  virtual int32_t wheel() const = 0;
};

// This frame's input from the engine's input component.
class LkEngineInput : public LkInput {
 public:
  bool justPressed(uint8_t code) const override;
  bool pressed(uint8_t code) const override;
  Point mousePos() const override;
  int32_t wheel() const override;
};

}  // namespace qil
