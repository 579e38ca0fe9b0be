// BinaryReader: a file, or a resource built into the executable ("/" + number), read through
// IReader. A handle: copies share one source and one position; the last copy closes it.
// File reads are not buffered (one system read per call); resources are read in place.
// One thread at a time.
#pragma once

#include <memory>

#include "io/ByteArray.hpp"
#include "io/Reader.hpp"
#include "text/String.hpp"

namespace qil {

class BinaryReader : public IReader {
 public:
  // Closed.
  BinaryReader();
  // Opens at once: a missing resource logs message 17, a file that cannot be opened 14.
  explicit BinaryReader(const String& path);

  bool open(const String& path);
  void close();

  // `size` bytes from `pos` (cut to what is there; a negative size gives an opened, empty
  // array); an unopened array when `pos` cannot be reached.
  ByteArray readByteArray(int64_t pos, int64_t size);
  ByteArray readAll();

  bool isOpened() const override;
  int64_t size() const override;
  int64_t getPos() const override;
  bool setPos(int64_t pos) override;
  int64_t skip(int64_t n) override;
  int64_t read(void* dst, int64_t pos, int64_t size) override;
  int64_t read(void* dst, int64_t size) override;
  bool supportsLookahead() const override { return true; }
  int64_t lookahead(void* dst, int64_t pos, int64_t size) const override;
  int64_t lookahead(void* dst, int64_t size) const override;

  struct CBinaryReader;

 private:
  std::shared_ptr<CBinaryReader> impl_;
};

}  // namespace qil
