// CSVReader: the escaped-list field syntax (escape "\\", separator ",", quote '"') on UTF-16
// lines, written out so that a bad escape keeps its characters instead of failing the line.
#include "io/CSVReader.hpp"

#include "io/FileMonitor.hpp"
#include "io/TextReader.hpp"
#include "text/Format.hpp"

namespace qil {

struct CSVReader::CCSVReader {
  Array<Array<String>> rows;
  String path;
  FileMonitor monitor;
  bool opened = false;

  void close() {
    if (!opened) return;
    rows.clear();
    path.clear();
    monitor.close();
    opened = false;
  }

  const String* field(size_t row, size_t column) const {
    if (row >= rows.size() || column >= rows[row].size()) return nullptr;
    return &rows[row][column];
  }
};

CSVReader::CSVReader() : impl_(std::make_shared<CCSVReader>()) {}

CSVReader::CSVReader(const String& path) : CSVReader() {
  open(path);
}

Array<String> CSVReader::SplitLine(const String& line) {
  Array<String> fields(1);
  bool quoted = false;
  const size_t n = line.length();
  for (size_t i = 0; i < n; ++i) {
    const char16_t unit = line[i];
    if (unit == u'\\') {
      if (i + 1 < n) {
        const char16_t next = line[i + 1];
        if (next == u'\\' || next == u',' || next == u'"') {
          fields.back() += next;
          ++i;
          continue;
        }
        if (next == u'n') {
          fields.back() += u'\n';
          ++i;
          continue;
        }
      }
      fields.back() += unit;  // not an escape: kept as it stands
    } else if (unit == u'"') {
      quoted = !quoted;
    } else if (unit == u',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += unit;
    }
  }
  return fields;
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
  impl_->rows.clear();
  String line;
  while (reader.readLine(line)) {
    if (!line.empty()) {
      impl_->rows.push_back(SplitLine(line));
    }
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
  return impl_->rows.size();
}

size_t CSVReader::columns(size_t row) const {
  return row < impl_->rows.size() ? impl_->rows[row].size() : 0;
}

Optional<String> CSVReader::lookup(size_t row, size_t column) const {
  if (const String* value = impl_->field(row, column)) return *value;
  return {};
}

template <>
Optional<String> CSVReader::getOpt<String>(size_t row, size_t column) const {
  return lookup(row, column);
}

template <>
Optional<int32_t> CSVReader::getOpt<int32_t>(size_t row, size_t column) const {
  const String* value = impl_->field(row, column);
  return value ? ParseOpt<int32_t>(*value) : Optional<int32_t>();
}

template <>
Optional<bool> CSVReader::getOpt<bool>(size_t row, size_t column) const {
  const String* value = impl_->field(row, column);
  return value ? ParseOpt<bool>(*value) : Optional<bool>();
}

}  // namespace qil
