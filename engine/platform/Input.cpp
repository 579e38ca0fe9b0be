// The Mouse and Input groups, and the key and rectangle tests of Key and Rect.
#include "platform/Input.hpp"

#include "base/QuillonEngine.hpp"

namespace qil {
namespace {

IQuillonInput& Get() {
  return *QuillonEngine::instance->get<IQuillonInput>();
}

constexpr Key kLeftButton{0, 0, 1, 0};

// Keyboard and mouse only: joysticks and pads are not part of the input component yet, so
// their keys never read as down.
bool Current(const Key& key) {
  if (key.device != 0 || key.user == 255) return false;
  return Get().getKeyboard().current[key.code] == 1;
}

bool Previous(const Key& key) {
  if (key.device != 0 || key.user == 255) return false;
  return Get().getKeyboard().previous[key.code] == 1;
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
