// Stand-in for the PostEffect component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "base/Component.hpp"

namespace qil {

class IQuillonPostEffect : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::PostEffect;
};

class StandInPostEffect : public IQuillonPostEffect {};

}  // namespace qil
