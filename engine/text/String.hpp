// The engine's one text type: a growable sequence of UTF-16 code units, always kept
// terminated by a zero unit (zero units may also appear inside). A String is a plain value:
// any thread may use its own Strings; nothing here is shared, logs or locks.
// Also the conversions between UTF-16 and byte strings (a code page, UTF-8 or ASCII).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

#include "text/Array.hpp"

namespace qil {

class String {
 public:
  using value_type = char16_t;
  using size_type = size_t;
  using iterator = char16_t*;
  using const_iterator = const char16_t*;

  // As a substr count: all units from the offset on.
  static constexpr size_t npos = static_cast<size_t>(-1);

  String() = default;
  // `text` is zero-terminated and must not be null.
  String(const char16_t* text) : units_(text) {}
  String(const char16_t* units, size_t count) : units_(units, count) {}
  String(std::u16string_view text) : units_(text) {}
  String(const std::u16string& text) : units_(text) {}
  String(std::u16string&& text) noexcept : units_(std::move(text)) { text.clear(); }
  // `count` copies of one unit.
  String(size_t count, char16_t unit) : units_(count, unit) {}
  // Zero-terminated UTF-32 text (wchar_t is 32-bit here): encoded to UTF-16 with surrogate
  // pairs; values that are not Unicode scalar values become U+FFFD.
  String(const wchar_t* text);

  String(const String& other) = default;
  String(String&& other) noexcept : units_(std::move(other.units_)) { other.units_.clear(); }
  String& operator=(const String& other) = default;
  String& operator=(String&& other) noexcept;
  String& operator=(const char16_t* text);

  // Appends `count` units; no terminator is needed in `units`.
  String& append(const char16_t* units, size_t count);
  String& append(const String& text) { return append(text.data(), text.length()); }
  String& append(char16_t unit);
  String& operator+=(const String& text) { return append(text); }
  String& operator+=(const char16_t* text);
  String& operator+=(char16_t unit) { return append(unit); }
  void reserve(size_t units) { units_.reserve(units); }
  void clear() { units_.clear(); }

  // Equal length and equal units: equal bytes, which memcmp compares a block at a time where
  // the standard string compares 16-bit units one by one.
  bool operator==(const String& other) const {
    return units_.size() == other.units_.size() &&
           std::memcmp(units_.data(), other.units_.data(), units_.size() * sizeof(char16_t)) == 0;
  }
  bool operator==(const char16_t* text) const { return units_ == text; }
  bool operator!=(const String& other) const { return !(*this == other); }
  bool operator!=(const char16_t* text) const { return !(*this == text); }
  // Units compared as unsigned 16-bit numbers; a proper prefix comes first.
  bool operator<(const String& other) const { return units_ < other.units_; }

  // 64-bit FNV-1a over the bytes of the units in memory order (little-endian).
  uint64_t hash() const noexcept;

  size_t length() const { return units_.size(); }
  size_t size() const { return units_.size(); }
  bool empty() const { return units_.empty(); }
  // Unchecked.
  char16_t& operator[](size_t index) { return units_[index]; }
  const char16_t& operator[](size_t index) const { return units_[index]; }
  iterator begin() { return units_.data(); }
  iterator end() { return units_.data() + units_.size(); }
  const_iterator begin() const { return units_.data(); }
  const_iterator end() const { return units_.data() + units_.size(); }
  // Zero-terminated; valid until the String changes.
  const char16_t* c_str() const { return units_.c_str(); }
  const char16_t* data() const { return units_.data(); }
  std::u16string_view view() const { return units_; }
  const std::u16string& str() const { return units_; }

  // Units from `offset` on, at most `count` of them. `offset` must not exceed the length.
  String substr(size_t offset, size_t count = npos) const;
  // Read as a 32-bit integer by the C library's string-to-long rules (leading white space,
  // sign, radix 0 = "0x" hexadecimal / "0" octal / decimal). No digits gives 0; a value out
  // of range gives -2147483648 or 2147483647.
  int32_t toInt(int radix = 0) const;

  // True when the first (last) units equal `text`; true for an empty text.
  bool startsWith(const String& text) const { return startsWith(text.data(), text.length()); }
  bool startsWith(const char16_t* text) const;
  bool endsWith(const String& text) const { return endsWith(text.data(), text.length()); }
  bool endsWith(const char16_t* text) const;

  // Only 'A'..'Z' (lowercased) or 'a'..'z' (uppercased) change.
  String lowercased() const;
  String uppercased() const;
  // Without leading and trailing units in U+0000..U+0020 and U+007F..U+009F.
  String trimmed() const;
  // "" gives no element; otherwise n separators give n + 1 elements, empty ones included.
  Array<String> split(char16_t separator) const;
  String replaced(char16_t from, char16_t to) const;
  // Keeps, in order, the units for which `predicate`(unit) is false.
  template <class Predicate>
  String removedIf(Predicate predicate) const {
    String result;
    result.reserve(length());
    for (char16_t unit : units_) {
      if (!predicate(unit)) result.units_.push_back(unit);
    }
    return result;
  }
  // `fill` units in front up to `width` units; never truncates.
  String paddedLeft(size_t width, char16_t fill) const;
  // " & ' < > become &quot; &amp; &apos; &lt; &gt;.
  String xmlEscaped() const;
  // Narrow(*this).
  std::string narrow() const;

 private:
  bool startsWith(const char16_t* text, size_t count) const;
  bool endsWith(const char16_t* text, size_t count) const;

  std::u16string units_;
};

String operator+(const String& a, const String& b);
String operator+(const String& a, const char16_t* b);
String operator+(const char16_t* a, const String& b);
String operator+(const String& a, char16_t b);
String operator+(char16_t a, const String& b);
String operator+(String&& a, const String& b);
String operator+(String&& a, const char16_t* b);
String operator+(String&& a, char16_t b);

// Code-page selectors, in the numbering the conversions below take.
constexpr uint32_t kCodePageAnsi = 0;        // the system ANSI code page (CP932 here)
constexpr uint32_t kCodePageThreadAnsi = 3;  // the calling thread's ANSI code page (CP932)
constexpr uint32_t kCodePageShiftJIS = 932;
constexpr uint32_t kCodePageUTF8 = 65001;

// UTF-16 to bytes in `codePage`. Characters the code page lacks become its default
// character ("?"); in UTF-8 a lone surrogate becomes EF BF BD. An unknown code page or a
// failed conversion gives "".
std::string NarrowWithCodePage(const String& text, uint32_t codePage);
// Bytes in `codePage` to UTF-16; invalid bytes become the code page's replacement character
// (U+FFFD for UTF-8, U+30FB for CP932). An unknown code page gives "".
String WidenWithCodePage(std::string_view bytes, uint32_t codePage);

// The thread's ANSI code page. Never use it for a file-system path: use NarrowPath.
std::string Narrow(const String& text);
// The system ANSI code page.
String Widen(std::string_view bytes);
std::string ToUTF8(const String& text);
String FromUTF8(std::string_view bytes);
// The bytes of an OS path: file names on Linux are UTF-8, so this is ToUTF8.
inline std::string NarrowPath(const String& path) {
  return ToUTF8(path);
}
// One byte per unit: its low byte (exact for ASCII only).
std::string NarrowASCII(const String& text);
// One unit per byte, sign-extended: 0x80..0xFF become U+FF80..U+FFFF (exact for ASCII only).
String WidenASCII(std::string_view bytes);

// `value` with at most `decimals` digits after the point, rounded half away from zero from
// the exact value of the double; trailing zeros and a trailing point removed; no "-0".
// Negative `decimals` counts as 0. Not finite: "nan", "inf", "-inf".
String ToString(double value, int32_t decimals);

// Writes the text as UTF-8 (for diagnostics and test output).
std::ostream& operator<<(std::ostream& out, const String& text);

}  // namespace qil

template <>
struct std::hash<qil::String> {
  size_t operator()(const qil::String& text) const noexcept {
    return static_cast<size_t>(text.hash());
  }
};
