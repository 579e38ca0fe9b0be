// The C library's string-to-long reading on UTF-16 units, with the result clamped to 32 bits
// (as where long is 32-bit). Shared by String::toInt and ParseOpt; pure, any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qil::detail {

struct ParsedInt {
  int32_t value = 0;
  size_t consumed = 0;  // 0 when no number was read
};

// Leading white space (" \t\n\v\f\r"), optional sign, then digits of `radix` (2..36); radix 0
// takes "0x"/"0X" as hexadecimal, a leading "0" as octal, else decimal; radix 16 also accepts
// a "0x" prefix. Reading stops at the first unit that is not a digit.
ParsedInt ParseInt32(const char16_t* units, size_t count, int radix);

}  // namespace qil::detail
