// Stand-in for the DeferredRenderer component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "base/Component.hpp"

namespace qil {

class IDeferredRenderer : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::DeferredRenderer;
};

class StandInDeferredRenderer : public IDeferredRenderer {};

}  // namespace qil
