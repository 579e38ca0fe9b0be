// Pen tablets on XInput 2: the tablet found among the server's devices by its valuator labels,
// and its motion over the window read on a connection of our own, which SDL's event loop does
// not drain.
#include "os/input/PenTablet.hpp"

// After our header: Xlib defines macros (None, Status...) that clash with names.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>  // the window's Display and X window
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace qil::os {
namespace {

// While open asks for the window's motion, the errors of our connection are caught here;
// those of any other connection go on to the handler that was set before.
Display* gChecked = nullptr;
bool gRefused = false;
XErrorHandler gPrevious = nullptr;

int CatchError(Display* display, XErrorEvent* error) {
  if (display == gChecked) {
    gRefused = true;
    return 0;
  }
  return gPrevious ? gPrevious(display, error) : 0;
}

class XPenTablet final : public IPenTablet {
 public:
  ~XPenTablet() override { close(); }

  bool open(void* window, PenDevice* device) override {
    close();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(static_cast<SDL_Window*>(window), &info) ||
        info.subsystem != SDL_SYSWM_X11) {
      return false;
    }
    Display* display = XOpenDisplay(DisplayString(info.info.x11.display));
    if (!display) return false;
    PenDevice found;
    if (!findTablet(display, &found) || !listen(display, info.info.x11.window)) {
      XCloseDisplay(display);
      deviceId_ = -1;
      return false;
    }
    display_ = display;
    values_ = PenValues{};
    if (device) *device = found;
    return true;
  }

  bool poll(PenValues* values) override {
    if (!display_) return false;
    bool sent = false;
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      XGenericEventCookie* cookie = &event.xcookie;
      if (cookie->type != GenericEvent || cookie->extension != opcode_ ||
          !XGetEventData(display_, cookie)) {
        continue;
      }
      if (cookie->evtype == XI_Motion) {
        const auto* motion = static_cast<const XIDeviceEvent*>(cookie->data);
        if (motion->sourceid == deviceId_) {
          take(motion->valuators);
          sent = true;
        }
      }
      XFreeEventData(display_, cookie);
    }
    if (sent && values) *values = values_;
    return sent;
  }

  void close() override {
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
    deviceId_ = -1;
  }

 private:
  // The first pointer device with a pressure valuator, and the numbers of its valuators.
  bool findTablet(Display* display, PenDevice* device) {
    int event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode_, &event, &error)) return false;
    int major = 2, minor = 0;
    if (XIQueryVersion(display, &major, &minor) != Success || major < 2) return false;
    // Atoms that no client has made cannot label any valuator.
    const Atom pressure = XInternAtom(display, "Abs Pressure", True);
    if (pressure == 0) return false;
    const Atom tiltX = XInternAtom(display, "Abs Tilt X", True);
    const Atom tiltY = XInternAtom(display, "Abs Tilt Y", True);
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    for (int i = 0; i < count && deviceId_ < 0; ++i) {
      const XIDeviceInfo& d = devices[i];
      if (d.use != XISlavePointer && d.use != XIFloatingSlave) continue;
      PenDevice candidate;
      int numbers[3] = {-1, -1, -1};
      for (int c = 0; c < d.num_classes; ++c) {
        if (d.classes[c]->type != XIValuatorClass) continue;
        const auto* v = reinterpret_cast<const XIValuatorClassInfo*>(d.classes[c]);
        PenAxis* axis = nullptr;
        int* number = nullptr;
        if (v->label == pressure) {
          axis = &candidate.pressure;
          number = &numbers[0];
        } else if (tiltX != 0 && v->label == tiltX) {
          axis = &candidate.tiltX;
          number = &numbers[1];
        } else if (tiltY != 0 && v->label == tiltY) {
          axis = &candidate.tiltY;
          number = &numbers[2];
        }
        if (!axis || axis->present) continue;
        *axis = PenAxis{true, v->min, v->max};
        *number = v->number;
      }
      if (!candidate.pressure.present) continue;
      candidate.name = d.name ? d.name : "";
      *device = candidate;
      deviceId_ = d.deviceid;
      pressureNumber_ = numbers[0];
      tiltXNumber_ = numbers[1];
      tiltYNumber_ = numbers[2];
    }
    if (devices) XIFreeDeviceInfo(devices);
    return deviceId_ >= 0;
  }

  // Asks for the tablet's motion over `window`; false when the server refused.
  bool listen(Display* display, ::Window window) {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_Motion);
    XIEventMask mask;
    mask.deviceid = deviceId_;
    mask.mask_len = sizeof(bits);
    mask.mask = bits;
    gChecked = display;
    gRefused = false;
    gPrevious = XSetErrorHandler(CatchError);
    XISelectEvents(display, window, &mask, 1);
    XSync(display, False);
    XSetErrorHandler(gPrevious);
    gChecked = nullptr;
    return !gRefused;
  }

  // The valuators an event carries, in the order of their numbers.
  void take(const XIValuatorState& valuators) {
    const double* value = valuators.values;
    for (int n = 0; n < valuators.mask_len * 8; ++n) {
      if (!XIMaskIsSet(valuators.mask, n)) continue;
      const double v = *value++;
      if (n == pressureNumber_) values_.pressure = v;
      if (n == tiltXNumber_) values_.tiltX = v;
      if (n == tiltYNumber_) values_.tiltY = v;
    }
  }

  Display* display_ = nullptr;
  int opcode_ = 0;
  int deviceId_ = -1;
  int pressureNumber_ = -1;
  int tiltXNumber_ = -1;
  int tiltYNumber_ = -1;
  PenValues values_;
};

}  // namespace

IPenTablet& PenTablet() {
  static XPenTablet tablet;
  return tablet;
}

}  // namespace qil::os
