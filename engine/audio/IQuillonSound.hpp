// Stand-in for the Sound component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "base/Component.hpp"

namespace qil {

class IQuillonSound : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Sound;
  virtual bool init() = 0;
};

class StandInSound : public IQuillonSound {
 public:
  bool init() override { return true; }
};

}  // namespace qil
