// Pen tablets through the X server's input extension (XInput 2): the device that reports a
// pressure valuator ("Abs Pressure") is the tablet, and its tilt valuators ("Abs Tilt X",
// "Abs Tilt Y") are read when it has them. The values are the device's own, on the ranges its
// valuators give; the input component scales them. open runs on the window thread (the input
// component's init), everything after it on the main thread.
#pragma once

#include <cstdint>
#include <string>

namespace qil::os {

// One valuator of the tablet: absent, or present with its range.
struct PenAxis {
  bool present = false;
  double min = 0;
  double max = 0;
};

struct PenDevice {
  std::string name;  // UTF-8, as the server names the device
  PenAxis pressure;
  PenAxis tiltX;  // degrees from the vertical, toward the right positive
  PenAxis tiltY;  // degrees from the vertical, toward the user positive
};

// The tablet's valuators as its latest event left them; a valuator no event has carried yet
// reads 0.
struct PenValues {
  double pressure = 0;
  double tiltX = 0;
  double tiltY = 0;
};

class IPenTablet {
 public:
  virtual ~IPenTablet() = default;
  // Finds the tablet on the display of `window` (the SDL_Window* of the window system) and
  // takes its motion over that window from then on. False, with nothing kept open, when the
  // window is not on X, the server has no XInput 2, no device reports pressure, or the motion
  // could not be asked for.
  virtual bool open(void* window, PenDevice* device) = 0;
  // Takes in what the tablet sent since the last call. True when it sent anything, with the
  // valuators as its latest event left them; false when it sent nothing or is not open.
  virtual bool poll(PenValues* values) = 0;
  virtual void close() = 0;
};

// The process's tablet, through its own connection to the X server.
IPenTablet& PenTablet();

}  // namespace qil::os
