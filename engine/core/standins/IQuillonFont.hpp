// Stand-in for the Font component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "core/Component.hpp"

namespace qil {

class IQuillonFont : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Font;
  virtual bool init() = 0;
};

class StandInFont : public IQuillonFont {
 public:
  bool init() override { return true; }
};

}  // namespace qil
