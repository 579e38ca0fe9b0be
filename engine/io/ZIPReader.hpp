// ZIPReader: a ZIP archive read from a file or, held in memory, from a reader or a built-in
// resource; lists its entries and extracts one or all of them into a folder. Extracted files
// are written under a temporary name and renamed once complete and CRC-checked, so an
// interrupted extraction never leaves a partial file under the final name. Entry names with
// ".." components or a leading "/" are refused. Logs nothing.
// A handle: copies share one archive. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "io/Reader.hpp"
#include "text/Array.hpp"
#include "text/String.hpp"

namespace qil {

class ZIPReader {
 public:
  // Unopened.
  ZIPReader();
  explicit ZIPReader(const String& path);

  // A built-in resource path is read into memory; any other path is opened as a file.
  bool open(const String& path);
  // Copies the reader's content from its current position into memory.
  bool open(IReader& reader);
  void close();
  bool isOpened() const;

  // The entries' names in archive order (decoded from CP932); folders end with "/".
  const Array<String>& names() const;

  // Entry `index` into directory + (newName, or the entry's own name). A name ending in
  // "/" only creates that folder. False when not opened, out of range, for an empty or
  // unsafe name, or when the data cannot be extracted.
  bool extract(uint32_t index, const String& directory, const String& newName = String());
  // Every entry into the directory (created with its parents); entries that fail are
  // skipped. False only when not opened.
  bool extractAll(const String& directory);

  struct CZIPReader;

 private:
  std::shared_ptr<CZIPReader> impl_;
};

}  // namespace qil
