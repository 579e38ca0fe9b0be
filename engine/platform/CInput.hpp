// The input component on the OS layer's window system: the key state that the window's key
// and button messages leave behind, sampled once per frame, the pointer from the window
// system's mirror, and the hand-overs from the window thread (text, wheel, touch, devices).
// Threads as in IQuillonInput. Joysticks, pads and pen tablets are not part of it yet.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "os/window/Window.hpp"
#include "platform/IQuillonInput.hpp"

namespace qil {

namespace input_rules {

// The inverse of `m` in single precision; none when it has no finite inverse.
Optional<Mat3x2> Inverse(const Mat3x2& m);
// (x, y) through `m`, evaluated in single precision.
Vec2 Apply(const Mat3x2& m, const Point& p);
// Toward zero; non-finite values give 0 and values beyond int32 its nearest end.
Point Truncate(const Vec2& v);

}  // namespace input_rules

class CInput final : public IQuillonInput {
 public:
  using Clock = std::function<uint32_t()>;

  // On the process's window system and the engine's millisecond clock.
  CInput();
  // On `system` (which must outlive the component) and `clock` (tests).
  CInput(os::IWindowSystem& system, Clock clock);

  bool init() override;
  void update() override;
  const MouseState& getMouse() const override { return mouse_; }
  const KeyboardState& getKeyboard() const override { return keyboard_; }
  void setMouseTransform(const Mat3x2& transform) override;
  // The ray needs the 3D camera, which this engine does not have yet: it keeps its default.
  void updateMouseRay() override {}
  void addWheel(int32_t step) override;
  void addWheelH(int32_t step) override;
  void onTouch(const os::TouchRecord* records, size_t count) override;
  void onDeviceChange() override { deviceChangeCount_.fetch_add(1); }
  void onChar(char16_t unit) override;
  String getText() const override { return frameText_; }

 private:
  void updateKeyboard();
  void updateMouse();
  void updateTransformed();
  Point screenToClient(const Point& screen) const;

  os::IWindowSystem& system_;
  Clock clock_;
  os::NativeWindow window_ = nullptr;
  MouseState mouse_;
  KeyboardState keyboard_;
  std::mutex textLock_;
  String typed_;  // appended on the window thread
  String frameText_;
  bool attached_ = false;
  std::atomic<int32_t> wheelDelta_ = 0;
  std::atomic<int32_t> wheelHDelta_ = 0;
  std::atomic<int32_t> deviceChangeCount_ = 0;
};

}  // namespace qil
