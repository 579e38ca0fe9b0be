// The X11 pieces of the window system: Xlib's own locking, needed before any connection is
// opened because the window thread, the splash thread and the rendering thread all talk to
// the server; the pointer query and the window's background on the window's connection.
#include <cstdint>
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

void PrepareWindowThreads() {
  XInitThreads();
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

bool SetWindowBackgroundPicture(void* sdlWindow, const uint8_t* rgba, int32_t width,
                                int32_t height) {
  XWindowOf w;
  if (!rgba || width < 1 || height < 1 || !Find(sdlWindow, &w)) return false;
  const Visual& visual = *w.attributes.visual;
  const int depth = w.attributes.depth;
  // XDestroyImage frees the pixels with free().
  char* pixels = static_cast<char*>(std::malloc(size_t(width) * size_t(height) * 4));
  if (!pixels) return false;
  XImage* image = XCreateImage(w.display, w.attributes.visual, unsigned(depth), ZPixmap, 0, pixels,
                               unsigned(width), unsigned(height), 32, 0);
  if (!image) {
    std::free(pixels);
    return false;
  }
  const PixelPlacer place(visual);
  // 32-bit pixels in the machine's byte order, as the usual TrueColor visual keeps them, are
  // written as words; other layouts go through Xlib pixel by pixel.
  const bool words = image->bits_per_pixel == 32 && image->byte_order == NativeByteOrder();
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = rgba + size_t(y) * size_t(width) * 4;
    if (words) {
      auto* out =
          reinterpret_cast<uint32_t*>(image->data + size_t(y) * size_t(image->bytes_per_line));
      for (int32_t x = 0; x < width; ++x) {
        out[x] = uint32_t(place(row[4 * x], row[4 * x + 1], row[4 * x + 2]));
      }
    } else {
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
