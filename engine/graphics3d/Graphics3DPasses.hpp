// The graphics component with the 3D components wired into its start-up: the frame passes
// that initialise the mesh, primitive, both renderers and the model components in the graphics
// init and run the deferred and forward renderers' passes each frame. Made by
// the engine's component table for the graphics slot. Main thread (init during start-up).
#pragma once

#include <memory>

#include "base/Component.hpp"
#include "graphics/FramePasses.hpp"

namespace qil {

class Graphics3DFramePasses : public BuiltInFramePasses {
 public:
  bool initMesh() override;
  bool initPrimitive() override;
  bool initModel() override;
  bool initDeferred() override;
  bool deferredIsEmpty() override;
  void deferredFlush() override;
  void deferredDiscard() override;
  void deferredLighting() override;
  void deferredComposite() override;
  bool initForward() override;
  bool forwardIsEmpty() override;
  void forwardFlush() override;
  void forwardDiscard() override;
  // The resolve with the deferred renderer's anti-aliasing mode.
  void resolveScene3D() override;
  void resize3D(const Point& size) override;
};

// CD3D11 driving Graphics3DFramePasses.
std::unique_ptr<IQuillonComponent> MakeGraphicsComponent();

}  // namespace qil
