// Stand-in for the FFT component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "base/Component.hpp"

namespace qil {

class IQuillonFFT : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::FFT;
  virtual bool init() = 0;
};

class StandInFFT : public IQuillonFFT {
 public:
  bool init() override { return true; }
};

}  // namespace qil
