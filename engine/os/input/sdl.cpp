// Joysticks and game pads on SDL2: implements the 16 joystick slots and the four pad users,
// vibration (re-issued, since SDL limits a rumble's duration), hot-plugging through rescans.
// Leaves out force feedback other than the two rumble motors.
#include <SDL.h>  // SDL_Joystick*, SDL_GameController*

#include <algorithm>

#include "os/input/DeviceInput.hpp"

namespace qil::os {

// Turns SDL's joystick and controller state into the engine's readings. rescan() fills and empties
// the slots, update() refreshes SDL's state and keeps rumble running, and the read methods convert
// whatever that last refresh left, so a frame calls update() before reading. One physical device
// can hold a joystick slot and a pad user at once; each table has its own SDL handle, and the
// instance id tells rescan() which devices it already has.
uint8_t TriggerByte(int16_t value) {
  // The product is formed in 32 bits, where 32767 * 255 fits; division rounds down, so 16384 gives
  // 127 and only 32767 gives 255.
  return uint8_t(std::clamp<int32_t>(value, 0, 32767) * 255 / 32767);
}

int16_t StickUp(int16_t sdlY) {
  // Negating -32768 would give 32768, one more than int16_t holds, so that end is pinned to 32767.
  return sdlY == -32768 ? int16_t(32767) : int16_t(-sdlY);
}

uint32_t HatAngle(uint8_t mask) {
  switch (mask) {
    case SDL_HAT_UP:
      return 0;
    case SDL_HAT_RIGHTUP:
      return 4500;
    case SDL_HAT_RIGHT:
      return 9000;
    case SDL_HAT_RIGHTDOWN:
      return 13500;
    case SDL_HAT_DOWN:
      return 18000;
    case SDL_HAT_LEFTDOWN:
      return 22500;
    case SDL_HAT_LEFT:
      return 27000;
    case SDL_HAT_LEFTUP:
      return 31500;
    // Centred lands here, and so does a mask with opposite directions set, such as up with down.
    default:
      return kHatCentred;
  }
}

namespace {

constexpr Uint32 kRumbleMs = 0xFFFF;      // SDL's longest rumble
constexpr Uint32 kRumbleRenewMs = 30000;  // re-issued well before it runs out

class SdlDeviceInput final : public IDeviceInput {
 public:
  SdlDeviceInput() {
    joysticksOk_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    // SDL's controllers are built on its joysticks, so pads are tried only once joysticks work.
    padsOk_ = joysticksOk_ && SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
  }
  uint32_t joystickSlots() override { return joysticksOk_ ? kJoystickSlots : 0; }
  bool padsAvailable() override { return padsOk_; }

  void update() override {
    // With no device open there is nothing to read: one that connects is found by the window
    // thread's event pump, which reports the change, and rescan() opens it.
    if (!joysticksOk_ || !anyOpen()) return;
    SDL_JoystickUpdate();
    const Uint32 now = SDL_GetTicks();
    for (Pad& pad : pads_) {
      // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to
      // 0x00000100 is 512 ms. Pads with both motors at 0 need no renewal.
      if (pad.controller && (pad.left || pad.right) && now - pad.rumbleAt >= kRumbleRenewMs) {
        SDL_GameControllerRumble(pad.controller, pad.left, pad.right, kRumbleMs);
        pad.rumbleAt = now;
      }
    }
  }

  // Departed devices are closed before new ones are opened, so their slots can be reused in the
  // same pass. Devices still attached keep their slot or user number.
  void rescan() override {
    if (!joysticksOk_) return;
    SDL_JoystickUpdate();
    for (SDL_Joystick*& joystick : joysticks_) {
      if (joystick && !SDL_JoystickGetAttached(joystick)) {
        SDL_JoystickClose(joystick);
        joystick = nullptr;
      }
    }
    for (Pad& pad : pads_) {
      if (pad.controller && !SDL_GameControllerGetAttached(pad.controller)) {
        SDL_GameControllerClose(pad.controller);
        // Resetting the whole entry also drops the old rumble levels and packet count, so the next
        // controller here does not inherit them.
        pad = Pad{};
      }
    }
    const int count = SDL_NumJoysticks();
    for (int index = 0; index < count; ++index) {
      // The index is only a position in SDL's current list and can shift as devices come and go;
      // the instance id stays with the device while it is connected.
      const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
      const bool known = std::any_of(joysticks_.begin(), joysticks_.end(), [id](SDL_Joystick* j) {
        return j && SDL_JoystickInstanceID(j) == id;
      });
      if (!known) {
        auto free = std::find(joysticks_.begin(), joysticks_.end(), nullptr);
        // A failed open stores null, which leaves the slot free and the device unknown, so the
        // next rescan tries again. With all 16 slots taken, the device can still become a pad
        // below.
        if (free != joysticks_.end()) *free = SDL_JoystickOpen(index);
      }
      if (!padsOk_ || !SDL_IsGameController(index)) continue;
      const bool padKnown = std::any_of(pads_.begin(), pads_.end(),
                                        [id](const Pad& p) { return p.controller && p.id == id; });
      if (padKnown) continue;
      SDL_GameController* controller = SDL_GameControllerOpen(index);
      if (!controller) continue;
      int user = SDL_GameControllerGetPlayerIndex(controller);
      // SDL's player index is honoured when it is in range and free; otherwise the lowest free
      // user is taken. A controller asking for user 1 while 1 is occupied and 0 is empty becomes
      // user 0.
      if (user < 0 || user >= int(kPadUsers) || pads_[size_t(user)].controller) {
        user = -1;
        for (size_t u = 0; u < kPadUsers; ++u) {
          if (!pads_[u].controller) {
            user = int(u);
            break;
          }
        }
      }
      if (user < 0) {
        // All four users are taken. SDL counts opens per device, so this close leaves the handle
        // in joysticks_ valid.
        SDL_GameControllerClose(controller);
        continue;
      }
      Pad& pad = pads_[size_t(user)];
      pad = Pad{};
      pad.controller = controller;
      pad.id = id;
    }
  }

  bool readJoystick(uint32_t slot, JoystickReading& out) override {
    if (slot >= kJoystickSlots) return false;
    SDL_Joystick* j = joysticks_[slot];
    if (!j || !SDL_JoystickGetAttached(j)) return false;
    out = JoystickReading{};
    out.numButtons = uint32_t(std::max(0, SDL_JoystickNumButtons(j)));
    // The word has 32 bits, so a device with 40 buttons reports numButtons 40 but only buttons 0
    // to 31 in the mask.
    for (int b = 0; b < int(std::min<uint32_t>(out.numButtons, 32)); ++b) {
      if (SDL_JoystickGetButton(j, b)) out.buttons |= 1u << b;
    }
    out.numAxes = uint32_t(std::max(0, SDL_JoystickNumAxes(j)));
    for (int a = 0; a < int(std::min<uint32_t>(out.numAxes, 6)); ++a) {
      // Shifts SDL's signed range up: -32768 becomes 0, 0 becomes 32768 and 32767 becomes 65535.
      // Widening first keeps the sum from overflowing.
      out.axes[size_t(a)] = uint32_t(int32_t(SDL_JoystickGetAxis(j, a)) + 32768);
    }
    out.hasHat = SDL_JoystickNumHats(j) > 0;
    if (out.hasHat) out.pov = HatAngle(SDL_JoystickGetHat(j, 0));
    if (const char* name = SDL_JoystickName(j)) out.name = name;
    return true;
  }

  bool readPad(uint32_t user, PadReading& out) override {
    if (user >= kPadUsers) return false;
    Pad& pad = pads_[user];
    if (!pad.controller || !SDL_GameControllerGetAttached(pad.controller)) return false;
    SDL_GameController* c = pad.controller;
    static constexpr std::pair<SDL_GameControllerButton, uint16_t> kButtons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, kPadUp},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kPadDown},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kPadLeft},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kPadRight},
        {SDL_CONTROLLER_BUTTON_START, kPadStart},
        {SDL_CONTROLLER_BUTTON_BACK, kPadBack},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, kPadLeftThumb},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, kPadRightThumb},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kPadLeftShoulder},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kPadRightShoulder},
        {SDL_CONTROLLER_BUTTON_A, kPadA},
        {SDL_CONTROLLER_BUTTON_B, kPadB},
        {SDL_CONTROLLER_BUTTON_X, kPadX},
        {SDL_CONTROLLER_BUTTON_Y, kPadY},
    };
    PadReading next;
    for (const auto& [button, bit] : kButtons) {
      if (SDL_GameControllerGetButton(c, button)) next.buttons |= bit;
    }
    next.leftTrigger = TriggerByte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    next.rightTrigger = TriggerByte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    next.thumbLX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    next.thumbLY = StickUp(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
    next.thumbRX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    next.thumbRY = StickUp(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    // The packet number is left out of the comparison, since it is derived from the result.
    const bool changed = next.buttons != pad.last.buttons ||
                         next.leftTrigger != pad.last.leftTrigger ||
                         next.rightTrigger != pad.last.rightTrigger ||
                         next.thumbLX != pad.last.thumbLX || next.thumbLY != pad.last.thumbLY ||
                         next.thumbRX != pad.last.thumbRX || next.thumbRY != pad.last.thumbRY;
    // Counts reads that differ from the previous read, so several changes between two reads
    // advance it by one.
    next.packet = pad.last.packet + (changed ? 1 : 0);
    pad.last = next;
    out = next;
    return true;
  }

  void setRumble(uint32_t user, uint16_t left, uint16_t right) override {
    if (user >= kPadUsers) return;
    Pad& pad = pads_[user];
    pad.left = left;
    pad.right = right;
    if (!pad.controller) return;
    SDL_GameControllerRumble(pad.controller, left, right, kRumbleMs);
    // Restarts the renewal interval that update() measures, as SDL has just been given a full
    // duration.
    pad.rumbleAt = SDL_GetTicks();
  }

 private:
  bool anyOpen() const {
    return std::any_of(joysticks_.begin(), joysticks_.end(),
                       [](SDL_Joystick* j) { return j != nullptr; }) ||
           std::any_of(pads_.begin(), pads_.end(),
                       [](const Pad& p) { return p.controller != nullptr; });
  }

  struct Pad {
    SDL_GameController* controller = nullptr;
    // Compared by rescan() only while controller is set.
    SDL_JoystickID id = -1;
    uint16_t left = 0;
    uint16_t right = 0;
    Uint32 rumbleAt = 0;
    PadReading last;
  };

  bool joysticksOk_ = false;
  bool padsOk_ = false;
  // The array index is the slot number callers use, and null marks a free slot.
  std::array<SDL_Joystick*, kJoystickSlots> joysticks_{};
  std::array<Pad, kPadUsers> pads_{};
};

}  // namespace

// The first call starts the SDL subsystems but opens no device; the slots stay empty until
// rescan() runs.
IDeviceInput& DeviceInput() {
  // Never destroyed: the window closes SDL at its teardown, and a device closed after that
  // would touch freed state. The process's end releases the devices.
  static SdlDeviceInput* const devices = new SdlDeviceInput;
  return *devices;
}

}  // namespace qil::os
