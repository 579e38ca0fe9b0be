// Stand-in for the ObjectDetection component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "base/Component.hpp"

namespace qil {

class IQuillonObjectDetection : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::ObjectDetection;
};

class StandInObjectDetection : public IQuillonObjectDetection {};

}  // namespace qil
