// The IME component (slot 24): places an input method's composition at the client area's
// top-left corner whenever a composition starts. init on the window thread at start-up;
// onStartComposition on the window thread from the window procedure.
#pragma once

#include "base/Component.hpp"

namespace qil {

class IQuillonIME : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::IME;

  // Takes the window; start-up does not check the result.
  virtual bool init() = 0;
  virtual void onStartComposition() = 0;
};

}  // namespace qil
