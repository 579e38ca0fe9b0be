// Stand-in for the Effect component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "base/Component.hpp"

namespace qil {

class IQuillonEffect : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Effect;
  virtual bool init() = 0;
};

class StandInEffect : public IQuillonEffect {
 public:
  bool init() override { return true; }
};

}  // namespace qil
