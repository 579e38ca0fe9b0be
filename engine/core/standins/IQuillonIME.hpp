// Stand-in for the IME component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "core/Component.hpp"

namespace qil {

class IQuillonIME : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::IME;
  virtual bool init() = 0;
};

class StandInIME : public IQuillonIME {
 public:
  bool init() override { return true; }
};

}  // namespace qil
