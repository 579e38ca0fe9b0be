// Public clipboard functions.
#include "platform/Clipboard.hpp"

#include "base/QuillonEngine.hpp"
#include "platform/IQuillonClipboard.hpp"

namespace qil::Clipboard {

// Forwards to the engine's clipboard component, so the engine must already exist.
String GetText() {
  return QuillonEngine::instance->get<IQuillonClipboard>()->getText();
}

}  // namespace qil::Clipboard
