// BinaryWriter: a file written through IWriter, truncating, appending or as a stream. Truncate
// writes the new content under a temporary name beside the file and puts it in the file's
// place when it is closed (os::FileReplacement: links, permissions and, on any failure, the old
// content are kept); Append writes at the end of the file itself. Writes below 64 KiB are
// gathered in a 64 KiB buffer (allocated on first use); larger ones go straight to the file.
// A stream (openStream) is written in place and unbuffered instead, every write in the file at
// once. A handle: copies share one file; the last copy flushes and closes it. A write or flush
// that falls short is remembered until the next open, so that close can report it. One thread
// at a time.
#pragma once

#include <functional>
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

  // Creates a missing parent folder; a file that cannot be created or opened (a folder
  // stands at the path, or the file may not be written) logs message 20 and leaves the writer
  // closed, and its close reports false. A device (/dev/null) is written in place.
  bool open(const String& path, OpenMode mode);
  // A stream that shows what was written so far even when the process is killed (the log
  // page): the file at the path is emptied and written in place, each write with one system
  // call and no buffer, so it is in the file as soon as write returns (flushed to the disk by
  // the system in its own time); nothing is replaced and a failure keeps nothing old. Removes
  // what killed replacements of the file left beside it. Refused as open refuses.
  bool openStream(const String& path);
  // Flushes and closes; with Truncate the new content takes the file's place now, unless a
  // write fell short, which leaves the old file as it was; either failure logs one line. True
  // when every byte handed over since open reached the file (also for a writer that is already
  // closed, reporting its last session).
  bool close();
  // Closes without keeping what was written: with Truncate the file stays as it was before
  // open; with Append the bytes still buffered are dropped. For a caller whose content
  // failed to be made (an encoder error). A later close reports false.
  void discard();
  // True once a write or a flush fell short since the last open.
  bool hasFailed() const;
  // Whether a refused open and a close that could not put the content in place log their line
  // (they do unless told otherwise): off for a caller that tells of the failure in its own
  // words. Holds for later opens too.
  void logFailures(bool log);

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

// Replaces the file at `path` with what `content` writes to the replacement it is handed (a
// BinaryWriter opened there with OpenMode::Truncate, whose temporary file it never sees).
// `content` returns false when it could not make the content (an encoder's error): the file
// then stays as it was, as it does when a write falls short. True when the content was made
// and took the file's place. `logFailures` false: the writer logs nothing, for a caller that
// tells of a failure in its own words.
bool SaveToFile(const String& path, const std::function<bool(IWriter& writer)>& content,
                bool logFailures = true);

}  // namespace qil
