// The editor's frame delta from two readings of the engine's millisecond clock. Pure
// arithmetic; any thread.
#pragma once

#include <cstdint>

namespace qil {

// Seconds from `lastReading` to `reading`. The subtraction is done in 32-bit unsigned
// integers, so milliseconds are never lost to a float's precision however long the machine
// has been up, and the frame across the clock's wrap after 2^32 ms still gets its true delta.
inline float LkFrameDelta(uint32_t reading, uint32_t lastReading) {
  return static_cast<float>(static_cast<uint32_t>(reading - lastReading)) / 1000.0f;
}

}  // namespace qil
