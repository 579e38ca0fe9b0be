// Public MIDI functions.
#include "platform/Midi.hpp"

#include "base/QuillonEngine.hpp"
#include "platform/IQuillonMidi.hpp"

namespace qil::Midi {

// Forwards to the engine's MIDI component, so the engine instance and that component must exist
// first.
bool Send(const Array<uint8_t>& bytes) {
  return QuillonEngine::instance->get<IQuillonMidi>()->send(bytes);
}

}  // namespace qil::Midi
