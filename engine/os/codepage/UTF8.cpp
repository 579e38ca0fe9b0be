// UTF-8 <-> UTF-16 by our own code: iconv refuses lone surrogates, which the engine's texts
// may hold. A lone surrogate encodes as U+FFFD; each maximal ill-formed subsequence of the
// input decodes as one U+FFFD.
#include <cstdint>

#include "os/codepage/CodePageBackends.hpp"
#include "os/codepage/Surrogates.hpp"

namespace qil::os {

size_t EncodeUTF8(std::u16string_view text, char* out) {
  size_t count = 0;
  auto put = [&](uint32_t byte) {
    if (out != nullptr) out[count] = static_cast<char>(byte);
    ++count;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      c = CombineSurrogates(c, text[i + 1]);
      ++i;
    } else if (IsSurrogate(c)) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      put(c);
    } else if (c < 0x800) {
      put(0xC0 | (c >> 6));
      put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      put(0xE0 | (c >> 12));
      put(0x80 | ((c >> 6) & 0x3F));
      put(0x80 | (c & 0x3F));
    } else {
      put(0xF0 | (c >> 18));
      put(0x80 | ((c >> 12) & 0x3F));
      put(0x80 | ((c >> 6) & 0x3F));
      put(0x80 | (c & 0x3F));
    }
  }
  return count;
}

size_t DecodeUTF8(std::string_view bytes, char16_t* out) {
  size_t count = 0;
  auto put = [&](uint32_t unit) {
    if (out != nullptr) out[count] = static_cast<char16_t>(unit);
    ++count;
  };
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t b0 = static_cast<uint8_t>(bytes[i]);
    if (b0 < 0x80) {
      put(b0);
      ++i;
      continue;
    }
    // Length and the allowed range of the second byte (which excludes overlong forms,
    // encoded surrogates and values above U+10FFFF).
    size_t length = 0;
    uint8_t lo = 0x80, hi = 0xBF;
    uint32_t c = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2;
      c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3;
      c = b0 & 0x0F;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4;
      c = b0 & 0x07;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      put(0xFFFD);
      ++i;
      continue;
    }
    size_t k = 1;
    for (; k < length && i + k < n; ++k) {
      const uint8_t b = static_cast<uint8_t>(bytes[i + k]);
      const bool ok = (k == 1) ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
      if (!ok) break;
      c = (c << 6) | (b & 0x3F);
    }
    if (k < length) {
      put(0xFFFD);  // the maximal subpart read so far
      i += k;
      continue;
    }
    i += length;
    if (c >= kFirstPairedCodePoint) {
      put(HighSurrogateOf(c));
      put(LowSurrogateOf(c));
    } else {
      put(c);
    }
  }
  return count;
}

}  // namespace qil::os
