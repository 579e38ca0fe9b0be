// Stand-in for the SoundTouch component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "base/Component.hpp"

namespace qil {

class IQuillonSoundTouch : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::SoundTouch;
};

class StandInSoundTouch : public IQuillonSoundTouch {};

}  // namespace qil
