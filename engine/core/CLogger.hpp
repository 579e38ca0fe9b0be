// The logger component: the HTML log page "<executable>_log.html" in the working directory,
// written in place line by line (each line in the file as it is written, the closing lines at
// exit), a copy of every line on the debugger output (stderr), and the message table of
// resource 64000. Any thread may log; one mutex keeps the page's lines whole.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>

#include "base/IQuillonLogger.hpp"
#include "io/TextWriter.hpp"
#include "text/Array.hpp"

namespace qil {

// Where the debugger copy of each line goes (UTF-8 to stderr unless replaced). A test may
// install its own sink; null restores stderr. Must be called before the logger is used.
using DebuggerSink = std::function<void(const String& text)>;
void SetDebuggerSink(DebuggerSink sink);

// The picture as text for the debugger copy: "\n", then at most 40 rows of at most 160
// characters, each row ending "\n"; darker pixels give denser characters. "" when empty.
String AsciiArt(const Image& image);

class CLogger : public IQuillonLogger {
 public:
  CLogger() = default;
  ~CLogger() override;

  bool init() override;
  void writeImage(LogLevel level, const Image& image, const String& text) override;
  void write(LogLevel level, const String& text) override;
  void writeRaw(const String& html) override;
  void writeImageOnce(LogLevel level, const Image& image, const String& text, uint32_t id) override;
  void writeOnce(LogLevel level, const String& text, uint32_t id) override;
  const char16_t* getMessage(uint32_t id) override;

  // The message table as read: number of lines, and all of it with NULs between the lines.
  size_t messageCount() const { return offsets_.empty() ? 0 : offsets_.size() - 1; }
  const String& messageBuffer() const { return messages_; }

 private:
  bool passes(LogLevel level) const;
  bool firstTime(uint32_t id);
  bool loadMessages();

  String messages_;          // every line followed by a NUL, then one more NUL
  Array<uint32_t> offsets_;  // start of each line, then the final length
  std::set<uint32_t> seen_;
  TextWriter writer_;
  std::mutex mutex_;
  int32_t maxImageSize_ = 0;
  int32_t imageQuality_ = 0;
  int32_t outputLevel_ = 2;
  bool asciiArt_ = true;
  std::atomic<bool> open_{false};   // the page is open for writing
  std::atomic<bool> ready_{false};  // the table is loaded and destruction has not begun
};

}  // namespace qil
