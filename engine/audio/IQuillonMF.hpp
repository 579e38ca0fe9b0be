// Stand-in for the MF component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "base/Component.hpp"

namespace qil {

class IQuillonMF : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::MF;
  virtual bool init() = 0;
};

class StandInMF : public IQuillonMF {
 public:
  bool init() override { return true; }
};

}  // namespace qil
