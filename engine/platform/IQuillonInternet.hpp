// Stand-in for the Internet component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "base/Component.hpp"

namespace qil {

class IQuillonInternet : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Internet;
};

class StandInInternet : public IQuillonInternet {};

}  // namespace qil
