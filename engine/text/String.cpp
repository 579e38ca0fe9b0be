// String operations, conversions and the exact double-to-text conversion.
#include "text/String.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <ostream>

#include "os/codepage/CodePage.hpp"
#include "os/codepage/Surrogates.hpp"
#include "text/IntegerParse.hpp"

namespace qil {

// Reads each wchar_t as a whole code point up to the terminating zero; the pointer must not be
// null.
String::String(const wchar_t* text) {
  for (; *text != L'\0'; ++text) {
    uint32_t c = static_cast<uint32_t>(*text);
    // Surrogate values and numbers beyond Unicode become U+FFFD, so this constructor stores
    // surrogates only as complete pairs.
    if (c > 0x10FFFF || os::IsSurrogate(c)) c = 0xFFFD;
    if (c >= os::kFirstPairedCodePoint) {
      units_.push_back(os::HighSurrogateOf(c));
      units_.push_back(os::LowSurrogateOf(c));
    } else {
      units_.push_back(static_cast<char16_t>(c));
    }
  }
}

String& String::operator=(String&& other) noexcept {
  // Without this test a self-move would reach the clear below and lose the text. The clear is
  // needed because a moved-from standard string has unspecified contents; here the source ends up
  // empty.
  if (this != &other) {
    units_ = std::move(other.units_);
    other.units_.clear();
  }
  return *this;
}

String& String::operator=(const char16_t* text) {
  units_ = text;
  return *this;
}

String& String::append(const char16_t* units, size_t count) {
  units_.append(units, count);
  return *this;
}

String& String::append(char16_t unit) {
  units_.push_back(unit);
  return *this;
}

String& String::operator+=(const char16_t* text) {
  units_.append(text);
  return *this;
}

// 64-bit FNV-1a over the low byte and then the high byte of each unit. Taking the bytes by
// arithmetic makes the result independent of the machine's byte order.
uint64_t String::hash() const noexcept {
  uint64_t h = 14695981039346656037ull;
  for (char16_t unit : units_) {
    h = (h ^ (unit & 0xFFu)) * 1099511628211ull;
    h = (h ^ (unit >> 8)) * 1099511628211ull;
  }
  return h;
}

// A count past the end is shortened, but an offset greater than the length throws
// std::out_of_range.
String String::substr(size_t offset, size_t count) const {
  return String(units_.substr(offset, count));
}

// Returns 0 when there is no number, the same as for "0"; use ParseOpt where the difference
// matters.
int32_t String::toInt(int radix) const {
  return detail::ParseInt32(units_.data(), units_.size(), radix).value;
}

bool String::startsWith(const char16_t* text, size_t count) const {
  return count <= units_.size() && units_.compare(0, count, text, count) == 0;
}

bool String::endsWith(const char16_t* text, size_t count) const {
  // The length test must come first, since size() - count would wrap around for a longer text. An
  // empty text matches every string.
  return count <= units_.size() && units_.compare(units_.size() - count, count, text, count) == 0;
}

bool String::startsWith(const char16_t* text) const {
  return startsWith(text, std::char_traits<char16_t>::length(text));
}

bool String::endsWith(const char16_t* text) const {
  return endsWith(text, std::char_traits<char16_t>::length(text));
}

String String::lowercased() const {
  String result(*this);
  for (char16_t& unit : result.units_) {
    // Only A to Z change, so the length stays the same and the result does not depend on a locale;
    // accented letters are left alone.
    if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit + 32);
  }
  return result;
}

String String::uppercased() const {
  String result(*this);
  for (char16_t& unit : result.units_) {
    if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - 32);
  }
  return result;
}

namespace {

// Covers the space, the control characters below it, and U+007F to U+009F. The no-break space
// U+00A0 is kept.
inline bool IsTrimmed(char16_t unit) {
  return unit <= 0x20 || (unit >= 0x7F && unit <= 0x9F);
}

}  // namespace

String String::trimmed() const {
  size_t first = 0;
  size_t last = units_.size();
  while (first < last && IsTrimmed(units_[first])) ++first;
  while (last > first && IsTrimmed(units_[last - 1])) --last;
  return String(units_.data() + first, last - first);
}

Array<String> String::split(char16_t separator) const {
  Array<String> parts;
  // Empty text gives no parts at all, not one empty part.
  if (units_.empty()) return parts;
  size_t start = 0;
  // The index runs one past the last unit so that the end closes the final part. Empty parts are
  // kept: ",a," split at the comma gives "", "a" and "".
  for (size_t i = 0; i <= units_.size(); ++i) {
    if (i == units_.size() || units_[i] == separator) {
      parts.emplace_back(units_.data() + start, i - start);
      start = i + 1;
    }
  }
  return parts;
}

String String::replaced(char16_t from, char16_t to) const {
  String result(*this);
  for (char16_t& unit : result.units_) {
    if (unit == from) unit = to;
  }
  return result;
}

String String::paddedLeft(size_t width, char16_t fill) const {
  // Text already wide enough is returned whole, never cut; "7" padded to 3 with "0" gives "007".
  if (units_.size() >= width) return *this;
  String result;
  result.reserve(width);
  result.units_.assign(width - units_.size(), fill);
  result.units_.append(units_);
  return result;
}

String String::xmlEscaped() const {
  String result;
  result.reserve(units_.size());
  // Each source unit is looked at once, so the "&" of an inserted entity is not escaped again.
  // Text that already holds "&lt;" does become "&amp;lt;".
  for (char16_t unit : units_) {
    switch (unit) {
      case u'"':
        result.units_.append(u"&quot;");
        break;
      case u'&':
        result.units_.append(u"&amp;");
        break;
      case u'\'':
        result.units_.append(u"&apos;");
        break;
      case u'<':
        result.units_.append(u"&lt;");
        break;
      case u'>':
        result.units_.append(u"&gt;");
        break;
      default:
        result.units_.push_back(unit);
    }
  }
  return result;
}

std::string String::narrow() const {
  return Narrow(*this);
}

String operator+(const String& a, const String& b) {
  String result;
  result.reserve(a.length() + b.length());
  // append returns an lvalue reference, so without the move the return would copy the text. The
  // reserve above lets both appends share one allocation.
  return std::move(result.append(a).append(b));
}

String operator+(const String& a, const char16_t* b) {
  const size_t n = std::char_traits<char16_t>::length(b);
  String result;
  result.reserve(a.length() + n);
  return std::move(result.append(a).append(b, n));
}

String operator+(const char16_t* a, const String& b) {
  const size_t n = std::char_traits<char16_t>::length(a);
  String result;
  result.reserve(n + b.length());
  return std::move(result.append(a, n).append(b));
}

String operator+(const String& a, char16_t b) {
  String result;
  result.reserve(a.length() + 1);
  return std::move(result.append(a).append(b));
}

String operator+(char16_t a, const String& b) {
  String result;
  result.reserve(1 + b.length());
  return std::move(result.append(a).append(b));
}

// The overloads taking a temporary on the left append to its own buffer, so a chain of + can keep
// reusing one buffer.
String operator+(String&& a, const String& b) {
  return std::move(a.append(b));
}

String operator+(String&& a, const char16_t* b) {
  return std::move(a += b);
}

String operator+(String&& a, char16_t b) {
  return std::move(a.append(b));
}

std::string NarrowWithCodePage(const String& text, uint32_t codePage) {
  if (text.empty()) return {};
  // The first call, without a buffer, only measures; the second fills exactly that many bytes. A
  // zero or differing count yields empty text, so callers cannot tell a failed conversion from
  // empty input.
  const size_t count = os::EncodeFromUTF16(codePage, text.view(), nullptr, 0);
  if (count == 0) return {};
  std::string bytes(count, '\0');
  if (os::EncodeFromUTF16(codePage, text.view(), bytes.data(), bytes.size()) != count) return {};
  return bytes;
}

String WidenWithCodePage(std::string_view bytes, uint32_t codePage) {
  std::u16string units;
  if (codePage == kCodePageUTF8) {
    // The UTF-8 decoder reads a zero byte as U+0000 whatever precedes it, so the terminator
    // pass below would only add and drop that unit: skip the copy.
    const size_t count = os::DecodeToUTF16(codePage, bytes, nullptr, 0);
    if (count == 0) return {};
    units.resize(count);
    if (os::DecodeToUTF16(codePage, bytes, units.data(), count) != count) return {};
    return String(std::move(units));
  }
  // The terminating zero is converted too and its unit dropped afterwards.
  std::string withTerminator;
  withTerminator.reserve(bytes.size() + 1);
  withTerminator.append(bytes);
  withTerminator.push_back('\0');
  const size_t count = os::DecodeToUTF16(codePage, withTerminator, nullptr, 0);
  if (count == 0) return {};
  units.resize(count);
  if (os::DecodeToUTF16(codePage, withTerminator, units.data(), count) != count) return {};
  // Removes the unit made from the added zero byte; the count check above ensures there is one to
  // remove.
  units.pop_back();
  return String(std::move(units));
}

std::string Narrow(const String& text) {
  return NarrowWithCodePage(text, kCodePageThreadAnsi);
}

String Widen(std::string_view bytes) {
  return WidenWithCodePage(bytes, kCodePageAnsi);
}

std::string ToUTF8(const String& text) {
  return NarrowWithCodePage(text, kCodePageUTF8);
}

String FromUTF8(std::string_view bytes) {
  return WidenWithCodePage(bytes, kCodePageUTF8);
}

std::string NarrowASCII(const String& text) {
  std::string bytes(text.length(), '\0');
  // Keeps the low 8 bits of each unit without a check: U+0141 turns into 0x41, "A". Use ToUTF8 for
  // text beyond single bytes.
  for (size_t i = 0; i < text.length(); ++i) bytes[i] = static_cast<char>(text[i] & 0xFF);
  return bytes;
}

String WidenASCII(std::string_view bytes) {
  std::u16string units(bytes.size(), u'\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Bytes from 0x80 are sign-extended, so 0xE9 becomes U+FFE9 and not U+00E9. NarrowASCII masks
    // the high byte away and gets 0xE9 back.
    units[i] = static_cast<char16_t>(static_cast<int16_t>(static_cast<signed char>(bytes[i])));
  }
  return String(std::move(units));
}

String ToString(double value, int32_t decimals) {
  if (!std::isfinite(value)) {
    if (std::isnan(value)) return u"nan";
    return value < 0 ? u"-inf" : u"inf";
  }
  if (decimals < 0) decimals = 0;
  // A double's exact decimal expansion has at most 1074 digits after the point, so any
  // larger count gives the same text once trailing zeros are removed.
  if (decimals > 1100) decimals = 1100;
  // signbit also reports -0.0, which a comparison with zero would miss; the sign is settled at the
  // end, once the rounded digits are known.
  const bool negative = std::signbit(value);
  const double magnitude = std::fabs(value);

  // Exact expansion: fixed notation is exact once the precision covers every fractional
  // digit of the value (2^-k has exactly k of them, and k never exceeds 1074).
  int exponent = 0;
  std::frexp(magnitude, &exponent);
  // frexp gives a fraction in [0.5, 1) times 2^exponent, and a double has 53 significant bits, so
  // its lowest bit is no smaller than 2^(exponent - 53). For 0.1 the exponent is -3, so 56 digits
  // are enough.
  int exact = magnitude == 0 ? 0 : 53 - exponent;
  if (exact < 0) exact = 0;
  if (exact > 1074) exact = 1074;
  // Taking the larger count also guarantees that at least `decimals` digits follow the point when
  // the text is cut below.
  const int precision = exact > decimals ? exact : decimals;
  char buffer[1500];  // at most 309 integer digits, the point and 1100 fractional digits
  const std::to_chars_result written = std::to_chars(buffer, buffer + sizeof(buffer), magnitude,
                                                     std::chars_format::fixed, precision);
  if (written.ec != std::errc()) return {};
  const std::string digits(buffer, written.ptr);

  // Keep `decimals` fractional digits, rounding half away from zero.
  const size_t point = digits.find('.');
  std::string kept;
  bool roundUp = false;
  if (point == std::string::npos) {
    kept = digits;
  } else {
    const size_t end = point + 1 + static_cast<size_t>(decimals);
    kept = digits.substr(0, end);
    // One digit decides correctly because the expansion is exact and not already rounded. 1.005 is
    // stored slightly below that value, so with 2 decimals the next digit is 4 and the result is
    // "1".
    roundUp = end < digits.size() && digits[end] >= '5';
  }
  if (roundUp) {
    bool carry = true;
    // Carries leftwards through the nines, stepping over the point: 9.996 with 2 decimals is cut
    // to "9.99", turns into "0.00" with a carry left over, and the inserted "1" makes "10.00".
    for (size_t i = kept.size(); carry && i > 0; --i) {
      char& digit = kept[i - 1];
      if (digit == '.') continue;
      carry = digit == '9';
      digit = carry ? '0' : static_cast<char>(digit + 1);
    }
    if (carry) kept.insert(kept.begin(), '1');
  }
  // Zeros are stripped only when there is a point, otherwise "100" would shrink to "1". With 0
  // decimals the cut can leave "3.", whose point goes here too.
  if (kept.find('.') != std::string::npos) {
    while (!kept.empty() && kept.back() == '0') kept.pop_back();
    if (!kept.empty() && kept.back() == '.') kept.pop_back();
  }
  // Values that round to zero lose their sign: -0.001 with 2 decimals gives "0".
  if (negative && kept != "0") kept.insert(kept.begin(), '-');
  return WidenASCII(kept);
}

std::ostream& operator<<(std::ostream& out, const String& text) {
  // Streams receive UTF-8 whatever the code pages used by Narrow and Widen.
  return out << ToUTF8(text);
}

}  // namespace qil
