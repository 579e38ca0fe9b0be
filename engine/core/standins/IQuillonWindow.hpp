// Stand-in for the Window component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "core/Component.hpp"

namespace qil {

class IQuillonWindow : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Window;
  virtual bool init() = 0;
  virtual void show() = 0;
  virtual bool update() = 0;
  virtual void destroy() = 0;
};

class StandInWindow : public IQuillonWindow {
 public:
  bool init() override { return true; }
  void show() override {}
  bool update() override { return true; }
  void destroy() override {}
};

}  // namespace qil
