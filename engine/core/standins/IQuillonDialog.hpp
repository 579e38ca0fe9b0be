// Stand-in for the Dialog component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "core/Component.hpp"

namespace qil {

class IQuillonDialog : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Dialog;
  virtual bool init() = 0;
  virtual void runOpenDialog() = 0;
  virtual void runSaveDialog() = 0;
  virtual void runColorDialog() = 0;
  virtual void runFolderDialog() = 0;
  virtual void runFontDialog() = 0;
};

class StandInDialog : public IQuillonDialog {
 public:
  bool init() override { return true; }
  void runOpenDialog() override {}
  void runSaveDialog() override {}
  void runColorDialog() override {}
  void runFolderDialog() override {}
  void runFontDialog() override {}
};

}  // namespace qil
