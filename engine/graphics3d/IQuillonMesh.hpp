// Stand-in for the Mesh component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "base/Component.hpp"

namespace qil {

class IQuillonMesh : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Mesh;
};

class StandInMesh : public IQuillonMesh {};

}  // namespace qil
