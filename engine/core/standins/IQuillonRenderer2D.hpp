// Stand-in for the Renderer2D component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "core/Component.hpp"

namespace qil {

class IQuillonRenderer2D : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Renderer2D;
};

class StandInRenderer2D : public IQuillonRenderer2D {};

}  // namespace qil
