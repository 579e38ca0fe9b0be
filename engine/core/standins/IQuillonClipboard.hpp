// Stand-in for the Clipboard component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "core/Component.hpp"

namespace qil {

class IQuillonClipboard : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Clipboard;
  virtual bool init() = 0;
};

class StandInClipboard : public IQuillonClipboard {
 public:
  bool init() override { return true; }
};

}  // namespace qil
