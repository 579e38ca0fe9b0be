// Stand-in for the ForwardRenderer component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "base/Component.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

class IForwardRenderer : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::ForwardRenderer;
  // The viewport of the forward pass, in client pixels.
  virtual void setViewport(const Rect& viewport) = 0;
};

class StandInForwardRenderer : public IForwardRenderer {
 public:
  void setViewport(const Rect&) override {}
};

}  // namespace qil
