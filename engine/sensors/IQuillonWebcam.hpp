// The webcam permission (slot 40): a dialog of the engine GUI asks whether the program may use
// the camera and the answer is remembered. Main thread only; the system's frame update calls
// update once per frame.
#pragma once

#include "base/Component.hpp"
#include "text/Optional.hpp"

namespace qil {

class IQuillonWebcam : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Webcam;
  virtual void update() = 0;
  // Empty until the user answered.
  virtual Optional<bool> getPermission() = 0;
  virtual void requestPermission() = 0;
};

}  // namespace qil
