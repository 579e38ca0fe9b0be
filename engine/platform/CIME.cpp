// The IME component: where a composition shows.
#include "platform/CIME.hpp"

#include "base/QuillonEngine.hpp"
#include "platform/IQuillonWindow.hpp"

namespace qil {

CIME::CIME() : system_(os::WindowSystem()) {}

bool CIME::init() {
  if (auto* window = QuillonEngine::instance->get<IQuillonWindow>()) window_ = window->getHandle();
  return true;
}

void CIME::onStartComposition() {
  if (!window_) return;
  system_.setCompositionPoint(0, 0);
}

}  // namespace qil
