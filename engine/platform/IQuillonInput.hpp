// The input component (slot 25): keyboard, mouse buttons, pointer, touch, joysticks and game
// pads sampled once per frame on the main thread, so that a key can read as clicked, held or
// released this frame; the typed text, wheel steps, touches and device changes handed over by the
// window thread. The window-thread operations are marked; everything else is main-thread only.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "base/Component.hpp"
#include "os/window/Window.hpp"
#include "platform/Mat3x2.hpp"
#include "text/Array.hpp"
#include "text/Optional.hpp"
#include "text/String.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

// How long a key has been held, on the millisecond clock.
struct KeyStopwatch {
  uint32_t start = 0;
  uint32_t accumulated = 0;
  bool active = false;
  bool stopped = true;
};

// The 109 keys the "any key" flags look at, in their fixed order (no mouse button).
inline constexpr std::array<uint8_t, 109> AnyKeyTable = {
    0x03, 0x08, 0x09, 0x0C, 0x0D, 0x10, 0x11, 0x12, 0x13, 0x1B, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25,
    0x26, 0x27, 0x28, 0x2A, 0x2D, 0x2E, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0x30, 0x31, 0x32, 0x33,
    0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A,
    0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x90, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0xBA, 0xBB, 0xBC,
    0xBD, 0xBE, 0xBF, 0xC0, 0xDB, 0xDC, 0xDD, 0xDE, 0xE2, 0xB0, 0xB1, 0xB2, 0xB3,
};

struct KeyboardState {
  std::array<uint8_t, 256> current{};    // 1 while the virtual key is down this frame
  std::array<uint8_t, 256> previous{};   // last frame's current
  std::array<int32_t, 256> durations{};  // ms each key has been held
  std::array<KeyStopwatch, 256> stopwatches{};
  Array<uint8_t> downKeys;  // AnyKeyTable codes down now or last frame
  bool anyKeyClicked = false;
  bool anyKeyPressed = false;
  bool anyKeyReleased = false;
};

// One contact as the window thread received it.
struct TouchPoint {
  Point client{};
  Point screen{};
  int32_t id = 0;
};

// One contact of this frame, with where it was last frame when it was down then too.
struct TouchInfo {
  Point client{};
  Point screen{};
  Optional<Point> previousClient;
  Optional<Point> previousScreen;
  int32_t id = 0;
};

struct MouseState {
  Mat3x2 transform{};
  Mat3x2 inverse{};
  Point client{};  // raw pointer position in client pixels
  Point screen{};
  Point previousClient{};
  Point previousScreen{};
  Point intermediateClient{};  // between the previous and the current position
  Point pos{};                 // client position through the inverse, truncated
  Vec2 posF{};
  Point previousPos{};
  Vec2 previousPosF{};
  Point intermediatePos{};
  Vec2 intermediatePosF{};
  int32_t wheel = 0;  // steps this frame, positive toward the user
  int32_t wheelH = 0;
  std::atomic<bool> touching = false;
  int32_t primaryTouchId = 0;
  Array<TouchPoint> touchPoints;  // of the last touch message, under `lock`
  Array<TouchInfo> touches;       // of this frame
  std::mutex lock;                // the touch points, the touching flag, the primary id
  std::array<double, 3> rayOrigin{0, 4, -16};
  std::array<double, 3> rayDirection{0, 0, 1};
  bool inClientArea = false;
  bool touchAvailable = false;
};

// A joystick's position record: buttons (bit n = button n), axes on the caps' ranges, and the
// point-of-view angle in hundredths of a degree (65535 centred).
struct JoyInfo {
  uint32_t size = 52;
  uint32_t flags = 0;
  uint32_t xpos = 0, ypos = 0, zpos = 0, rpos = 0, upos = 0, vpos = 0;
  uint32_t buttons = 0;
  uint32_t buttonNumber = 0;
  uint32_t pov = 0;
};

// Capability bits of JoyCaps::caps.
enum : uint32_t {
  kJoyCapsHasZ = 0x01,
  kJoyCapsHasR = 0x02,
  kJoyCapsHasU = 0x04,
  kJoyCapsHasV = 0x08,
  kJoyCapsHasPov = 0x10,
};

struct JoyCaps {
  String productName;
  uint32_t xMin = 0, xMax = 0, yMin = 0, yMax = 0, zMin = 0, zMax = 0;
  uint32_t rMin = 0, rMax = 0, uMin = 0, uMax = 0, vMin = 0, vMax = 0;
  uint32_t numButtons = 0;
  uint32_t numAxes = 0;
  uint32_t caps = 0;
};

struct JoystickState {
  JoyInfo info;
  std::array<int32_t, 16> buttonDurations{};  // ms
  std::array<KeyStopwatch, 16> buttonStopwatches{};
  JoyCaps caps;
  std::array<double, 6> axes{};              // X, Y, Z, R, U, V on -1..1
  std::array<bool, 4> previousDirections{};  // up, right, down, left of the hat, last frame
  std::array<bool, 4> directions{};
  std::array<int32_t, 4> directionDurations{};
  std::array<KeyStopwatch, 4> directionStopwatches{};
  uint32_t previousButtons = 0;
  bool connected = false;
};

// kind 0: none; 1: each axis apart; any other: circular.
struct DeadZone {
  double inner = 0;
  double outer = 1;
  int32_t kind = 0;
};

// A pad's raw state: the button word (os::PadButton bits), trigger bytes and sticks.
struct XInputRawState {
  uint32_t packetNumber = 0;
  uint16_t buttons = 0;
  uint8_t leftTrigger = 0;
  uint8_t rightTrigger = 0;
  int16_t thumbLX = 0, thumbLY = 0, thumbRX = 0, thumbRY = 0;
};

struct XInputPad {
  XInputRawState state;
  std::array<int32_t, 16> buttonDurations{};  // ms, bits 0..15 of the button word
  std::array<KeyStopwatch, 16> buttonStopwatches{};
  double leftTrigger = 0, rightTrigger = 0;  // 0..1 after the dead zone
  double leftStickX = 0, leftStickY = 0, rightStickX = 0, rightStickY = 0;  // -1..1
  // 0 left trigger, 1 right trigger, 2 left stick, 3 right stick.
  std::array<DeadZone, 4> deadZones{};
  uint32_t previousButtons = 0;
  bool connected = false;
};

struct XInputState {
  std::array<XInputPad, 4> pads{};
  bool available = false;  // pads can be used (none may be connected)
};

// The pen tablet: pressure on 0..1, azimuth and altitude in tenths of a degree (on 0..3599 and
// 0..900, the ranges when the tablet reports tilt), from the last frame's event of the tablet
// and 0 in a frame without one. Zero while there is no tablet.
struct PenTabletState {
  int32_t pressureLevels = 0;
  double azimuthRange = 0;
  double altitudeRange = 0;
  double pressure = 0;  // 0..1
  int32_t azimuth = 0;
  int32_t altitude = 0;
  bool loaded = false;
  bool pressureSupported = false;
  bool ready = false;
};

class IQuillonInput : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Input;

  // Window thread, at start-up; the result is not checked.
  virtual bool init() = 0;
  // Once per frame.
  virtual void update() = 0;
  virtual const MouseState& getMouse() const = 0;
  virtual const KeyboardState& getKeyboard() const = 0;
  virtual void setMouseTransform(const Mat3x2& transform) = 0;
  virtual void updateMouseRay() = 0;
  // Window thread: -1 or +1 steps; any other value does nothing.
  virtual void addWheel(int32_t step) = 0;
  virtual void addWheelH(int32_t step) = 0;
  // Window thread: every contact of one touch message.
  virtual void onTouch(const os::TouchRecord* records, size_t count) = 0;
  virtual void onDeviceChange() = 0;
  // Window thread: one UTF-16 unit of typed text.
  virtual void onChar(char16_t unit) = 0;
  // The text typed during the last frame.
  virtual String getText() const = 0;
  virtual const Array<JoystickState>& getJoysticks() const = 0;
  virtual const XInputState& getXInput() const = 0;
  virtual const PenTabletState& getPenTablet() const = 0;
  // Motor speeds for pad `user` 0..3 (others are ignored), kept until changed.
  virtual void setXInputVibration(uint32_t user, uint16_t left, uint16_t right) = 0;
  // The dead zone `index` 0..3 of pad `user` 0..3 (others are ignored).
  virtual void setXInputDeadZone(uint32_t user, uint32_t index, const DeadZone& zone) = 0;
};

}  // namespace qil
