// Stand-in for the Asset component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "base/Component.hpp"

namespace qil {

class IQuillonAsset : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Asset;
  virtual void update() = 0;
};

class StandInAsset : public IQuillonAsset {
 public:
  void update() override {}
};

}  // namespace qil
