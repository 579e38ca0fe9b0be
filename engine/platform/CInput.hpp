// The input component on the OS layer's window system: the key state that the window's key
// and button messages leave behind, sampled once per frame, the pointer from the window
// system's mirror, and the hand-overs from the window thread (text, wheel, touch, devices).
// Threads as in IQuillonInput. Joysticks and pads come from the OS layer's device input, the
// pen tablet from its pen tablet (XInput 2), found at init; without one the pen record stays
// zero.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "os/input/DeviceInput.hpp"
#include "os/input/PenTablet.hpp"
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

// `pos` on min..max mapped to -1..1; 0 when the axis is absent or max equals min.
double NormalizeAxis(double pos, double min, double max, bool present = true);
double ApplyDeadZone(double v, const DeadZone& zone);
// The circular kind works on the squared length, as the engine always has.
void ApplyDeadZone2D(double& x, double& y, const DeadZone& zone);
// Up, right, down, left of a point-of-view angle in hundredths of a degree.
std::array<bool, 4> HatDirections(uint32_t angle);
// The held-time rule of keys for one button: went down, held, went up.
void StepStopwatch(bool was, bool is, uint32_t now, KeyStopwatch& watch, int32_t& duration);

// What the pen record takes from the tablet's valuators: pressure on 0..1 from the pressure
// valuator's range, and the tilt (degrees, the pen's top toward the right and toward the user
// positive) as azimuth (clockwise from the tablet's top edge) and altitude (from the tablet's
// surface) in tenths of a degree, 0..3599 and 0..900; both 0 for a tablet without the two tilt
// valuators, and the azimuth 0 for an upright pen.
struct PenReading {
  double pressure = 0;
  int32_t azimuth = 0;
  int32_t altitude = 0;
};
PenReading ReadPen(const os::PenDevice& device, const os::PenValues& values);
// The tablet's pressure levels: its pressure valuator's span.
int32_t PenPressureLevels(const os::PenAxis& pressure);

}  // namespace input_rules

class CInput final : public IQuillonInput {
 public:
  using Clock = std::function<uint32_t()>;

  // On the process's window system and the engine's millisecond clock.
  CInput();
  // On `system` (which must outlive the component) and `clock` (tests).
  CInput(os::IWindowSystem& system, Clock clock);
  // The same with the joysticks and pads of `devices`, which must outlive the component.
  CInput(os::IWindowSystem& system, Clock clock, os::IDeviceInput& devices);
  // The same with the pen tablet `tablet`, which must outlive the component.
  CInput(os::IWindowSystem& system, Clock clock, os::IDeviceInput& devices, os::IPenTablet& tablet);
  // Closes the pen tablet when it was found.
  ~CInput() override;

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
  const Array<JoystickState>& getJoysticks() const override { return joysticks_; }
  const XInputState& getXInput() const override { return xinput_; }
  const PenTabletState& getPenTablet() const override { return pen_; }
  void setXInputVibration(uint32_t user, uint16_t left, uint16_t right) override;
  void setXInputDeadZone(uint32_t user, uint32_t index, const DeadZone& zone) override;

 private:
  // Opens the pen back end once (in Wintab's place, the first pointer device of X's input
  // extension with a pressure valuator); `pen_.loaded` says whether it opened.
  void loadWintab();
  void initPenTablet();
  void initJoysticks();
  void initXInput();
  void updatePenTablet(bool deviceChanged);
  void updateJoysticks(bool deviceChanged);
  void updateXInput(bool deviceChanged);
  void updateKeyboard();
  void updateMouse();
  void updateTransformed();
  Point screenToClient(const Point& screen) const;

  os::IWindowSystem& system_;
  Clock clock_;
  os::IDeviceInput* devices_ = nullptr;  // the process's unless a test gives its own
  os::IPenTablet* tablet_ = nullptr;     // the same
  os::PenDevice penDevice_;
  Array<JoystickState> joysticks_;
  XInputState xinput_;
  PenTabletState pen_;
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
