// Stand-in for the QR component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "base/Component.hpp"

namespace qil {

class IQuillonQR : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::QR;
};

class StandInQR : public IQuillonQR {};

}  // namespace qil
