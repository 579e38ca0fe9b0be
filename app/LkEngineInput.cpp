// The controllers' input read from the engine's keyboard and mouse state.
#include "control/LkInput.hpp"

#include "platform/Input.hpp"

namespace qil {

bool LkEngineInput::justPressed(uint8_t code) const {
  return Key{0, 0, code, 0}.justPressed();
}

bool LkEngineInput::pressed(uint8_t code) const {
  return Key{0, 0, code, 0}.pressed();
}

Point LkEngineInput::mousePos() const {
  return Mouse::Pos();
}

int32_t LkEngineInput::wheel() const {
  return Mouse::Wheel();
}

}  // namespace qil
