// Stand-ins for the window, input, cursor and IME components until they are part of the
// build: the window reports a 640 x 480 client area and nothing else happens.
#pragma once

#include "platform/IQuillonCursor.hpp"
#include "platform/IQuillonIME.hpp"
#include "platform/IQuillonInput.hpp"
#include "platform/IQuillonWindow.hpp"

namespace qil {

// Provides four independent components that hold plain state and never touch the system. The
// window remembers its size, position, type and fullscreen flag, the input its mouse transform and
// the cursor its style; other requests are dropped. The window needs init before its state shows
// the starting size. State getters return references to members, so a caller holding one sees
// later changes.
class NullWindow : public IQuillonWindow {
 public:
  bool init() override {
    // Calling init again puts size and type back to these values but leaves the position and the
    // fullscreen flag as they were.
    state_.clientSize = {640, 480};
    state_.windowType = WindowType::Fixed;
    return true;
  }
  void show() override {}
  bool update() override { return true; }
  void updateTaskbarInfo() override {}
  const WindowState& getState() const override { return state_; }
  void setTitle(const String&) override {}
  // No icon is ever set, and the caller is told so.
  bool setIcon(const Image&) override { return false; }
  void setPos(const Point& pos) override { state_.pos = pos; }
  os::NativeWindow getHandle() const override { return nullptr; }
  // The position from setPos is not subtracted: with the window at (100, 50), screen point (100,
  // 50) still maps to itself.
  Point screenToClient(const Point& screen) const override { return screen; }
  void minimize() override {}
  void restore() override {}
  void maximize() override {}
  void setWindowType(WindowType type) override { state_.windowType = type; }
  void resize(const Point& clientSize) override {
    // A size with a side below 1 is ignored and the former one stays: after {800, 600}, a request
    // for {0, 600} changes nothing, while {1, 1} is accepted.
    if (clientSize.x >= 1 && clientSize.y >= 1) state_.clientSize = clientSize;
  }
  void notifyResized() override {}
  void notifyDisplayChanged() override {}
  void destroy() override {}
  // Fails for an empty option too; the fullscreen flag is changed only through setFullscreenFlag.
  bool setDisplayMode(const Optional<Point>&) override { return false; }
  void setFullscreenFlag(bool fullscreen) override { state_.fullscreen = fullscreen; }

 private:
  WindowState state_{};
};

class NullInput : public IQuillonInput {
 public:
  bool init() override { return true; }
  void update() override {}
  const MouseState& getMouse() const override { return mouse_; }
  const KeyboardState& getKeyboard() const override { return keyboard_; }
  // Only the matrix is stored; no mouse position is recomputed from it.
  void setMouseTransform(const Mat3x2& transform) override { mouse_.transform = transform; }
  void updateMouseRay() override {}
  void addWheel(int32_t) override {}
  void addWheelH(int32_t) override {}
  void onTouch(const os::TouchRecord*, size_t) override {}
  void onDeviceChange() override {}
  void onChar(char16_t) override {}
  String getText() const override { return {}; }
  const Array<JoystickState>& getJoysticks() const override { return joysticks_; }
  const XInputState& getXInput() const override { return xinput_; }
  const PenTabletState& getPenTablet() const override { return pen_; }
  void setXInputVibration(uint32_t, uint16_t, uint16_t) override {}
  void setXInputDeadZone(uint32_t, uint32_t, const DeadZone&) override {}

 private:
  MouseState mouse_;
  KeyboardState keyboard_;
  Array<JoystickState> joysticks_;
  XInputState xinput_;
  PenTabletState pen_;
};

// Keeps the last style set so that it can be read back, though nothing is drawn with it.
class NullCursor : public IQuillonCursor {
 public:
  bool init() override { return true; }
  void setPos(const Point&) override {}
  const CursorStyle& getStyle() const override { return style_; }
  void setStyle(const CursorStyle& style) override { style_ = style; }
  void onSetCursor() override {}
  void draw() override {}

 private:
  CursorStyle style_;
};

// Has no state; the start of a composition is ignored.
class NullIME : public IQuillonIME {
 public:
  bool init() override { return true; }
  void onStartComposition() override {}
};

}  // namespace qil
