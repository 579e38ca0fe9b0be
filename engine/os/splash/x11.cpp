// The splash window on Xlib: an override-redirect window on a display connection of its own,
// a 32-bit ARGB visual where the server has one (else the default visual, the picture drawn
// over dark grey), the picture put with XPutImage, opacity through _NET_WM_WINDOW_OPACITY.
// Per-pixel alpha and the opacity show only where a compositor runs; without one the
// picture is drawn opaque, which is fine for a splash.
#include <X11/Xatom.h>  // XA_CARDINAL
#include <X11/Xlib.h>   // XOpenDisplay, XCreateWindow, XPutImage
#include <X11/Xutil.h>  // XMatchVisualInfo, XCreateImage

#include <cstring>

#include "os/splash/Splash.hpp"

namespace qil::os {
namespace {

class X11Splash : public SplashWindow {
 public:
  ~X11Splash() override {
    if (image_) {
      image_->data = nullptr;  // the pixels belong to pixels_
      XDestroyImage(image_);
    }
    if (gc_) XFreeGC(display_, gc_);
    if (window_) XDestroyWindow(display_, window_);
    if (colormap_) XFreeColormap(display_, colormap_);
    if (display_) XCloseDisplay(display_);
  }

  bool create(int32_t width, int32_t height, std::vector<uint8_t> bgra, std::string* error) {
    width_ = width;
    height_ = height;
    pixels_ = std::move(bgra);
    display_ = XOpenDisplay(nullptr);
    if (!display_) {
      *error = "no X display";
      return false;
    }
    const int screen = DefaultScreen(display_);
    const Window root = RootWindow(display_, screen);
    XVisualInfo info{};
    Visual* visual = DefaultVisual(display_, screen);
    int depth = DefaultDepth(display_, screen);
    if (XMatchVisualInfo(display_, screen, 32, TrueColor, &info)) {
      visual = info.visual;
      depth = 32;
    } else {
      FlattenOnGrey();
    }
    colormap_ = XCreateColormap(display_, root, visual, AllocNone);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.colormap = colormap_;
    attributes.border_pixel = 0;
    attributes.background_pixel = 0;
    attributes.event_mask = ExposureMask;
    const int x = (DisplayWidth(display_, screen) - width) / 2;
    const int y = (DisplayHeight(display_, screen) - height) / 2;
    window_ = XCreateWindow(
        display_, root, x, y, width, height, 0, depth, InputOutput, visual,
        CWOverrideRedirect | CWColormap | CWBorderPixel | CWBackPixel | CWEventMask, &attributes);
    if (!window_) {
      *error = "XCreateWindow failed";
      return false;
    }
    gc_ = XCreateGC(display_, window_, 0, nullptr);
    image_ = XCreateImage(display_, visual, depth, ZPixmap, 0,
                          reinterpret_cast<char*>(pixels_.data()), width, height, 32, width * 4);
    if (!image_ || !gc_) {
      *error = "XCreateImage failed";
      return false;
    }
    opacityAtom_ = XInternAtom(display_, "_NET_WM_WINDOW_OPACITY", False);
    XMapRaised(display_, window_);
    XFlush(display_);
    return true;
  }

  void setOpacity(uint8_t opacity) override {
    const unsigned long value = static_cast<unsigned long>(opacity) * 0xFFFFFFFFul / 255ul;
    XChangeProperty(display_, window_, opacityAtom_, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    XFlush(display_);
  }

  void pumpOne() override {
    if (XPending(display_) == 0) return;
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == Expose) {
      XPutImage(display_, window_, gc_, image_, 0, 0, 0, 0, width_, height_);
      XFlush(display_);
    }
  }

 private:
  // Without an alpha channel in the visual: the premultiplied picture over dark grey (64).
  void FlattenOnGrey() {
    for (size_t i = 0; i + 3 < pixels_.size(); i += 4) {
      const int rest = 255 - pixels_[i + 3];
      for (int c = 0; c < 3; ++c)
        pixels_[i + c] = static_cast<uint8_t>(pixels_[i + c] + 64 * rest / 255);
      pixels_[i + 3] = 255;
    }
  }

  Display* display_ = nullptr;
  Window window_ = 0;
  Colormap colormap_ = 0;
  GC gc_ = nullptr;
  XImage* image_ = nullptr;
  Atom opacityAtom_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::vector<uint8_t> pixels_;
};

}  // namespace

std::unique_ptr<SplashWindow> CreateSplashWindow(int32_t width, int32_t height,
                                                 std::vector<uint8_t> bgra, std::string* error) {
  if (width <= 0 || height <= 0 || bgra.size() != static_cast<size_t>(width) * height * 4) {
    *error = "bad picture size";
    return nullptr;
  }
  auto splash = std::make_unique<X11Splash>();
  if (!splash->create(width, height, std::move(bgra), error)) return nullptr;
  return splash;
}

}  // namespace qil::os
