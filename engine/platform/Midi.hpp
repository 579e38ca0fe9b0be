// Public MIDI output: one raw message to the synthesiser. Main thread.
#pragma once

#include <cstdint>

#include "text/Array.hpp"

namespace qil::Midi {

// A channel message of 1 to 3 bytes, or a whole system-exclusive message (0xF0 ... 0xF7);
// false when it was not sent (no device, a file playing, an empty or over-long message).
bool Send(const Array<uint8_t>& bytes);

}  // namespace qil::Midi
