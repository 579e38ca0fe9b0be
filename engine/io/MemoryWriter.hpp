// MemoryWriter: bytes written into a growing block of memory through IWriter. A handle:
// copies share one block. One thread at a time.
#pragma once

#include <memory>

#include "io/ByteArray.hpp"
#include "io/Writer.hpp"

namespace qil {

class MemoryWriter : public IWriter {
 public:
  MemoryWriter();

  // The bytes move into a new opened ByteArray; the writer is left empty at position 0.
  ByteArray takeByteArray();

  bool isOpened() const override { return true; }
  int64_t size() const override;
  int64_t getPos() const override;
  bool setPos(int64_t pos) override;
  // At the end: appends. Inside: overwrites, growing the block when the bytes run past its
  // end; the bytes after them stay.
  int64_t write(const void* src, int64_t size) override;

  struct CMemoryWriter;

 private:
  std::shared_ptr<CMemoryWriter> impl_;
};

}  // namespace qil
