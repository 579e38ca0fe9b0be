// Stand-in for the Webcam component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "base/Component.hpp"

namespace qil {

class IQuillonWebcam : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Webcam;
  virtual void update() = 0;
};

class StandInWebcam : public IQuillonWebcam {
 public:
  void update() override {}
};

}  // namespace qil
