// INIWriter: section / key / value triples gathered in memory and written as one UTF-8 file
// (with a byte-order mark, CR LF lines) when it is closed or destroyed. Sections and keys keep
// the order of their first write, unless `sorted` orders them by ASCII-lower-cased name.
// One thread.
#pragma once

#include <cstdint>
#include <memory>

#include "text/String.hpp"

namespace qil {

class INIWriter {
 public:
  // Starts the file's replacement at once; the file keeps its old content until close, and
  // keeps it when any write fell short.
  INIWriter(const String& path, bool sorted = false);
  ~INIWriter();
  INIWriter(const INIWriter&) = delete;
  INIWriter& operator=(const INIWriter&) = delete;

  // The last write of a key wins. An empty section puts the key before every header.
  void write(const String& section, const String& key, bool value);
  void write(const String& section, const String& key, int32_t value);
  void write(const String& section, const String& key, const String& value);
  void write(const String& section, const String& key, const char16_t* value);

  // Writes everything once and closes; true when the whole file reached the disk.
  // Later calls write nothing.
  bool close();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qil
