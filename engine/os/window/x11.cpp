// The X11 pieces of the window system: Xlib's own locking, needed before any connection is
// opened because the window thread, the splash thread and the rendering thread all talk to
// the server; and the pointer query on the window's connection.
#include "os/window/Window.hpp"
#include "os/window/X11Pointer.hpp"

// After our headers: Xlib defines macros (None, CursorShape...) that clash with their names.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>  // the window's Display and X window
#include <X11/Xlib.h>        // XInitThreads, XQueryPointer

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

}  // namespace qil::os
