// The copy rule shared by every reader over bytes in memory (ByteArray, embedded resources).
#pragma once

#include <cstdint>
#include <cstring>

namespace qil::detail {

// Copies up to `size` bytes from data[pos...]; nothing when pos lies outside 0..dataSize or
// dst is null. Returns the count copied.
inline int64_t CopyFromMemory(void* dst, const uint8_t* data, int64_t dataSize, int64_t pos,
                              int64_t size) {
  if (dst == nullptr || pos < 0 || pos > dataSize || size <= 0) {
    return 0;
  }
  const int64_t count = size < dataSize - pos ? size : dataSize - pos;
  if (count > 0) {
    std::memcpy(dst, data + pos, static_cast<size_t>(count));
  }
  return count;
}

}  // namespace qil::detail
