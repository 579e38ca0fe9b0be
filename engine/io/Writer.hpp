// IWriter: the seekable sink behind every writer of the engine (files and memory), and the
// modes a file is opened in. A writer and its copies belong to one thread at a time.
#pragma once

#include <cstdint>

namespace qil {

// Any other value behaves as Truncate.
enum class OpenMode : int32_t {
  Truncate = 0,  // creates the file or empties it
  Append = 1,    // opens or creates it and writes at its end
};

class IWriter {
 public:
  virtual ~IWriter() = default;

  virtual bool isOpened() const = 0;
  virtual int64_t size() const = 0;
  virtual int64_t getPos() const = 0;
  virtual bool setPos(int64_t pos) = 0;
  // Returns the count written (or accepted into a buffer).
  virtual int64_t write(const void* src, int64_t size) = 0;
};

}  // namespace qil
