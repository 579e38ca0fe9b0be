// FileArchive: the engine's own archive format "QVPK" (a header, an index of named entries,
// then their bytes), handing out each entry as an ArchivedFileReader: a window on the
// archive's reader, nothing copied. Handles: copies share one archive. One thread at a time.
//
// Layout, little-endian: "QVPK", uint32 version 0, uint32 entryCount, 12 reserved bytes;
// then per entry: 4 reserved bytes, uint32 nameLength (UTF-16 units, at most 4096),
// uint64 size, uint64 offset (from the archive's start), the name in UTF-16LE.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>

#include "io/Reader.hpp"
#include "text/String.hpp"

namespace qil {

// One entry of an archive. It shares the archive's reader, so it outlives the FileArchive;
// readers on one base move the base's position, each seeking before it reads.
class ArchivedFileReader : public IReader {
 public:
  // Unopened: every operation answers 0 / false.
  ArchivedFileReader() = default;
  // Clamped to the base: an offset past its end becomes its size, a size running past its
  // end is cut there.
  ArchivedFileReader(std::shared_ptr<IReader> base, int64_t offset, int64_t size);

  bool isOpened() const override;
  int64_t size() const override;
  int64_t getPos() const override;
  bool setPos(int64_t pos) override;
  // Forward, the position kept at most size.
  int64_t skip(int64_t n) override;
  // The positioned forms do not move the position.
  int64_t read(void* dst, int64_t pos, int64_t size) override;
  int64_t read(void* dst, int64_t size) override;
  bool supportsLookahead() const override;
  int64_t lookahead(void* dst, int64_t pos, int64_t size) const override;
  int64_t lookahead(void* dst, int64_t size) const override;

 private:
  std::shared_ptr<IReader> base_;
  int64_t offset_ = 0;
  int64_t size_ = 0;
  int64_t pos_ = 0;
};

class FileArchive {
 public:
  // Unopened.
  FileArchive();
  // Opens a BinaryReader on the path (a file or a resource such as "/64080").
  explicit FileArchive(const String& path);

  // Closes first; reads the header and the index. Failures log 33..37.
  bool open(std::shared_ptr<IReader> reader);
  // A copy of a reader handle (ByteArray, BinaryReader) shares its source.
  template <class Reader>
  requires std::derived_from<Reader, IReader>
  bool open(const Reader& reader) { return open(std::make_shared<Reader>(reader)); }
  void close();
  bool isOpened() const;

  // The entry named `name` (ASCII letters lower-cased first); unopened when the archive is
  // not opened (silently) or has no such entry (message 38).
  ArchivedFileReader load(const String& name) const;

  struct CFileArchive;

 private:
  std::shared_ptr<CFileArchive> impl_;
};

}  // namespace qil
