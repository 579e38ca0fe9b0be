// Stand-in for the Input component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "core/Component.hpp"

namespace qil {

class IQuillonInput : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Input;
  virtual bool init() = 0;
  virtual void update() = 0;
};

class StandInInput : public IQuillonInput {
 public:
  bool init() override { return true; }
  void update() override {}
};

}  // namespace qil
