// CSVReader: a comma-separated text file read at once into rows of String fields.
// Field syntax: "," separates; a double quote switches quoting on and off and is dropped;
// a backslash escapes "\\", ",", the double quote, and "n" (a line feed). Any other escape,
// and a trailing backslash, is kept literally. Empty lines make no row.
// A handle: copies share one table. One thread at a time.
// CSVRowReader: the same syntax read a row at a time, keeping only the current row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "io/TextReader.hpp"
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
  // The field's units without a copy; empty for a cell outside the rows. Valid until this
  // table is opened again or closed, through any copy of the handle.
  std::u16string_view field(size_t row, size_t column) const;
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

// A file read once from start to end, a row at a time, in CSVReader's syntax and with its
// getters; memory is one row's, however large the file. Unlike a CSVReader it does not
// watch the file. Not a handle: it owns its row. One thread at a time.
class CSVRowReader {
 public:
  // Opens at once; a file that cannot be opened has no rows (the TextReader logs it).
  explicit CSVRowReader(const String& path);

  bool isOpened() const;
  // The file's length in bytes, for room reserved for what it holds; 0 when not opened.
  int64_t size() const;
  // Moves to the next row (empty lines make none); false at the end, with no row left.
  bool next();

  // The current row's fields, none before the first row and at the end.
  size_t columns() const;
  // Empty for a field beyond the row; valid until the next call of next(). Inline, as a
  // reader of a long file asks for a dozen fields a row.
  std::u16string_view field(size_t column) const {
    if (column >= fields_) return {};
    const uint32_t begin = column == 0 ? 0 : fieldEnds_[column - 1];
    return std::u16string_view(units_.data() + begin, fieldEnds_[column] - begin);
  }
  template <class T>
  Optional<T> getOpt(size_t column) const;
  template <class T>
  T get(size_t column) const {
    return getOpt<T>(column).valueOr(T());
  }

 private:
  TextReader reader_;
  // The row's fields end to end; field k < fields_ ends at fieldEnds_[k]. Both buffers may
  // hold more, left from longer rows.
  std::u16string units_;
  Array<uint32_t> fieldEnds_;
  size_t fields_ = 0;
  // Scratch of the split of an ASCII line: the line with room after it, and its marks.
  std::string pad_;
  Array<uint64_t> marks_;
};

template <>
Optional<String> CSVRowReader::getOpt<String>(size_t column) const;
template <>
Optional<int32_t> CSVRowReader::getOpt<int32_t>(size_t column) const;
template <>
Optional<bool> CSVRowReader::getOpt<bool>(size_t column) const;

}  // namespace qil
