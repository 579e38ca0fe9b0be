// The full-screen passes' interface (slot FullScreenTriangle): each pass binds one output and
// its inputs from the render-target set, sets fixed states and shaders and draws one triangle
// that covers the viewport. init runs on the window thread during the graphics component's
// start-up; the passes run on the main thread inside the frame's render.
#pragma once

#include "base/Component.hpp"
#include "os/gpu/Gpu.hpp"

namespace qil {

class IQuillonFullScreenTriangle : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::FullScreenTriangle;

  // Takes the immediate context and returns it (null without a graphics device).
  virtual os::gpu::Context* init() = 0;
  // The 2D target to the back buffer (alpha 1), averaging its samples.
  virtual void copyToBackBuffer() = 0;
  virtual void copyToPostEffectSource() = 0;
  virtual void applyPostEffect() = 0;
  // The 2D target into the 3D scene target, each channel raised to the power 2.2.
  virtual void copy2DToScene3D() = 0;
  // Draw with the shaders and constants the caller bound.
  virtual void drawDeferredLighting() = 0;
  virtual void drawDeferredComposite() = 0;
  // The 3D scene into the 2D target: colour only, raised to the power 1 / 2.2, or through an
  // anti-aliasing resolve.
  virtual void resolveScene3D() = 0;
};

}  // namespace qil
