// The pointer's screen position asked of the X server directly (XQueryPointer on the
// window's own connection), because SDL's global pointer state may be a stale cache.
// Window thread only.
#pragma once

#include <cstdint>

namespace qil::os {

// `sdlWindow` is the SDL_Window*; false when the window is not on X11 or the query failed.
bool QueryGlobalPointer(void* sdlWindow, int32_t* x, int32_t* y);

}  // namespace qil::os
