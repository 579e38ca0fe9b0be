// Public drag-and-drop functions.
#include "platform/Dragdrop.hpp"

#include "base/QuillonEngine.hpp"
#include "platform/IQuillonDragdrop.hpp"

namespace qil::Dragdrop {

// Forwards both calls to the engine's drag-and-drop component, so the engine must exist before
// either is used.
bool HasItems() {
  return QuillonEngine::instance->get<IQuillonDragdrop>()->hasItems();
}

Array<String> TakeFilePaths() {
  return QuillonEngine::instance->get<IQuillonDragdrop>()->takeItems();
}

}  // namespace qil::Dragdrop
