// Stand-in for the Primitive component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "base/Component.hpp"

namespace qil {

class IQuillonPrimitive : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Primitive;
};

class StandInPrimitive : public IQuillonPrimitive {};

}  // namespace qil
