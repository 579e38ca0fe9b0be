// The System group, forwarding to the system component.
#include "core/System.hpp"

#include <chrono>
#include <thread>

#include "base/QuillonEngine.hpp"
#include "core/IQuillonSystem.hpp"

namespace qil {
namespace System {

bool Update() {
  return QuillonEngine::instance->get<IQuillonSystem>()->update(false);
}

void Exit() {
  QuillonEngine::instance->get<IQuillonSystem>()->exit();
}

void Sleep(int32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms < 0 ? 0 : ms));
}

}  // namespace System
}  // namespace qil
