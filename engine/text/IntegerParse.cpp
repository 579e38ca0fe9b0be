// String-to-long reading on UTF-16 units with 32-bit clamping.
#include "text/IntegerParse.hpp"

namespace qil::detail {
namespace {

inline bool IsSpace(char16_t u) {
  return u == u' ' || (u >= u'\t' && u <= u'\r');
}

// Letters count 10 to 35 in either case, whatever the radix. The 99 is above every accepted radix,
// so any other unit ends the number.
inline int DigitValue(char16_t u) {
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'a' && u <= u'z') return u - u'a' + 10;
  if (u >= u'A' && u <= u'Z') return u - u'A' + 10;
  return 99;
}

}  // namespace

ParsedInt ParseInt32(const char16_t* units, size_t count, int radix) {
  ParsedInt result;
  // An unsupported radix reports consumed 0, just like text without a number.
  if (radix < 0 || radix == 1 || radix > 36) return result;
  size_t i = 0;
  while (i < count && IsSpace(units[i])) ++i;
  bool negative = false;
  if (i < count && (units[i] == u'+' || units[i] == u'-')) {
    negative = units[i] == u'-';
    ++i;
  }
  // "0x" counts only when a hexadecimal digit follows; otherwise the "0" alone is read.
  const bool hexPrefix = i + 2 < count && units[i] == u'0' &&
                         (units[i + 1] == u'x' || units[i + 1] == u'X') &&
                         DigitValue(units[i + 2]) < 16;
  if ((radix == 0 || radix == 16) && hexPrefix) {
    radix = 16;
    i += 2;
  } else if (radix == 0) {
    // The leading "0" is not skipped: it is read as an octal digit, so "0" alone still counts as a
    // number and "08" stops after one unit with value 0.
    radix = (i < count && units[i] == u'0') ? 8 : 10;
  }
  // The negative range reaches one further than the positive one.
  const uint64_t limit = negative ? 2147483648ull : 2147483647ull;
  uint64_t magnitude = 0;
  const size_t first = i;
  for (; i < count; ++i) {
    const int digit = DigitValue(units[i]);
    if (digit >= radix) break;
    magnitude = magnitude * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit);
    // Holding at limit + 1 keeps the next multiplication by at most 36 far inside 64 bits, however
    // long the number is, and still marks it as out of range.
    if (magnitude > limit) magnitude = limit + 1;  // saturate; keeps consuming digits
  }
  // A lone sign or blank text ends here with consumed 0, although i has moved.
  if (i == first) return result;
  if (magnitude > limit) magnitude = limit;
  // Counted from the start of the text, so white space, sign and prefix are included.
  result.consumed = i;
  // Negated in 64 bits because 2147483648 does not fit an int32_t before the sign is applied.
  result.value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude))
                          : static_cast<int32_t>(magnitude);
  return result;
}

}  // namespace qil::detail
