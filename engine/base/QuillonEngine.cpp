// Construction and ordered destruction of the component table.
#include "base/QuillonEngine.hpp"

namespace qil {

QuillonEngine::QuillonEngine(const ComponentTable& table) {
  for (size_t i = 0; i < kComponentCount; ++i) {
    if (table[i]) slots_[i] = table[i]();
  }
  instance = this;
}

QuillonEngine::~QuillonEngine() {
  for (size_t i = kComponentCount; i-- > 0;) {
    slots_[i].reset();
  }
  instance = nullptr;
}

}  // namespace qil
