// Stand-in for the Network component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "base/Component.hpp"

namespace qil {

class IQuillonNetwork : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Network;
};

class StandInNetwork : public IQuillonNetwork {};

}  // namespace qil
