// Stand-in for the Dragdrop component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "core/Component.hpp"

namespace qil {

class IQuillonDragdrop : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Dragdrop;
  virtual bool init() = 0;
};

class StandInDragdrop : public IQuillonDragdrop {
 public:
  bool init() override { return true; }
};

}  // namespace qil
