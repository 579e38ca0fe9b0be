// The graphics component with the 3D components wired into its start-up: the frame passes
// that initialise the mesh, primitive and model components in the graphics init. Made by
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
};

// CD3D11 driving Graphics3DFramePasses.
std::unique_ptr<IQuillonComponent> MakeGraphicsComponent();

}  // namespace qil
