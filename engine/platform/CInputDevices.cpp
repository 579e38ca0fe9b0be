// The input component's optional devices: joysticks in 16 slots and four pads from the OS
// layer's device input, with their held times, axes, dead zones and connection lines; the pen
// tablet from the OS layer's pen tablet, its pressure and tilt scaled into the pen record.
#include <algorithm>
#include <cmath>

#include "base/Logger.hpp"
#include "platform/CInput.hpp"

namespace qil {

namespace input_rules {

double NormalizeAxis(double pos, double min, double max, bool present) {
  if (!present || max == min) return 0;
  // The distance from the middle, doubled, over the span. On -32768..32767 the middle is -0.5, so
  // a stick at 0 gives 1/65535 rather than exactly 0.
  return (pos - (min + max) * 0.5) * 2 / (max - min);
}

double ApplyDeadZone(double v, const DeadZone& zone) {
  if (zone.kind == 0) return v;
  // The inner radius is subtracted before scaling, so the output rises from 0 at the zone's edge
  // without a jump: with inner 0.2 and outer 1.0, 0.6 gives 0.4 / 0.8 = 0.5, and 0.2 itself gives
  // 0.
  if (v < -zone.inner) {
    v += zone.inner;
  } else if (v > zone.inner) {
    v -= zone.inner;
  } else {
    return 0;
  }
  return std::clamp(v / (zone.outer - zone.inner), -1.0, 1.0);
}

void ApplyDeadZone2D(double& x, double& y, const DeadZone& zone) {
  if (zone.kind == 0) return;
  // Kind 1 treats the axes separately, so a small y is cut to 0 even while x is far out. Other
  // nonzero kinds scale both axes by one factor, which keeps the stick's direction until the
  // clamp.
  if (zone.kind == 1) {
    x = ApplyDeadZone(x, zone);
    y = ApplyDeadZone(y, zone);
    return;
  }
  const double m = x * x + y * y;
  const double r = ApplyDeadZone(m, zone);
  // The test on r also keeps a centred stick from dividing by m = 0. With x = 0.6, y = 0, inner
  // 0.2 and outer 1.0, m is 0.36, r is 0.2 and x becomes about 0.334.
  const double scale = r > 0 ? r / m * 1.001 : 0;
  x = std::clamp(x * scale, -1.0, 1.0);
  y = std::clamp(y * scale, -1.0, 1.0);
}

std::array<bool, 4> HatDirections(uint32_t a) {
  // Neighbouring ranges overlap, so diagonals set two directions: 4500 gives up and right, while
  // 9000 gives right alone. Values above 36000 set none.
  return {a <= 36000 && !(a >= 9000 && a <= 27000), a >= 1 && a <= 17999, a >= 9001 && a <= 26999,
          a >= 18001 && a <= 35999};
}

void StepStopwatch(bool was, bool is, uint32_t now, KeyStopwatch& s, int32_t& duration) {
  if (!was && is) {
    // A watch that is already running keeps its start; only a stopped one begins at now.
    if (s.stopped) {
      s.start = now;
      s.active = true;
      s.stopped = false;
    }
    duration = 0;
  } else if (was && is) {
    if (!s.active) {
      duration = 0;
    } else if (s.stopped) {
      duration = int32_t(s.accumulated);
    } else {
      duration = int32_t(now - s.start + s.accumulated);
    }
  } else if (was && !is) {
    // The duration keeps its last held value after the release, until the next press sets it to 0.
    s = KeyStopwatch{};
  }
}

int32_t PenPressureLevels(const os::PenAxis& pressure) {
  const double span = pressure.max - pressure.min;
  // An empty, negative, NaN or too large span gives 0, which also keeps the cast within int32.
  return span > 0 && span < 2147483647.0 ? static_cast<int32_t>(std::lround(span)) : 0;
}

PenReading ReadPen(const os::PenDevice& device, const os::PenValues& values) {
  PenReading reading;
  const double span = device.pressure.max - device.pressure.min;
  if (device.pressure.present && span > 0) {
    // Measured from the axis minimum: on 0..1023 a raw 512 gives about 0.5. The clamp holds
    // readings outside the announced range to 0..1.
    reading.pressure = std::clamp((values.pressure - device.pressure.min) / span, 0.0, 1.0);
  }
  if (!device.tiltX.present || !device.tiltY.present) return reading;
  // The pen's direction from its tip, x to the right, y toward the user, z up from the surface:
  // the tilts are its angles from the vertical in the x-z and y-z planes.
  constexpr double kRadians = 3.14159265358979323846 / 180;
  const double tx = std::clamp(values.tiltX, -90.0, 90.0) * kRadians;
  const double ty = std::clamp(values.tiltY, -90.0, 90.0) * kRadians;
  // These products make x / z the tangent of tiltX and y / z that of tiltY. A tilt of 30 and 0
  // gives x = 0.5, y = 0 and z = 0.866, hence an altitude of 600 and an azimuth of 900.
  const double x = std::sin(tx) * std::cos(ty);
  const double y = std::cos(tx) * std::sin(ty);
  const double z = std::cos(tx) * std::cos(ty);
  const double flat = std::hypot(x, y);
  reading.altitude = static_cast<int32_t>(std::lround(std::atan2(z, flat) / kRadians * 10));
  // A nearly upright pen has no meaningful direction, and rounding noise would make the azimuth
  // jump about.
  if (flat > 1e-9) {
    // Clockwise from the top edge, the direction away from the user.
    double azimuth = std::atan2(x, -y) / kRadians;
    if (azimuth < 0) azimuth += 360;
    // Rounding can reach the full circle: 359.97 degrees gives 3600, which the remainder turns
    // into 0.
    reading.azimuth = static_cast<int32_t>(std::lround(azimuth * 10)) % 3600;
  }
  return reading;
}

}  // namespace input_rules

using namespace input_rules;

namespace {

// Tenths of a degree: the azimuth's full circle and the altitude of an upright pen.
constexpr double kAzimuthRange = 3600;
constexpr double kAltitudeRange = 900;

// A joystick's position and capabilities as the device reading gives them, in joyGetPosEx's
// and joyGetDevCaps' terms (axes on 0..65535).
void TakeReading(JoystickState& j, const os::JoystickReading& reading) {
  j.info.xpos = reading.axes[0];
  j.info.ypos = reading.axes[1];
  j.info.zpos = reading.axes[2];
  j.info.rpos = reading.axes[3];
  j.info.upos = reading.axes[4];
  j.info.vpos = reading.axes[5];
  j.info.buttons = reading.buttons;
  // The number of buttons held down now, unlike numButtons below, which comes from the device.
  j.info.buttonNumber = uint32_t(std::popcount(reading.buttons));
  j.info.pov = reading.pov;
  j.caps.productName = FromUTF8(reading.name);
  j.caps.numButtons = reading.numButtons;
  j.caps.numAxes = reading.numAxes;
  j.caps.xMax = j.caps.yMax = j.caps.zMax = j.caps.rMax = j.caps.uMax = j.caps.vMax = 65535;
  // The flags are only ever added, so the caller must reset caps first, as updateJoysticks() does.
  // Three axes set Z alone; x and y have no flag and count as present.
  if (reading.numAxes > 2) j.caps.caps |= kJoyCapsHasZ;
  if (reading.numAxes > 3) j.caps.caps |= kJoyCapsHasR;
  if (reading.numAxes > 4) j.caps.caps |= kJoyCapsHasU;
  if (reading.numAxes > 5) j.caps.caps |= kJoyCapsHasV;
  if (reading.hasHat) j.caps.caps |= kJoyCapsHasPov;
}

// From a connected joystick's new position: its axes on -1..1, and its buttons' and hat
// directions' durations at `now`.
void StepJoystick(JoystickState& j, uint32_t now) {
  const JoyCaps& c = j.caps;
  j.axes[0] = NormalizeAxis(j.info.xpos, c.xMin, c.xMax);
  j.axes[1] = NormalizeAxis(j.info.ypos, c.yMin, c.yMax);
  j.axes[2] = NormalizeAxis(j.info.zpos, c.zMin, c.zMax, c.caps & kJoyCapsHasZ);
  j.axes[3] = NormalizeAxis(j.info.rpos, c.rMin, c.rMax, c.caps & kJoyCapsHasR);
  j.axes[4] = NormalizeAxis(j.info.upos, c.uMin, c.uMax, c.caps & kJoyCapsHasU);
  j.axes[5] = NormalizeAxis(j.info.vpos, c.vMin, c.vMax, c.caps & kJoyCapsHasV);
  for (uint32_t b = 0; b < 16; ++b) {
    // The shift binds tighter than the mask, so this tests bit b. Only the lowest 16 buttons get
    // held times.
    StepStopwatch(j.previousButtons >> b & 1, j.info.buttons >> b & 1, now, j.buttonStopwatches[b],
                  j.buttonDurations[b]);
  }
  j.directions = (c.caps & kJoyCapsHasPov) ? HatDirections(j.info.pov) : std::array<bool, 4>{};
  for (size_t d = 0; d < 4; ++d) {
    StepStopwatch(j.previousDirections[d], j.directions[d], now, j.directionStopwatches[d],
                  j.directionDurations[d]);
  }
}

}  // namespace

void CInput::loadWintab() {
  if (pen_.loaded) return;
  // A tablet given to the constructor is kept; otherwise the process's own is used.
  if (!tablet_) tablet_ = &os::PenTablet();
  pen_.loaded = tablet_->open(window_, &penDevice_);
}

void CInput::initPenTablet() {
  loadWintab();
  if (!pen_.loaded) {
    Logger::WriteMessage(LogLevel::Info, msg::Pentablet1);
    return;
  }
  // The tablet is the device that reports pressure.
  pen_.pressureSupported = true;
  pen_.pressureLevels = PenPressureLevels(penDevice_.pressure);
  if (penDevice_.tiltX.present && penDevice_.tiltY.present) {
    pen_.azimuthRange = kAzimuthRange;
    pen_.altitudeRange = kAltitudeRange;
  } else {
    Logger::WriteMessage(LogLevel::Info, msg::Pentablet4);
  }
  Logger::WriteMessage(LogLevel::Info, msg::Pentablet5);
  // The levels are a span, so the message adds one: 0..1023 reports 1024. The sum is 64-bit so
  // that the largest span cannot overflow.
  Logger::WriteMessage(LogLevel::Info, msg::Pentablet6, pen_.pressureLevels + int64_t{1});
  pen_.ready = true;
}

void CInput::updatePenTablet(bool deviceChanged) {
  if (deviceChanged && pen_.loaded && !pen_.ready) initPenTablet();
  if (!pen_.ready) return;
  os::PenValues values;
  // Without a reading the pen goes to zero instead of keeping stale pressure; ready stays set, so
  // the next frame polls again.
  if (!tablet_->poll(&values)) {
    pen_.pressure = 0;
    pen_.azimuth = 0;
    pen_.altitude = 0;
    return;
  }
  const PenReading reading = ReadPen(penDevice_, values);
  pen_.pressure = reading.pressure;
  pen_.azimuth = reading.azimuth;
  pen_.altitude = reading.altitude;
}

void CInput::initJoysticks() {
  if (!devices_) devices_ = &os::DeviceInput();
  const uint32_t slots = devices_->joystickSlots();
  if (slots == 0) {
    Logger::Write(LogLevel::Info, Logger::MessageText(msg::Gamepad1));
    return;
  }
  Logger::WriteMessage(LogLevel::Info, msg::Gamepad2, slots);
  // The slot count is fixed here. The forced update that follows finds joysticks already plugged
  // in, since empty slots are read only on a device change.
  joysticks_.assign(slots, JoystickState{});
  updateJoysticks(true);
}

void CInput::updateJoysticks(bool deviceChanged) {
  if (joysticks_.empty()) return;
  devices_->update();
  if (deviceChanged) devices_->rescan();
  const uint32_t now = clock_();
  for (uint32_t i = 0; i < joysticks_.size(); ++i) {
    JoystickState& j = joysticks_[i];
    j.previousDirections = j.directions;
    // Must be saved before info is reset on the next line, or presses and releases could not be
    // told apart.
    j.previousButtons = j.info.buttons;
    j.info = JoyInfo{};
    j.caps = JoyCaps{};
    os::JoystickReading reading;
    if ((j.connected || deviceChanged) && devices_->readJoystick(i, reading)) {
      TakeReading(j, reading);
      if (!j.connected) {
        Logger::WriteMessage(LogLevel::Info, msg::Gamepad3, i, j.caps.productName,
                             j.caps.numButtons);
        j.connected = true;
      }
      StepJoystick(j, now);
    } else if (j.connected) {
      Logger::WriteMessage(LogLevel::Info, msg::Gamepad4, i);
      j.buttonStopwatches.fill(KeyStopwatch{});
      j.directionStopwatches.fill(KeyStopwatch{});
      // The previous directions and buttons were saved above, so this frame reads as a release of
      // whatever was held. The stopwatches are cleared by hand because StepJoystick() does not run
      // for a lost device.
      j.directions = {};
      j.connected = false;
    }
  }
}

void CInput::initXInput() {
  if (!devices_) devices_ = &os::DeviceInput();
  if (!devices_->padsAvailable()) {
    Logger::Write(LogLevel::Info, Logger::MessageText(msg::XInput1));
    return;
  }
  xinput_.available = true;
  Logger::Write(LogLevel::Info, Logger::MessageText(msg::XInput4));
  // Passing true makes the first pass look at all four pads, none of which is marked connected
  // yet.
  updateXInput(true);
}

void CInput::updateXInput(bool deviceChanged) {
  if (!xinput_.available) return;
  // Pads and joysticks share one device source. With joystick slots present, updateJoysticks() has
  // already updated and rescanned it this frame, so it must run first.
  if (joysticks_.empty()) {
    devices_->update();
    if (deviceChanged) devices_->rescan();
  }
  const uint32_t now = clock_();
  for (uint32_t u = 0; u < 4; ++u) {
    XInputPad& pad = xinput_.pads[u];
    if (!pad.connected && !deviceChanged) continue;
    pad.previousButtons = pad.state.buttons;
    os::PadReading reading;
    if (!devices_->readPad(u, reading)) {
      if (pad.connected) {
        Logger::WriteMessage(LogLevel::Info, msg::XInput7, u);
        pad.connected = false;
      }
      // A held time does not carry over to a pad that is plugged in again later.
      pad.buttonStopwatches.fill(KeyStopwatch{});
      pad.state = XInputRawState{};
      continue;
    }
    if (!pad.connected) {
      Logger::WriteMessage(LogLevel::Info, msg::XInput6, u);
      pad.connected = true;
    }
    pad.state =
        XInputRawState{reading.packet,  reading.buttons, reading.leftTrigger, reading.rightTrigger,
                       reading.thumbLX, reading.thumbLY, reading.thumbRX,     reading.thumbRY};
    for (uint32_t b = 0; b < 16; ++b) {
      StepStopwatch(pad.previousButtons >> b & 1, pad.state.buttons >> b & 1, now,
                    pad.buttonStopwatches[b], pad.buttonDurations[b]);
    }
    // Dead zones 0 and 1 belong to the left and right trigger, 2 and 3 to the left and right
    // stick. A raw trigger value of 255 becomes 1.0 before the zone applies.
    pad.leftTrigger = ApplyDeadZone(pad.state.leftTrigger / 255.0, pad.deadZones[0]);
    pad.rightTrigger = ApplyDeadZone(pad.state.rightTrigger / 255.0, pad.deadZones[1]);
    pad.leftStickX = NormalizeAxis(pad.state.thumbLX, -32768, 32767);
    pad.leftStickY = NormalizeAxis(pad.state.thumbLY, -32768, 32767);
    ApplyDeadZone2D(pad.leftStickX, pad.leftStickY, pad.deadZones[2]);
    pad.rightStickX = NormalizeAxis(pad.state.thumbRX, -32768, 32767);
    pad.rightStickY = NormalizeAxis(pad.state.thumbRY, -32768, 32767);
    ApplyDeadZone2D(pad.rightStickX, pad.rightStickY, pad.deadZones[3]);
  }
}

void CInput::setXInputVibration(uint32_t user, uint16_t left, uint16_t right) {
  // Users beyond the four pads are ignored rather than written out of range.
  if (!xinput_.available || user > 3) return;
  devices_->setRumble(user, left, right);
}

void CInput::setXInputDeadZone(uint32_t user, uint32_t index, const DeadZone& zone) {
  // Takes effect at the pad's next update. The zone belongs to the slot and survives a disconnect.
  if (user > 3 || index > 3) return;
  xinput_.pads[user].deadZones[index] = zone;
}

}  // namespace qil
