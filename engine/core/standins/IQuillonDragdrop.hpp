// Stand-in for the Dragdrop component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "core/Component.hpp"
#include "os/window/Window.hpp"

namespace qil {

class IQuillonDragdrop : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Dragdrop;
  virtual bool init() = 0;
  // Window thread: the files of one drop on the window.
  virtual void onDropFiles(const os::DroppedFiles& drop) = 0;
};

class StandInDragdrop : public IQuillonDragdrop {
 public:
  bool init() override { return true; }
  void onDropFiles(const os::DroppedFiles&) override {}
};

}  // namespace qil
