// The window's reports to the layers above it: a new client size resizes the graphics
// buffers, a size set by the program moves the forward renderer's viewport, and the media
// session's events reach the media player.
#pragma once

#include "platform/IQuillonWindow.hpp"

namespace qil {

// Hooks that reach the components of the published engine at each call.
WindowHooks EngineWindowHooks();

}  // namespace qil
