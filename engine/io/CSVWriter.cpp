// CSVWriter: quoted fields through a TextWriter.
#include "io/CSVWriter.hpp"

#include "text/Format.hpp"

namespace qil {

CSVWriter::CSVWriter(const String& path) {
  writer_.open(path, OpenMode::Truncate, TextEncoding::UTF8, true);
}

CSVWriter::~CSVWriter() {
  close();
}

void CSVWriter::write(const String& value) {
  if (!writer_.isOpened()) return;
  // The comma goes before a field, so none trails the last one: write(1), write(true), nextLine()
  // gives "1","true" and CR LF.
  if (!atLineStart_) {
    writer_.write(u',');
  }
  atLineStart_ = false;
  writer_.write(u'"' + value + u'"');
}

void CSVWriter::write(const char16_t* value) {
  write(value ? String(value) : String());
}

void CSVWriter::write(bool value) {
  write(String(value ? u"true" : u"false"));
}

void CSVWriter::write(int32_t value) {
  write(Format(value));
}

void CSVWriter::nextLine() {
  if (!writer_.isOpened()) return;
  writer_.write(u"\r\n");
  atLineStart_ = true;
}

bool CSVWriter::close() {
  // A repeated call, such as the destructor's after an explicit close, returns the first call's
  // result.
  if (closed_) {
    return complete_;
  }
  closed_ = true;
  if (!writer_.isOpened()) {
    return false;
  }
  // Must come before the writer closes, as nextLine does nothing once it is no longer open.
  if (!atLineStart_) {
    nextLine();
  }
  complete_ = writer_.close();
  return complete_;
}

}  // namespace qil
