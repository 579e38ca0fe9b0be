// Values to text (Format, FormatByteSize) and text to optional values (ParseOpt).
// Pure functions, callable from any thread; each call owns its buffers.
#pragma once

#include <cstdint>

#include "text/Optional.hpp"
#include "text/String.hpp"

namespace qil {

// The accumulator of one Format call.
struct FormatBuffer {
  String text;
  int32_t DecimalPlaces = 5;  // kept for a floating-point kind; no argument kind reads it
};

// Decimal digits of an integer, written backwards into a fixed buffer without allocating.
class IntFormatter {
 public:
  explicit IntFormatter(int32_t value) {
    write(value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value), value < 0);
  }
  explicit IntFormatter(uint32_t value) { write(value, false); }

  // Zero-terminated.
  const char16_t* c_str() const { return buffer_ + first_; }
  size_t size() const { return kLast - first_; }
  String str() const { return String(buffer_ + first_, size()); }

 private:
  static constexpr size_t kLast = 21;
  void write(uint64_t magnitude, bool negative);

  char16_t buffer_[22];
  size_t first_ = kLast;
};

void AppendValue(FormatBuffer& buffer, int32_t value);
void AppendValue(FormatBuffer& buffer, uint32_t value);
void AppendValue(FormatBuffer& buffer, bool value);  // "true" / "false"
void AppendValue(FormatBuffer& buffer, const char16_t* text);
void AppendValue(FormatBuffer& buffer, const String& text);
// Not argument kinds: a narrow text or a pointer would otherwise turn into "true", and a
// single unit into its number.
void AppendValue(FormatBuffer& buffer, const char* text) = delete;
void AppendValue(FormatBuffer& buffer, char16_t unit) = delete;
void AppendValue(FormatBuffer& buffer, char unit) = delete;
template <class P>
void AppendValue(FormatBuffer& buffer, const P* pointer) = delete;

// The texts of the values, one after another with nothing in between.
template <class... Args>
String Format(const Args&... args) {
  FormatBuffer buffer;
  (AppendValue(buffer, args), ...);
  return std::move(buffer.text);
}

// "512B", "1.5KiB", "9.77KiB", "8GiB": 2 decimals below 10, 1 below 100, 0 below 1024.
String FormatByteSize(int64_t bytes);

// Reads a T out of a text; empty when there is none. Defined for int32_t and bool.
template <class T>
Optional<T> ParseOpt(const String& text);

// String-to-long rules with radix 0 (see String::toInt); empty when no character was
// consumed; out of range holds -2147483648 or 2147483647; characters after the number ignored.
template <>
Optional<int32_t> ParseOpt<int32_t>(const String& text);

// Trimmed and lower-cased: "true" or "false", else empty.
template <>
Optional<bool> ParseOpt<bool>(const String& text);

}  // namespace qil
