// The X11 pieces of the window system: Xlib's own locking, needed before any connection is
// opened because the window thread, the splash thread and the rendering thread all talk to
// the server, and the process's protocol error handler; the pointer query and the window's
// background on the window's connection.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "os/window/Window.hpp"
#include "os/window/WindowFirstLook.hpp"
#include "os/window/X11Pointer.hpp"

// After our headers: Xlib defines macros (None, CursorShape...) that clash with their names.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>  // the window's Display and X window
#include <X11/Xlib.h>        // XInitThreads, XQueryPointer, XSetWindowBackgroundPixmap
#include <X11/Xutil.h>       // XDestroyImage

namespace qil::os {

namespace {

// Xlib's own handler ends the process at any protocol error. The libraries that expect errors
// (the dialogs' toolkit, the GL driver, our input back end) each set a handler of their own
// for the time of a request and put back the one they found; two threads doing so at once can
// put back a handler that was not the one to follow, Xlib's own included, while the other's
// request is still out, and an error it expected then ended the editor. Under this handler an
// error no library takes is reported and the request fails as Xlib returns it.
int ReportXError(Display* display, XErrorEvent* error) {
  char text[160] = {};
  XGetErrorText(display, error->error_code, text, sizeof(text));
  std::fprintf(stderr, "X error (request %u.%u, resource 0x%lx): %s\n",
               unsigned{error->request_code}, unsigned{error->minor_code}, error->resourceid, text);
  return 0;
}

}  // namespace

void PrepareWindowThreads() {
  XInitThreads();
  XSetErrorHandler(ReportXError);
}

bool QueryGlobalPointer(void* sdlWindow, int32_t* x, int32_t* y) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!sdlWindow || !SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdlWindow), &info)) return false;
  if (info.subsystem != SDL_SYSWM_X11) return false;
  ::Window root = 0, child = 0;
  int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(info.info.x11.display, info.info.x11.window, &root, &child, &rootX, &rootY,
                     &windowX, &windowY, &mask)) {
    return false;
  }
  *x = rootX;
  *y = rootY;
  return true;
}

namespace {

struct XWindowOf {
  Display* display = nullptr;
  ::Window window = 0;
  XWindowAttributes attributes{};
};

bool Find(void* sdlWindow, XWindowOf* out) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!sdlWindow || !SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdlWindow), &info)) return false;
  if (info.subsystem != SDL_SYSWM_X11) return false;
  out->display = info.info.x11.display;
  out->window = info.info.x11.window;
  // A GL window's visual may be DirectColor, whose colour map SDL fills with ramps: the pixel
  // holds the channels at their masks either way.
  return XGetWindowAttributes(out->display, out->window, &out->attributes) != 0 &&
         out->attributes.visual &&
         (out->attributes.visual->c_class == TrueColor ||
          out->attributes.visual->c_class == DirectColor);
}

// Where a visual keeps each 8-bit channel: shifted into its mask, scaled to its width.
class PixelPlacer {
 public:
  explicit PixelPlacer(const Visual& visual)
      : red_(Channel(visual.red_mask)),
        green_(Channel(visual.green_mask)),
        blue_(Channel(visual.blue_mask)) {}
  unsigned long operator()(uint8_t r, uint8_t g, uint8_t b) const {
    return red_.place(r) | green_.place(g) | blue_.place(b);
  }

 private:
  struct Placement {
    int shift = 0;
    int bits = 0;
    unsigned long place(uint8_t value) const {
      if (bits == 0) return 0;
      const unsigned long scaled = bits >= 8 ? value << (bits - 8) : value >> (8 - bits);
      return scaled << shift;
    }
  };
  static Placement Channel(unsigned long mask) {
    Placement p;
    if (mask == 0) return p;
    while (!(mask & 1ul << p.shift)) ++p.shift;
    while (p.shift + p.bits < int(sizeof(mask) * 8) && (mask & 1ul << (p.shift + p.bits))) ++p.bits;
    return p;
  }
  Placement red_, green_, blue_;
};

unsigned long Pixel(const Visual& visual, uint8_t r, uint8_t g, uint8_t b) {
  return PixelPlacer(visual)(r, g, b);
}

// The machine's own byte order, as an XImage names it.
int NativeByteOrder() {
  const uint16_t probe = 1;
  return *reinterpret_cast<const uint8_t*>(&probe) == 1 ? LSBFirst : MSBFirst;
}

}  // namespace

bool SetWindowBackgroundPicture(void* sdlWindow, uint8_t* rgba, int32_t width, int32_t height) {
  XWindowOf w;
  if (!rgba || width < 1 || height < 1 || !Find(sdlWindow, &w)) return false;
  const Visual& visual = *w.attributes.visual;
  const int depth = w.attributes.depth;
  const PixelPlacer place(visual);
  // The usual TrueColor visual keeps 32-bit pixels in rows without padding: the picture's own
  // bytes become the image, each pixel replaced by the visual's word in the machine's order.
  // Other layouts get an image of their own, filled through Xlib pixel by pixel.
  XImage* image = XCreateImage(w.display, w.attributes.visual, unsigned(depth), ZPixmap, 0, nullptr,
                               unsigned(width), unsigned(height), 32, 0);
  if (!image) return false;
  const bool inPlace = image->bits_per_pixel == 32 && image->byte_order == NativeByteOrder() &&
                       image->bytes_per_line == width * 4;
  if (inPlace) {
    image->data = reinterpret_cast<char*>(rgba);
    auto* word = reinterpret_cast<uint32_t*>(rgba);
    const size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* p = rgba + 4 * i;
      word[i] = uint32_t(place(p[0], p[1], p[2]));
    }
  } else {
    // XDestroyImage frees the pixels with free().
    image->data = static_cast<char*>(std::malloc(size_t(image->bytes_per_line) * size_t(height)));
    if (!image->data) {
      XDestroyImage(image);
      return false;
    }
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* row = rgba + size_t(y) * size_t(width) * 4;
      for (int32_t x = 0; x < width; ++x) {
        XPutPixel(image, x, y, place(row[4 * x], row[4 * x + 1], row[4 * x + 2]));
      }
    }
  }
  const Pixmap pixmap =
      XCreatePixmap(w.display, w.window, unsigned(width), unsigned(height), unsigned(depth));
  GC gc = XCreateGC(w.display, pixmap, 0, nullptr);
  XPutImage(w.display, pixmap, gc, image, 0, 0, 0, 0, unsigned(width), unsigned(height));
  XFreeGC(w.display, gc);
  if (inPlace) image->data = nullptr;  // the caller's bytes
  XDestroyImage(image);
  // The window keeps the pixmap's contents; the id is not needed any more.
  XSetWindowBackgroundPixmap(w.display, w.window, pixmap);
  XFreePixmap(w.display, pixmap);
  XFlush(w.display);
  return true;
}

bool SetWindowBackgroundColor(void* sdlWindow, uint8_t r, uint8_t g, uint8_t b) {
  XWindowOf w;
  if (!Find(sdlWindow, &w)) return false;
  XSetWindowBackground(w.display, w.window, Pixel(*w.attributes.visual, r, g, b));
  XFlush(w.display);
  return true;
}

}  // namespace qil::os
