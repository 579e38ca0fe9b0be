// BinaryWriter: a file written through IWriter, truncating or appending. Writes below 64 KiB
// are gathered in a 64 KiB buffer (allocated on first use); larger ones go straight to the
// file. A handle: copies share one file; the last copy flushes and closes it.
// A write or flush that falls short is remembered until the next open, so that close can
// report it. One thread at a time.
#pragma once

#include <memory>

#include "io/Writer.hpp"
#include "text/String.hpp"

namespace qil {

class BinaryWriter : public IWriter {
 public:
  static constexpr int64_t kBufferSize = 65536;

  // Closed.
  BinaryWriter();
  // Opens at once; see open.
  BinaryWriter(const String& path, OpenMode mode);

  // Creates a missing parent folder; a file that cannot be created or opened logs
  // message 20 and leaves the writer closed.
  bool open(const String& path, OpenMode mode);
  // Flushes and closes. True when every byte handed over since open reached the file
  // (also for a writer that is already closed, reporting its last session).
  bool close();
  // True once a write or a flush fell short since the last open.
  bool hasFailed() const;

  bool isOpened() const override;
  // Flushes, then the file's size.
  int64_t size() const override;
  // Flushes, then the file position.
  int64_t getPos() const override;
  bool setPos(int64_t pos) override;
  int64_t write(const void* src, int64_t size) override;

  struct CBinaryWriter;

 private:
  std::shared_ptr<CBinaryWriter> impl_;
};

}  // namespace qil
