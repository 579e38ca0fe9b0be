// The font and texture handles the GUI's styles hold. Value types; main thread.
#pragma once

#include "font/Font.hpp"
#include "graphics/Texture.hpp"
