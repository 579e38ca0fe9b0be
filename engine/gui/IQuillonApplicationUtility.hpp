// Stand-in for the ApplicationUtility component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "base/Component.hpp"

namespace qil {

class IQuillonApplicationUtility : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::ApplicationUtility;
  virtual void draw() = 0;
};

class StandInApplicationUtility : public IQuillonApplicationUtility {
 public:
  void draw() override {}
};

}  // namespace qil
