// Stand-in for the InputLayout component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "core/Component.hpp"

namespace qil {

class IQuillonInputLayout : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::InputLayout;
};

class StandInInputLayout : public IQuillonInputLayout {};

}  // namespace qil
