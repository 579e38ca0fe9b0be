// TextWriter: Strings written to a file in a chosen TextEncoding, with or without a
// byte-order mark; bytes pass through a buffered BinaryWriter and reach the file at the
// latest at close (Truncate: the new content takes the file's place at close, and only when
// every byte was written), or, for a stream (openStream: the log page), each write at once.
// A handle: copies share one file; the last copy closes it. One thread at a time (the logger
// guards its own writer with its mutex).
#pragma once

#include <memory>

#include "io/TextEncoding.hpp"
#include "io/Writer.hpp"
#include "text/String.hpp"

namespace qil {

class TextWriter {
 public:
  // Closed.
  TextWriter();
  // Opens at once. Append keeps the existing file's encoding (detected; UTF8 when it is
  // empty) and never writes a second byte-order mark. A failure logs message 27.
  TextWriter(const String& path, OpenMode mode, TextEncoding encoding = TextEncoding::UTF8,
             bool writeBOM = true);

  // Opens with OpenMode::Truncate.
  bool open(const String& path, TextEncoding encoding = TextEncoding::UTF8, bool writeBOM = true);
  bool open(const String& path, OpenMode mode, TextEncoding encoding, bool writeBOM);
  // A stream written in place (BinaryWriter::openStream): the file is emptied at once and every
  // write is in it as soon as it returns, so a killed process leaves what it wrote so far.
  bool openStream(const String& path, TextEncoding encoding = TextEncoding::UTF8,
                  bool writeBOM = true);
  // Flushes and closes; true when every byte written since open reached the file.
  bool close();
  bool isOpened() const;
  TextEncoding encoding() const;

  // Default: CP932 with LF written as CR LF; UTF-8 and UTF-16 unchanged. Nothing when
  // closed. Write a surrogate pair as one String: half a pair alone cannot be encoded.
  void write(const String& text);
  // Zero-terminated; null or empty writes nothing.
  void write(const char16_t* text);
  void write(char16_t unit);
  // The text, then CR LF.
  void writeln(const String& text);

  struct CTextWriter;

 private:
  std::shared_ptr<CTextWriter> impl_;
};

}  // namespace qil
