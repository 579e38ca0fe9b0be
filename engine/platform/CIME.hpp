// The IME component on the OS layer's window system: the composition goes to the client
// area's top-left corner. Window thread only.
#pragma once

#include "os/window/Window.hpp"
#include "platform/IQuillonIME.hpp"

namespace qil {

class CIME final : public IQuillonIME {
 public:
  CIME();
  // On `system`, which must outlive the component (tests).
  explicit CIME(os::IWindowSystem& system) : system_(system) {}

  bool init() override;
  // The input method's own font is its own: no face or height can be asked for here.
  void onStartComposition() override;

 private:
  os::IWindowSystem& system_;
  os::NativeWindow window_ = nullptr;
};

}  // namespace qil
