// Stand-in for the TobiiEyeX component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "base/Component.hpp"

namespace qil {

class IQuillonTobiiEyeX : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::TobiiEyeX;
  virtual void update() = 0;
};

class StandInTobiiEyeX : public IQuillonTobiiEyeX {
 public:
  void update() override {}
};

}  // namespace qil
