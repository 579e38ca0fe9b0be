// Stand-in for the FileMonitor component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "core/Component.hpp"

namespace qil {

class IQuillonFileMonitor : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::FileMonitor;
  virtual bool init() = 0;
  virtual void update() = 0;
};

class StandInFileMonitor : public IQuillonFileMonitor {
 public:
  bool init() override { return true; }
  void update() override {}
};

}  // namespace qil
