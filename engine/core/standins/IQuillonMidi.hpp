// Stand-in for the Midi component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "core/Component.hpp"

namespace qil {

class IQuillonMidi : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Midi;
};

class StandInMidi : public IQuillonMidi {};

}  // namespace qil
