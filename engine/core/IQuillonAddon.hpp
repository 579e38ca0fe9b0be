// Stand-in for the Addon component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "base/Component.hpp"

namespace qil {

class IQuillonAddon : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Addon;
  virtual bool update() = 0;
};

class StandInAddon : public IQuillonAddon {
 public:
  bool update() override { return true; }
};

}  // namespace qil
