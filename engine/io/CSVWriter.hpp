// CSVWriter: fields written one after the other, each between double quotes (nothing is
// escaped or doubled), lines ended on request; UTF-8 with a byte-order mark, CR LF.
// One thread.
#pragma once

#include <cstdint>

#include "io/TextWriter.hpp"
#include "text/String.hpp"

namespace qil {

class CSVWriter {
 public:
  // Starts the file's replacement at once; the file keeps its old content until close, and
  // keeps it when any write fell short.
  explicit CSVWriter(const String& path);
  ~CSVWriter();
  CSVWriter(const CSVWriter&) = delete;
  CSVWriter& operator=(const CSVWriter&) = delete;

  bool isOpened() const { return writer_.isOpened(); }

  // "," unless first on its line, then '"' + text + '"'. A null text writes "".
  void write(const String& value);
  void write(const char16_t* value);
  void write(bool value);
  void write(int32_t value);
  // CR LF.
  void nextLine();
  // Ends an unfinished line and closes; true when the whole file reached the disk.
  bool close();

 private:
  TextWriter writer_;
  bool atLineStart_ = true;
  bool closed_ = false;
  bool complete_ = false;
};

}  // namespace qil
