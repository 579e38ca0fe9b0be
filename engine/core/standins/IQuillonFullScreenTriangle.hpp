// Stand-in for the FullScreenTriangle component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "core/Component.hpp"

namespace qil {

class IQuillonFullScreenTriangle : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::FullScreenTriangle;
};

class StandInFullScreenTriangle : public IQuillonFullScreenTriangle {};

}  // namespace qil
