// INIReader: an INI file (section headers "[name]", "key = value" lines, ";" and "#"
// comment lines) parsed at once into names "Section.key" (or "key" outside sections) with
// typed look-ups. Names are case-sensitive; nothing is quoted or escaped.
// A handle: copies share one table. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "text/Optional.hpp"
#include "text/String.hpp"

namespace qil {

class INIReader {
 public:
  // Empty; not opened.
  INIReader();
  explicit INIReader(const String& path, bool monitorChanges = false);

  // Closes first. A file that cannot be opened logs 41; a syntax error logs its message
  // (44..48, with the line number) and 42. Either way the reader holds no names.
  bool open(const String& path, bool monitorChanges = false);
  void close();
  bool isOpened() const;

  Optional<String> lookup(const String& name) const;
  // T is bool ("true"/"false", trimmed, any ASCII case), int32_t and uint32_t (C notation
  // with automatic radix, trailing text ignored) or String.
  template <class T>
  Optional<T> getOpt(const String& name) const;

  bool getOr(const String& name, bool fallback) const;
  int32_t getOr(const String& name, int32_t fallback) const;
  String getOr(const String& name, const String& fallback) const;
  String getOr(const String& name, const char16_t* fallback) const;

  struct CINIReader;

 private:
  std::shared_ptr<CINIReader> impl_;
};

template <>
Optional<bool> INIReader::getOpt<bool>(const String& name) const;
template <>
Optional<int32_t> INIReader::getOpt<int32_t>(const String& name) const;
template <>
Optional<uint32_t> INIReader::getOpt<uint32_t>(const String& name) const;
template <>
Optional<String> INIReader::getOpt<String>(const String& name) const;

namespace detail {
// The C library's string-to-unsigned-long on a 32-bit long: white space, sign, radix 0;
// out of range gives 4294967295, a minus sign negates modulo 2^32; none without digits.
Optional<uint32_t> ParseUInt32(const String& text);
}  // namespace detail

}  // namespace qil
