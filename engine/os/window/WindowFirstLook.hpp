// What the X server paints in the window where nothing was drawn yet, as it maps the window
// and before a swap reaches it: the window's background, set on the window's own connection.
// Any thread (Xlib's locking is on, see PrepareWindowThreads).
#pragma once

#include <cstdint>

namespace qil::os {

// `sdlWindow` is the SDL_Window*. The picture (`width` x `height` RGBA bytes, rows from the
// top) becomes the window's background; false when the window is not on X11 or the picture
// could not be made. The bytes are turned into the window's own pixels in place: afterwards
// they hold no picture the caller can use.
bool SetWindowBackgroundPicture(void* sdlWindow, uint8_t* rgba, int32_t width, int32_t height);
// A plain background colour instead (0-255 each).
bool SetWindowBackgroundColor(void* sdlWindow, uint8_t r, uint8_t g, uint8_t b);

}  // namespace qil::os
