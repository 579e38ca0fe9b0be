// Stand-in for the Cursor component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "core/Component.hpp"

namespace qil {

class IQuillonCursor : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Cursor;
  virtual bool init() = 0;
  virtual void draw() = 0;
};

class StandInCursor : public IQuillonCursor {
 public:
  bool init() override { return true; }
  void draw() override {}
};

}  // namespace qil
