// The Mouse and Input groups, and the key and rectangle tests of Key and Rect.
#include "platform/Input.hpp"

#include "base/QuillonEngine.hpp"

namespace qil {
namespace {

IQuillonInput& Get() {
  return *QuillonEngine::instance->get<IQuillonInput>();
}

constexpr Key kLeftButton{0, 0, 1, 0};

// Device 0 the keyboard and mouse, 1 a joystick (button bits, or with bit 7 a hat direction),
// 2 a pad's button word; user 255, a joystick beyond the records and a pad above 3 never read
// as down.
bool KeyState(const Key& key, bool previous) {
  if (key.user == 255) return false;
  const IQuillonInput& input = Get();
  switch (key.device) {
    case 0: {
      const KeyboardState& k = input.getKeyboard();
      return (previous ? k.previous : k.current)[key.code] == 1;
    }
    case 1: {
      const Array<JoystickState>& joysticks = input.getJoysticks();
      if (key.user >= joysticks.size()) return false;
      const JoystickState& j = joysticks[key.user];
      if (key.code & 0x80) {
        return (previous ? j.previousDirections : j.directions)[key.code & 3];
      }
      return ((previous ? j.previousButtons : j.info.buttons) >> (key.code & 31)) & 1;
    }
    case 2: {
      if (key.user > 3) return false;
      const XInputPad& pad = input.getXInput().pads[key.user];
      return ((previous ? pad.previousButtons : pad.state.buttons) >> (key.code & 31)) & 1;
    }
    default:
      return false;
  }
}

bool Current(const Key& key) {
  return KeyState(key, false);
}

bool Previous(const Key& key) {
  return KeyState(key, true);
}

}  // namespace

bool Key::justPressed() const {
  return Current(*this) && !Previous(*this);
}
bool Key::pressed() const {
  return Current(*this);
}
bool Key::justReleased() const {
  return !Current(*this) && Previous(*this);
}

bool Rect::mouseOver() const {
  const RectF area{static_cast<double>(x), static_cast<double>(y), static_cast<double>(w),
                   static_cast<double>(h)};
  return area.contains(Mouse::PosF());
}
bool Rect::leftJustPressed() const {
  return kLeftButton.justPressed() && mouseOver();
}
bool Rect::leftPressed() const {
  return kLeftButton.pressed() && mouseOver();
}
bool Rect::leftJustReleased() const {
  return kLeftButton.justReleased() && mouseOver();
}

namespace Mouse {

Point Pos() {
  return Get().getMouse().pos;
}
Vec2 PosF() {
  return Get().getMouse().posF;
}
int32_t Wheel() {
  return Get().getMouse().wheel;
}
Mat3x2 GetTransform() {
  return Get().getMouse().transform;
}
void SetTransform(const Mat3x2& transform) {
  Get().setMouseTransform(transform);
}
bool InClientArea() {
  return Get().getMouse().inClientArea;
}

}  // namespace Mouse

namespace Input {

String GetTypedText() {
  return Get().getText();
}

}  // namespace Input
}  // namespace qil
