// Stand-in for the GUI component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "core/Component.hpp"

namespace qil {

class IQuillonGUI : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::GUI;
  virtual bool init() = 0;
  virtual void updateAll() = 0;
  virtual void drawAll() = 0;
};

class StandInGUI : public IQuillonGUI {
 public:
  bool init() override { return true; }
  void updateAll() override {}
  void drawAll() override {}
};

}  // namespace qil
