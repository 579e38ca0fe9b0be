// IReader: the readable, seekable source behind every reader of the engine (memory, files,
// embedded resources, archive entries). A reader and its copies belong to one thread at a time.
#pragma once

#include <cstdint>

namespace qil {

class IReader {
 public:
  virtual ~IReader() = default;

  virtual bool isOpened() const = 0;
  // Total size in bytes.
  virtual int64_t size() const = 0;
  virtual int64_t getPos() const = 0;
  virtual bool setPos(int64_t pos) = 0;
  // Moves by `n` bytes; returns the new position.
  virtual int64_t skip(int64_t n) = 0;
  // Moves to `pos`, copies up to `size` bytes and moves past them; returns the count copied.
  virtual int64_t read(void* dst, int64_t pos, int64_t size) = 0;
  // The same from the current position.
  virtual int64_t read(void* dst, int64_t size) = 0;
  virtual bool supportsLookahead() const = 0;
  // Copies up to `size` bytes from `pos` without changing the position.
  virtual int64_t lookahead(void* dst, int64_t pos, int64_t size) const = 0;
  // The same from the current position.
  virtual int64_t lookahead(void* dst, int64_t size) const = 0;
};

}  // namespace qil
