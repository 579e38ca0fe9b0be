// Stand-in for the Model component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "base/Component.hpp"

namespace qil {

class IQuillonModel : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Model;
};

class StandInModel : public IQuillonModel {};

}  // namespace qil
