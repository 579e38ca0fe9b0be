// Private helper of the image coders: the bytes from a reader's position to its end.
#pragma once

#include <cstdint>
#include <vector>

#include "io/Reader.hpp"

namespace qil::detail {

// Only the bytes actually read (a reader not at position 0 holds fewer than its size).
// `limit` caps the count; more than that gives nothing.
inline std::vector<uint8_t> ReadRest(IReader& reader, int64_t limit = INT64_MAX) {
  const int64_t pos = reader.getPos();
  const int64_t rest = reader.size() - pos;
  if (rest <= 0 || rest > limit) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(rest));
  const int64_t got = reader.read(bytes.data(), rest);
  bytes.resize(static_cast<size_t>(got > 0 ? got : 0));
  return bytes;
}

}  // namespace qil::detail
