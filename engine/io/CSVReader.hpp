// CSVReader: a comma-separated text file read at once into rows of String fields.
// Field syntax: "," separates; a double quote switches quoting on and off and is dropped;
// a backslash escapes "\\", ",", the double quote, and "n" (a line feed). Any other escape,
// and a trailing backslash, is kept literally. Empty lines make no row.
// A handle: copies share one table. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "text/Array.hpp"
#include "text/Optional.hpp"
#include "text/String.hpp"

namespace qil {

class CSVReader {
 public:
  // Empty; not opened.
  CSVReader();
  explicit CSVReader(const String& path);

  // Closes first; false when the file cannot be opened (the TextReader logs it).
  bool open(const String& path);
  void close();
  bool isOpened() const;

  size_t rows() const;
  // 0 for a row that does not exist.
  size_t columns(size_t row) const;
  Optional<String> lookup(size_t row, size_t column) const;
  // T is String, int32_t (C notation with automatic radix, trailing text ignored) or bool
  // ("true"/"false", trimmed, any ASCII case).
  template <class T>
  Optional<T> getOpt(size_t row, size_t column) const;
  // getOpt, or "" / 0 / false.
  template <class T>
  T get(size_t row, size_t column) const {
    return getOpt<T>(row, column).valueOr(T());
  }

  // One line split into fields (exposed for tests and tools).
  static Array<String> SplitLine(const String& line);

  struct CCSVReader;

 private:
  std::shared_ptr<CCSVReader> impl_;
};

template <>
Optional<String> CSVReader::getOpt<String>(size_t row, size_t column) const;
template <>
Optional<int32_t> CSVReader::getOpt<int32_t>(size_t row, size_t column) const;
template <>
Optional<bool> CSVReader::getOpt<bool>(size_t row, size_t column) const;

}  // namespace qil
