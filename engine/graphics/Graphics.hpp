// The Graphics group of public functions: the colour every frame starts from. Main thread
// only, between start-up and shut-down.
#pragma once

#include "text/ValueTypes.hpp"

namespace qil {
namespace Graphics {

// Every later frame is cleared with `color`, each channel divided by 255; before the first
// call the engine's own clear colour is used.
void SetBackgroundColor(const Color& color);

}  // namespace Graphics
}  // namespace qil
