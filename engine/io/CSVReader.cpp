// CSVReader: the escaped-list field syntax (escape "\\", separator ",", quote '"') on UTF-16
// lines, written out so that a bad escape keeps its characters instead of failing the line.
#include "io/CSVReader.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "io/FileMonitor.hpp"
#include "io/FileSystem.hpp"
#include "io/TextReader.hpp"
#include "text/Format.hpp"

namespace qil {

namespace {

// Splits one line, handing each field's units to `sink.add` and each field break to
// `sink.next`.
template <class Sink>
void Split(const char16_t* line, size_t n, Sink& sink) {
  bool quoted = false;
  for (size_t i = 0; i < n; ++i) {
    const char16_t unit = line[i];
    if (unit == u'\\') {
      if (i + 1 < n) {
        const char16_t next = line[i + 1];
        if (next == u'\\' || next == u',' || next == u'"') {
          sink.add(next);
          ++i;
          continue;
        }
        if (next == u'n') {
          sink.add(u'\n');
          ++i;
          continue;
        }
      }
      sink.add(unit);  // not an escape: kept as it stands
    } else if (unit == u'"') {
      quoted = !quoted;
    } else if (unit == u',' && !quoted) {
      sink.next();
    } else {
      sink.add(unit);
    }
  }
}

}  // namespace

// The fields of all rows are kept end to end in one buffer, each known by where it ends, so
// a file of a million fields costs a few allocations rather than one or more per field.
struct CSVReader::CCSVReader {
  std::u16string units;
  // Field k's units are units[k == 0 ? 0 : fieldEnds[k - 1] .. fieldEnds[k]).
  Array<uint32_t> fieldEnds;
  // Row r's fields are fieldEnds[rowStarts[r]] .. fieldEnds[rowStarts[r + 1] - 1].
  Array<size_t> rowStarts{0};
  String path;
  FileMonitor monitor;
  bool opened = false;

  void close() {
    if (!opened) return;
    clearRows();
    path.clear();
    monitor.close();
    opened = false;
  }

  void clearRows() {
    units.clear();
    fieldEnds.clear();
    rowStarts.assign(1, 0);
  }

  size_t rowCount() const { return rowStarts.size() - 1; }

  size_t columnCount(size_t row) const {
    return row < rowCount() ? rowStarts[row + 1] - rowStarts[row] : 0;
  }

  // False for a cell outside the rows.
  bool field(size_t row, size_t column, std::u16string_view& text) const {
    if (column >= columnCount(row)) return false;
    const size_t k = rowStarts[row] + column;
    const size_t begin = k == 0 ? 0 : fieldEnds[k - 1];
    text = std::u16string_view(units).substr(begin, fieldEnds[k] - begin);
    return true;
  }

  // Appends a row. A table holds up to 4 G units of text; a line beyond that is dropped.
  void add(const String& line) {
    if (units.size() + line.length() > UINT32_MAX) return;
    // A field never holds more units than its line.
    const size_t base = units.size();
    units.resize(base + line.length());
    struct Sink {
      CCSVReader& table;
      size_t end;
      void add(char16_t unit) { table.units[end++] = unit; }
      void next() { table.fieldEnds.push_back(static_cast<uint32_t>(end)); }
    } sink{*this, base};
    Split(line.data(), line.length(), sink);
    sink.next();
    units.resize(sink.end);
    rowStarts.push_back(fieldEnds.size());
  }
};

CSVReader::CSVReader() : impl_(std::make_shared<CCSVReader>()) {}

CSVReader::CSVReader(const String& path) : CSVReader() {
  open(path);
}

Array<String> CSVReader::SplitLine(const String& line) {
  struct Sink {
    Array<String> fields = Array<String>(1);
    void add(char16_t unit) { fields.back() += unit; }
    void next() { fields.emplace_back(); }
  } sink;
  Split(line.data(), line.length(), sink);
  return std::move(sink.fields);
}

bool CSVReader::open(const String& path) {
  impl_->close();
  TextReader reader(path);
  if (!reader.isOpened()) {
    return false;
  }
  impl_->path = path;
  impl_->opened = true;
  impl_->monitor.open(path);
  impl_->clearRows();
  // A unit per byte at most, and at most a field per byte and line: room reserved for the
  // largest case is only address space until it is used.
  const int64_t size = FileSystem::Size(path);
  if (size > 0 && size < (int64_t{1} << 32)) {
    impl_->units.reserve(static_cast<size_t>(size));
    impl_->fieldEnds.reserve(static_cast<size_t>(size) + 1);
  }
  String line;
  while (reader.readLine(line)) {
    if (!line.empty()) impl_->add(line);
  }
  return true;
}

void CSVReader::close() {
  impl_->close();
}

bool CSVReader::isOpened() const {
  return impl_->opened;
}

size_t CSVReader::rows() const {
  return impl_->rowCount();
}

size_t CSVReader::columns(size_t row) const {
  return impl_->columnCount(row);
}

Optional<String> CSVReader::lookup(size_t row, size_t column) const {
  std::u16string_view text;
  if (impl_->field(row, column, text)) return String(text);
  return {};
}

template <>
Optional<String> CSVReader::getOpt<String>(size_t row, size_t column) const {
  return lookup(row, column);
}

template <>
Optional<int32_t> CSVReader::getOpt<int32_t>(size_t row, size_t column) const {
  std::u16string_view text;
  return impl_->field(row, column, text) ? ParseOpt<int32_t>(String(text)) : Optional<int32_t>();
}

template <>
Optional<bool> CSVReader::getOpt<bool>(size_t row, size_t column) const {
  std::u16string_view text;
  return impl_->field(row, column, text) ? ParseOpt<bool>(String(text)) : Optional<bool>();
}

}  // namespace qil
