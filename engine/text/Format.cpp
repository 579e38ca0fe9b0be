// Format, the integer writer, FormatByteSize, ParseOpt and Base64.
#include "text/Format.hpp"

#include "text/Base64.hpp"
#include "text/IntegerParse.hpp"

namespace qil {
namespace {

// The two digits of v, from 0 to 99, sit at indexes 2 * v and 2 * v + 1, so 47 reads "4" at 94 and
// "7" at 95. This lets write divide once for every two digits.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

constexpr const char16_t* kByteUnits[] = {u"B",   u"KiB", u"MiB", u"GiB", u"TiB",
                                          u"PiB", u"EiB", u"ZiB", u"YiB"};

}  // namespace

// Fills the buffer from its end, because the lowest digits come out first. The 21 units before the
// terminator hold the longest case, 20 digits of a 64-bit magnitude and a sign. For -1234 it
// stores "34", "12" and "-", which leaves first_ at 16 and a size of 5.
void IntFormatter::write(uint64_t magnitude, bool negative) {
  size_t i = kLast;
  buffer_[i] = u'\0';
  while (magnitude >= 100) {
    const size_t pair = static_cast<size_t>(magnitude % 100) * 2;
    buffer_[--i] = static_cast<char16_t>(kDigitPairs[pair + 1]);
    buffer_[--i] = static_cast<char16_t>(kDigitPairs[pair]);
    magnitude /= 100;
  }
  // The magnitude is now 0 to 99. A single digit skips the pair table so that no leading zero
  // appears, and zero itself still writes "0".
  if (magnitude >= 10) {
    const size_t pair = static_cast<size_t>(magnitude) * 2;
    buffer_[--i] = static_cast<char16_t>(kDigitPairs[pair + 1]);
    buffer_[--i] = static_cast<char16_t>(kDigitPairs[pair]);
  } else {
    buffer_[--i] = static_cast<char16_t>(u'0' + magnitude);
  }
  if (negative) buffer_[--i] = u'-';
  first_ = i;
}

void AppendValue(FormatBuffer& buffer, int32_t value) {
  IntFormatter digits(value);
  buffer.text.append(digits.c_str(), digits.size());
}

void AppendValue(FormatBuffer& buffer, uint32_t value) {
  IntFormatter digits(value);
  buffer.text.append(digits.c_str(), digits.size());
}

void AppendValue(FormatBuffer& buffer, bool value) {
  static const String kTrue(u"true");
  static const String kFalse(u"false");
  buffer.text.append(value ? kTrue : kFalse);
}

void AppendValue(FormatBuffer& buffer, const char16_t* text) {
  buffer.text += text;
}

void AppendValue(FormatBuffer& buffer, const String& text) {
  buffer.text.append(text);
}

String FormatByteSize(int64_t bytes) {
  double x = static_cast<double>(bytes);
  int32_t decimals = 0;
  size_t unit = 0;
  // Each pass divides by 1024 until the number is short enough to print: 1536 becomes 1.5 with
  // unit 1, giving "1.5KiB". A negative count is below 10 at once, so it keeps the unit "B".
  for (; unit < 9; ++unit) {
    if (x < 10) {
      decimals = 2;
      break;
    }
    if (x < 100) {
      decimals = 1;
      break;
    }
    if (x < 1024) {
      decimals = 0;
      break;
    }
    // Leaving here keeps unit at 8, the last valid index of kByteUnits. An int64_t count ends near
    // 8 EiB, unit 6.
    if (unit == 8) break;  // no larger unit: keep the yobibytes as they are
    x /= 1024;
  }
  return ToString(x, decimals) + kByteUnits[unit];
}

template <>
Optional<int32_t> ParseOpt<int32_t>(const String& text) {
  const detail::ParsedInt parsed = detail::ParseInt32(text.data(), text.length(), 0);
  // The value is 0 both for "0" and for text without a number; only consumed tells them apart.
  if (parsed.consumed == 0) return {};
  return parsed.value;
}

template <>
Optional<bool> ParseOpt<bool>(const String& text) {
  // Case folding covers A to Z only, which is enough for these two words; " TRUE\n" reads as true.
  const String word = text.trimmed().lowercased();
  if (word == u"true") return true;
  if (word == u"false") return false;
  return {};
}

String Base64::Encode(const void* data, size_t n) {
  static constexpr char16_t kAlphabet[] =
      u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  // Starting with "=" everywhere means the tail branches write only their digits and the padding
  // is already there. Four bytes give (4 + 2) / 3 * 4 = 8 units.
  String out((n + 2) / 3 * 4, u'=');
  size_t o = 0;
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    // Three bytes are 24 bits, cut into four 6-bit indexes: 77, 97, 110 ("Man") become 19, 22, 5,
    // 46, which is "TWFu".
    const unsigned b0 = bytes[i], b1 = bytes[i + 1], b2 = bytes[i + 2];
    out[o++] = kAlphabet[b0 >> 2];
    out[o++] = kAlphabet[((b0 << 4) | (b1 >> 4)) & 63];
    out[o++] = kAlphabet[((b1 << 2) | (b2 >> 6)) & 63];
    out[o++] = kAlphabet[b2 & 63];
  }
  // One leftover byte fills two digits, with the missing low bits as zeros: 77 gives 19 and 16, so
  // "TQ==".
  if (n - i == 1) {
    const unsigned b0 = bytes[i];
    out[o++] = kAlphabet[b0 >> 2];
    out[o++] = kAlphabet[(b0 & 3) << 4];
  } else if (n - i == 2) {
    // Two leftover bytes fill three digits: 77, 97 give 19, 22 and 4, so "TWE=".
    const unsigned b0 = bytes[i], b1 = bytes[i + 1];
    out[o++] = kAlphabet[b0 >> 2];
    out[o++] = kAlphabet[((b0 << 4) | (b1 >> 4)) & 63];
    out[o++] = kAlphabet[(b1 & 15) << 2];
  }
  return out;
}

}  // namespace qil
