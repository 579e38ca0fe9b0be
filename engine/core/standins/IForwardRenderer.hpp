// Stand-in for the ForwardRenderer component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "core/Component.hpp"

namespace qil {

class IForwardRenderer : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::ForwardRenderer;
};

class StandInForwardRenderer : public IForwardRenderer {};

}  // namespace qil
