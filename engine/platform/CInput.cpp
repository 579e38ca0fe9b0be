// The input component: per-frame keyboard and mouse sampling, the mouse transform, touch.
#include "platform/CInput.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "base/Logger.hpp"
#include "base/QuillonEngine.hpp"
#include "platform/IQuillonWindow.hpp"
#include "text/Time.hpp"

namespace qil {

namespace input_rules {

Optional<Mat3x2> Inverse(const Mat3x2& m) {
  // A singular matrix divides by zero here. The infinity or NaN spreads into the entries, and the
  // finiteness check below turns it into an empty result, so the determinant needs no test of its
  // own.
  const float d = 1.0f / (m.m11 * m.m22 - m.m12 * m.m21);
  Mat3x2 i;
  i.m11 = m.m22 * d;
  i.m12 = -m.m12 * d;
  i.m21 = -m.m21 * d;
  i.m22 = m.m11 * d;
  // Undoes the translation too: a scale of 2 with offset (10, 20) gives d = 0.25, a scale of 0.5
  // and an offset of (-5, -10), so x = 16 maps back to 3.
  i.m31 = (m.m21 * m.m32 - m.m31 * m.m22) * d;
  i.m32 = (m.m31 * m.m12 - m.m11 * m.m32) * d;
  for (float e : {i.m11, i.m12, i.m21, i.m22, i.m31, i.m32}) {
    if (!std::isfinite(e)) return {};
  }
  return i;
}

Vec2 Apply(const Mat3x2& m, const Point& p) {
  const float x = static_cast<float>(p.x);
  const float y = static_cast<float>(p.y);
  const float tx = x * m.m11 + y * m.m21 + m.m31;
  const float ty = x * m.m12 + y * m.m22 + m.m32;
  return Vec2{tx, ty};
}

namespace {
// The range tests come before the cast because casting a double outside int32 is undefined. Both
// limits are exact as doubles: 3e9 gives 2147483647, and -2.7 gives -2.
int32_t TruncateOne(double v) {
  if (!std::isfinite(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
    return std::numeric_limits<int32_t>::min();
  }
  if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(v);
}
}  // namespace

Point Truncate(const Vec2& v) {
  return Point{TruncateOne(v.x), TruncateOne(v.y)};
}

}  // namespace input_rules

namespace {

using namespace input_rules;

constexpr uint8_t kMouseButtons[] = {0x01, 0x02, 0x04, 0x05, 0x06};
constexpr uint8_t kVkLButton = 0x01;

// Looked up on each call and may be null: callers then fall back to screen coordinates, no focus
// and an empty client size.
IQuillonWindow* Window() {
  return QuillonEngine::Find<IQuillonWindow>();
}

Point Midpoint(const Point& a, const Point& b) {
  return Point{(a.x + b.x) / 2, (a.y + b.y) / 2};
}

// A frame's key state with no key down.
constexpr std::array<uint8_t, 256> kNoKeyDown{};

}  // namespace

CInput::CInput() : CInput(os::WindowSystem(), &Time::Milliseconds) {}

// devices_ and tablet_ stay null here; the init steps fill them with the process's own.
CInput::CInput(os::IWindowSystem& system, Clock clock)
    : system_(system), clock_(std::move(clock)) {}

CInput::CInput(os::IWindowSystem& system, Clock clock, os::IDeviceInput& devices)
    : system_(system), clock_(std::move(clock)), devices_(&devices) {}

CInput::CInput(os::IWindowSystem& system, Clock clock, os::IDeviceInput& devices,
               os::IPenTablet& tablet)
    : system_(system), clock_(std::move(clock)), devices_(&devices), tablet_(&tablet) {}

CInput::~CInput() {
  // loadWintab() sets tablet_ before it can set loaded, so the pointer is valid here.
  if (pen_.loaded) tablet_->close();
}

Point CInput::screenToClient(const Point& screen) const {
  if (IQuillonWindow* window = Window()) return window->screenToClient(screen);
  return screen;
}

bool CInput::init() {
  // Must come before initPenTablet(), which hands window_ to the tablet's open().
  if (IQuillonWindow* window = Window()) window_ = window->getHandle();
  const os::WindowSnapshot snapshot = system_.snapshot();
  // Current and previous start out equal, so the starting position does not read as a movement.
  mouse_.screen = mouse_.previousScreen = Point{snapshot.cursorX, snapshot.cursorY};
  mouse_.client = mouse_.previousClient = screenToClient(mouse_.screen);
  mouse_.rayOrigin = {0, 4, -16};
  mouse_.rayDirection = {0, 0, 1};
  initPenTablet();
  initJoysticks();
  initXInput();
  if (system_.touchDeviceCount() > 0) {
    Logger::Write(LogLevel::Info, Logger::MessageText(msg::Input2));
    mouse_.touchAvailable = true;
  } else {
    Logger::Write(LogLevel::Info, Logger::MessageText(msg::Input3));
  }
  return true;
}

void CInput::update() {
  // The key state comes from the window thread's messages; there is no thread input to
  // attach, so the first frame only marks the step done.
  attached_ = true;
  // Taking and clearing the count in one step folds several notices into one rescan and leaves a
  // notice that arrives later for the next frame.
  const bool deviceChanged = deviceChangeCount_.exchange(0) != 0;
  updateKeyboard();
  {
    std::lock_guard lock(textLock_);
    // getText() then returns exactly the units typed between the last two updates. The clear()
    // below guarantees an empty buffer whatever the move left behind.
    frameText_ = std::move(typed_);
    typed_.clear();
  }
  updateMouse();
  // A touch counts as the left button held. This has to follow updateKeyboard(), which rebuilds
  // the current state from zero.
  if (mouse_.touching) keyboard_.current[kVkLButton] = 1;
  if (!mouse_.inClientArea) {
    for (uint8_t button : kMouseButtons) {
      // Only a fresh press is dropped, so a drag begun inside stays down when the pointer leaves.
      // A button pressed outside and held is dropped each frame, then reads as a new press once
      // the pointer enters.
      if (keyboard_.current[button] == 1 && keyboard_.previous[button] == 0) {
        keyboard_.current[button] = 0;
      }
    }
  }
  updatePenTablet(deviceChanged);
  updateJoysticks(deviceChanged);
  updateXInput(deviceChanged);
}

void CInput::updateKeyboard() {
  KeyboardState& k = keyboard_;
  k.previous = k.current;
  k.current.fill(0);
  IQuillonWindow* window = Window();
  const bool focused = window && window->getState().focused;
  // Taken every frame, so a press latched while unfocused does not surface later.
  uint8_t keys[256] = {};
  system_.keyboardState(keys);
  // Bit 7 or bit 0 is enough: 0x80 and 0x01 both read as down. Without focus the current state
  // stays zero, so keys held until then read as released.
  if (focused) {
    // A key that went down since the last frame reads down in this one, even when it is
    // already up again: a tap shorter than a frame is not lost.
    for (size_t i = 0; i < 256; ++i) k.current[i] = ((keys[i] >> 7) | keys[i]) & 1;
  }
  // Cleared before the early return below, or the last frame's keys and flags would linger.
  k.downKeys.clear();
  k.anyKeyClicked = k.anyKeyPressed = k.anyKeyReleased = false;
  // With no key down in either frame no stopwatch or flag changes: most frames end here.
  if (k.previous == kNoKeyDown && k.current == kNoKeyDown) return;
  if (focused) {
    const uint32_t now = clock_();
    for (size_t i = 0; i < 256; ++i) {
      KeyStopwatch& s = k.stopwatches[i];
      const bool was = k.previous[i] == 1;
      const bool is = k.current[i] == 1;
      if (!was && is) {
        if (s.stopped) {
          s.start = now;
          s.active = true;
          s.stopped = false;
        }
        k.durations[i] = 0;
      } else if (was && is) {
        if (!s.active) {
          k.durations[i] = 0;
        } else if (s.stopped) {
          k.durations[i] = static_cast<int32_t>(s.accumulated);
        } else {
          // Unsigned subtraction survives the clock's wrap: a start of 4294967290 and a now of 10
          // give 16 ms.
          k.durations[i] = static_cast<int32_t>(now - s.start + s.accumulated);
        }
      } else if (was && !is) {
        // The duration is left alone, so the frame of the release still shows how long the key was
        // held.
        s.accumulated = 0;
        s.active = false;
        s.stopped = true;
      }
    }
  }
  for (uint8_t code : AnyKeyTable) {
    const bool was = k.previous[code] == 1;
    const bool is = k.current[code] == 1;
    // A key released in this frame is listed as well, not just those down now.
    if (was || is) k.downKeys.push_back(code);
    k.anyKeyClicked = k.anyKeyClicked || (!was && is);
    k.anyKeyPressed = k.anyKeyPressed || is;
    k.anyKeyReleased = k.anyKeyReleased || (was && !is);
  }
}

void CInput::updateMouse() {
  MouseState& m = mouse_;
  m.wheel = wheelDelta_.exchange(0);
  m.wheelH = wheelHDelta_.exchange(0);
  m.previousClient = m.client;
  m.previousScreen = m.screen;
  // The last frame's touches are kept aside so each point can find its previous position by id; a
  // new id finds none and keeps the default.
  Array<TouchInfo> lastTouches = std::move(m.touches);
  m.touches.clear();
  if (m.touching) {
    std::lock_guard lock(m.lock);
    for (const TouchPoint& point : m.touchPoints) {
      // The primary touch drives the mouse position in place of the system pointer.
      if (m.touching && point.id == m.primaryTouchId) {
        m.client = point.client;
        m.screen = point.screen;
      }
      TouchInfo info;
      info.client = point.client;
      info.screen = point.screen;
      info.id = point.id;
      for (const TouchInfo& last : lastTouches) {
        if (last.id == point.id) {
          info.previousClient = last.client;
          info.previousScreen = last.screen;
          break;
        }
      }
      m.touches.push_back(info);
    }
    m.intermediateClient = Midpoint(m.client, m.previousClient);
  } else {
    const os::WindowSnapshot snapshot = system_.snapshot();
    m.screen = Point{snapshot.cursorX, snapshot.cursorY};
    m.client = screenToClient(m.screen);
    // The window system keeps no history of pointer points: the midpoint stands in.
    m.intermediateClient = Midpoint(m.client, m.previousClient);
  }
  updateTransformed();
  const IQuillonWindow* window = Window();
  const Point size = window ? window->getState().clientSize : Point{};
  m.inClientArea = Rect{0, 0, size.x, size.y}.contains(m.client);
}

void CInput::updateTransformed() {
  MouseState& m = mouse_;
  // The previous position goes through the current inverse as well, so a change of transform alone
  // does not look like mouse movement.
  m.posF = Apply(m.inverse, m.client);
  m.pos = Truncate(m.posF);
  m.previousPosF = Apply(m.inverse, m.previousClient);
  m.previousPos = Truncate(m.previousPosF);
  m.intermediatePosF = Apply(m.inverse, m.intermediateClient);
  m.intermediatePos = Truncate(m.intermediatePosF);
}

void CInput::setMouseTransform(const Mat3x2& transform) {
  if (transform == mouse_.transform) return;
  // Stored even when it has no inverse, so the same transform set again returns early.
  mouse_.transform = transform;
  // A transform without an inverse keeps the last inverse, so positions stay finite.
  if (const Optional<Mat3x2> inverse = Inverse(transform)) mouse_.inverse = inverse.value();
  updateTransformed();
}

void CInput::addWheel(int32_t step) {
  // Other step sizes are ignored. Steps add up until updateMouse() takes them: three of 1 and one
  // of -1 give 2.
  if (step == 1 || step == -1) wheelDelta_.fetch_add(step);
}

void CInput::addWheelH(int32_t step) {
  if (step == 1 || step == -1) wheelHDelta_.fetch_add(step);
}

void CInput::onChar(char16_t unit) {
  std::lock_guard lock(textLock_);
  typed_.append(unit);
}

void CInput::onTouch(const os::TouchRecord* records, size_t count) {
  MouseState& m = mouse_;
  std::lock_guard lock(m.lock);
  // Each call replaces the whole list, and records marked up are stored too.
  m.touchPoints.clear();
  for (size_t i = 0; i < count; ++i) {
    if (!m.touching && !records[i].up) {
      m.primaryTouchId = records[i].id;
      m.touching = true;
      break;
    }
    if (records[0].up) m.touching = false;
  }
  for (size_t i = 0; i < count; ++i) {
    TouchPoint point;
    // Integer division drops the hundredths: 12345 becomes 123.
    point.screen = Point{records[i].x / 100, records[i].y / 100};
    point.client = screenToClient(point.screen);
    point.id = records[i].id;
    m.touchPoints.push_back(point);
  }
}

}  // namespace qil
