// Factories of the 2D renderer (slot Renderer2D) and the full-screen passes (slot
// FullScreenTriangle) for the engine's table, usable without their headers. Called while the
// engine object is being built (window thread).
#pragma once

#include <memory>

#include "base/Component.hpp"

namespace qil {

std::unique_ptr<IQuillonComponent> MakeRenderer2DComponent();
std::unique_ptr<IQuillonComponent> MakeFullScreenTriangleComponent();

}  // namespace qil
