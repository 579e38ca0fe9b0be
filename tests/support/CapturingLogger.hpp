// A logger for tests: records every line instead of writing a page, with the real message
// table, inside a minimal engine. Any folder's tests may use it:
//   qil::test::LoggerEngine engine;               // engine with only the logger (slot 2)
//   ... code that logs ...
//   EXPECT_THAT(engine.logger().texts(),
//               ElementsAre(Logger::FormatMessage(msg::BinaryReader2, name), ...));
// Link qil_core_base. Thread-safe like the real logger.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/IQuillonLogger.hpp"
#include "base/Logger.hpp"
#include "base/QuillonEngine.hpp"
#include "text/String.hpp"

namespace qil::test {

struct LoggedLine {
  enum class Kind { Message, Image, Raw };
  Kind kind = Kind::Message;
  LogLevel level = LogLevel::Info;
  String text;
};

class CapturingLogger : public IQuillonLogger {
 public:
  // Loads the message table from resources/64000-messages.txt of the source tree (UTF-16LE
  // with a byte-order mark, CRLF between lines).
  CapturingLogger() { loadTable(std::string(QIL_SOURCE_DIR) + "/resources/64000-messages.txt"); }

  bool init() override { return !messages_.empty(); }
  void writeImage(LogLevel level, const Image&, const String& text) override {
    add({LoggedLine::Kind::Image, level, text});
  }
  void write(LogLevel level, const String& text) override {
    add({LoggedLine::Kind::Message, level, text});
  }
  void writeRaw(const String& html) override { add({LoggedLine::Kind::Raw, LogLevel::Info, html}); }
  void writeImageOnce(LogLevel level, const Image& image, const String& text,
                      uint32_t id) override {
    if (firstTime(id)) writeImage(level, image, text);
  }
  void writeOnce(LogLevel level, const String& text, uint32_t id) override {
    if (firstTime(id)) write(level, text);
  }
  const char16_t* getMessage(uint32_t id) override {
    return id < messages_.size() ? messages_[id].c_str() : u"";
  }

  // Every line so far, in order.
  std::vector<LoggedLine> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // The texts of the message and picture lines (raw lines left out), in order.
  std::vector<String> texts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<String> result;
    for (const LoggedLine& line : lines_) {
      if (line.kind != LoggedLine::Kind::Raw) result.push_back(line.text);
    }
    return result;
  }
  // The same texts in UTF-8, for readable gtest output.
  std::vector<std::string> utf8Texts() const {
    std::vector<std::string> result;
    for (const String& text : texts()) result.push_back(ToUTF8(text));
    return result;
  }
  // True when some line's text equals `text`.
  bool contains(const String& text) const {
    for (const String& line : texts()) {
      if (line == text) return true;
    }
    return false;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  void add(LoggedLine line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
  }
  bool firstTime(uint32_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_.insert(id).second;
  }
  void loadTable(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string line;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {  // after the byte-order mark
      char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8));
      if (unit == u'\n') {
        if (!line.empty() && line.back() == u'\r') line.pop_back();
        messages_.emplace_back(line);
        line.clear();
      } else {
        line.push_back(unit);
      }
    }
    if (!bytes.empty()) messages_.emplace_back(line);
  }

  std::vector<String> messages_;
  mutable std::mutex mutex_;
  std::vector<LoggedLine> lines_;
  std::set<uint32_t> seen_;
};

// An engine whose table holds the capturing logger plus whatever `table` adds.
class LoggerEngine {
 public:
  explicit LoggerEngine(ComponentTable table = {}) : engine_(withLogger(std::move(table))) {}
  QuillonEngine& engine() { return engine_; }
  CapturingLogger& logger() { return component<CapturingLogger, IQuillonLogger>(); }
  // The component in the slot of `Interface`, as the class `Component` the table made it of.
  template <class Component, class Interface>
  Component& component() {
    return *static_cast<Component*>(engine_.get<Interface>());
  }

 private:
  static ComponentTable withLogger(ComponentTable table) {
    table[SlotIndex(ComponentSlot::Logger)] = [] { return MakeComponent<CapturingLogger>(); };
    return table;
  }
  QuillonEngine engine_;
};

}  // namespace qil::test
