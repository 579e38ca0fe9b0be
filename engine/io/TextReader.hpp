// TextReader: a text file (or a built-in resource) read line by line into Strings, its
// encoding taken from the byte-order mark, else from a UTF-8 validity check of the content.
// A handle: copies share one file and one position; the last copy closes it.
// One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "io/TextEncoding.hpp"
#include "text/Optional.hpp"
#include "text/String.hpp"

namespace qil {

class TextReader {
 public:
  // Closed.
  TextReader();
  // Opens at once; an empty encoding asks for detection. A file that cannot be opened
  // logs message 23 (after the binary reader's 14 or 17). Resources cannot be read in the
  // Default encoding.
  explicit TextReader(const String& path, Optional<TextEncoding> encoding = {});

  bool open(const String& path, Optional<TextEncoding> encoding = {});
  void close();
  bool isOpened() const;
  TextEncoding encoding() const;
  // The file's length in bytes when it was opened; 0 when closed.
  int64_t size() const;

  // False at the end (the line is left untouched); otherwise the next line without its
  // line break. Carriage returns are dropped (Default keeps a lone one).
  bool readLine(String& line);
  // The same line appended to `text` instead, for callers that gather many lines in one
  // buffer; false at the end (`text` untouched).
  bool appendLine(std::u16string& text);
  // The next line in place, for callers that parse lines themselves: when it is read as
  // UTF-8, lies whole in the read buffer with its line feed and holds only ASCII other than
  // NUL and CR (a CR right before the line feed is left out, as readLine leaves it out), its
  // bytes, which are then its units, valid until the next read. False for any other line and
  // at the end, with nothing consumed: readLine or appendLine then reads that line.
  bool nextAsciiLine(std::string_view& line);
  // The full path of the file, computed on first request.
  String path() const;

  struct CTextReader;

 private:
  std::shared_ptr<CTextReader> impl_;
};

}  // namespace qil
