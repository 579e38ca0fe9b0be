// Stand-in for the KinectV1 component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "base/Component.hpp"

namespace qil {

class IQuillonKinectV1 : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::KinectV1;
  virtual bool init() = 0;
  virtual void update() = 0;
};

class StandInKinectV1 : public IQuillonKinectV1 {
 public:
  bool init() override { return true; }
  void update() override {}
};

}  // namespace qil
