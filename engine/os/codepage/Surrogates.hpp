// UTF-16 surrogates: a code point above U+FFFF is written as a high unit (U+D800..U+DBFF)
// followed by a low one (U+DC00..U+DFFF); a unit of either range alone is no character. The
// one place these ranges are spelt out for the engine's run-time code. Pure; any thread.
#pragma once

#include <cstdint>

namespace qil::os {

// The first code point written as a pair; every one below it is a single unit.
inline constexpr uint32_t kFirstPairedCodePoint = 0x10000;

// The value of a UTF-16 unit (or of a decoded code point) in the high half's range.
constexpr bool IsHighSurrogate(uint32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

// In the low half's range.
constexpr bool IsLowSurrogate(uint32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// In either half's range: as a code point, one that no encoding may carry.
constexpr bool IsSurrogate(uint32_t value) {
  return value >= 0xD800 && value <= 0xDFFF;
}

// The code point of a high unit followed by a low one (both in their ranges).
constexpr uint32_t CombineSurrogates(uint32_t high, uint32_t low) {
  return kFirstPairedCodePoint + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// The two units of a code point from kFirstPairedCodePoint to U+10FFFF.
constexpr char16_t HighSurrogateOf(uint32_t codePoint) {
  return static_cast<char16_t>(0xD800 + ((codePoint - kFirstPairedCodePoint) >> 10));
}
constexpr char16_t LowSurrogateOf(uint32_t codePoint) {
  return static_cast<char16_t>(0xDC00 + ((codePoint - kFirstPairedCodePoint) & 0x3FF));
}

}  // namespace qil::os
