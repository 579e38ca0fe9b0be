// Stand-in for the MP3 component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "base/Component.hpp"

namespace qil {

class IQuillonMP3 : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::MP3;
  virtual bool init() = 0;
};

class StandInMP3 : public IQuillonMP3 {
 public:
  bool init() override { return true; }
};

}  // namespace qil
