// Stand-in for the GDIPlus component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "core/Component.hpp"

namespace qil {

class IQuillonGDIPlus : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::GDIPlus;
  virtual bool init() = 0;
};

class StandInGDIPlus : public IQuillonGDIPlus {
 public:
  bool init() override { return true; }
};

}  // namespace qil
