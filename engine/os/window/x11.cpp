// Thread set-up for X11: Xlib's own locking, needed before any connection is opened because
// the window thread, the splash thread and the rendering thread all talk to the server.
#include "os/window/Window.hpp"

// After our header: Xlib defines macros (None, CursorShape...) that clash with its names.
#include <X11/Xlib.h>  // XInitThreads

namespace qil::os {

void PrepareWindowThreads() { XInitThreads(); }

}  // namespace qil::os
