// Joysticks and game pads in the shape the input component reads them: 16 joystick slots with
// buttons, six axes on 0..65535 and a point-of-view hat in hundredths of a degree, and four pad
// users with a button word, trigger bytes, signed stick values and vibration. Main thread (the
// input component's update); devices are assigned to slots as they connect.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qil::os {

inline constexpr uint32_t kJoystickSlots = 16;
inline constexpr uint32_t kPadUsers = 4;
inline constexpr uint32_t kHatCentred = 65535;

struct JoystickReading {
  uint32_t buttons = 0;  // bit n: button n is down
  uint32_t numButtons = 0;
  uint32_t numAxes = 0;
  std::array<uint32_t, 6> axes{};  // X, Y, Z, R, U, V on 0..65535
  bool hasHat = false;
  uint32_t pov = kHatCentred;  // 0 up, 9000 right, ...; centred 65535
  std::string name;            // UTF-8
};

// Pad button bits, as the pad's button word holds them.
enum PadButton : uint16_t {
  kPadUp = 0x0001,
  kPadDown = 0x0002,
  kPadLeft = 0x0004,
  kPadRight = 0x0008,
  kPadStart = 0x0010,
  kPadBack = 0x0020,
  kPadLeftThumb = 0x0040,
  kPadRightThumb = 0x0080,
  kPadLeftShoulder = 0x0100,
  kPadRightShoulder = 0x0200,
  kPadA = 0x1000,
  kPadB = 0x2000,
  kPadX = 0x4000,
  kPadY = 0x8000,
};

struct PadReading {
  uint32_t packet = 0;  // changes when the state changes
  uint16_t buttons = 0;
  uint8_t leftTrigger = 0;
  uint8_t rightTrigger = 0;
  int16_t thumbLX = 0;
  int16_t thumbLY = 0;  // positive up
  int16_t thumbRX = 0;
  int16_t thumbRY = 0;
};

class IDeviceInput {
 public:
  virtual ~IDeviceInput() = default;
  // 0 when joysticks cannot be used at all.
  virtual uint32_t joystickSlots() = 0;
  // Pads can be used (there may be none connected).
  virtual bool padsAvailable() = 0;
  // Takes in what the devices did since the last frame.
  virtual void update() = 0;
  // Looks for devices that connected or disconnected; called after a device change.
  virtual void rescan() = 0;
  // False when no device is in the slot (or it has gone).
  virtual bool readJoystick(uint32_t slot, JoystickReading& out) = 0;
  virtual bool readPad(uint32_t user, PadReading& out) = 0;
  // Motor speeds 0..65535, kept until changed.
  virtual void setRumble(uint32_t user, uint16_t left, uint16_t right) = 0;
};

// The process's devices, through SDL's joystick and game controller subsystems.
IDeviceInput& DeviceInput();

// The pad's button word from the SDL controller's buttons, the byte of a trigger value
// 0..32767, and a stick's Y with up positive (SDL's Y grows downward).
uint8_t TriggerByte(int16_t value);
int16_t StickUp(int16_t sdlY);
// The hat's angle in hundredths of a degree from SDL's hat mask (centred 65535).
uint32_t HatAngle(uint8_t mask);

}  // namespace qil::os
