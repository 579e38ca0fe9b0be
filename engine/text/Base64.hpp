// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks). Pure, any thread.
// The ByteArray overload lives with ByteArray in io.
#pragma once

#include <cstddef>

#include "text/String.hpp"

namespace qil::Base64 {

// 4 * ceil(n / 3) units; no bytes give "".
String Encode(const void* data, size_t n);

}  // namespace qil::Base64
