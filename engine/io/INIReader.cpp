// INIReader: line parser over a TextReader, sorted table, bisection look-up.
#include "io/INIReader.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/Logger.hpp"
#include "io/FileMonitor.hpp"
#include "io/TextReader.hpp"
#include "text/Format.hpp"

namespace qil {

// Reads an INI file in one pass into a vector of name and value pairs, sorts it by name and
// answers look-ups by bisection. open drops the old table, runs parse and sets opened only when
// the whole file was accepted; a syntax error discards the names gathered so far. The typed
// look-ups and their fallback forms go through find and convert the stored text at each call.
// Copies of a reader share this state, so opening or closing one changes what the others see.
struct INIReader::CINIReader {
  std::vector<std::pair<String, String>> pairs;
  String path;
  FileMonitor monitor;
  bool opened = false;

  void close() {
    if (!opened) return;
    pairs.clear();
    path.clear();
    monitor.close();
    opened = false;
  }

  // False after logging the line's message.
  bool parse(TextReader& reader, const String& filePath) {
    pairs.clear();
    std::unordered_set<String> sections;
    std::unordered_set<String> keys;
    String section;
    uint32_t lineNumber = 0;
    String raw;
    while (reader.readLine(raw)) {
      ++lineNumber;
      const String line = raw.trimmed();
      if (line.empty() || line[0] == u';' || line[0] == u'#') {
        continue;
      }
      if (line[0] == u'[') {
        // The first "]" ends the name and the rest of the line is ignored. "[]" gives an empty
        // name, so the keys below it get no prefix.
        const size_t close = line.view().find(u']');
        if (close == std::u16string_view::npos) {
          Logger::WriteMessage(LogLevel::Fail, msg::INIReader4, filePath, lineNumber);
          return false;
        }
        String name = line.substr(1, close - 1).trimmed();
        if (!sections.insert(name).second) {
          Logger::WriteMessage(LogLevel::Fail, msg::INIReader5, filePath, lineNumber);
          return false;
        }
        section = std::move(name);
        // Keys need to be unique only within their section, and no header may repeat, so the set
        // holds just the current section's keys.
        keys.clear();
        continue;
      }
      const size_t equals = line.view().find(u'=');
      if (equals == std::u16string_view::npos) {
        Logger::WriteMessage(LogLevel::Fail, msg::INIReader6, filePath, lineNumber);
        return false;
      }
      // The line is already trimmed, so a blank key shows up as "=" at index 0.
      if (equals == 0) {
        Logger::WriteMessage(LogLevel::Fail, msg::INIReader7, filePath, lineNumber);
        return false;
      }
      String key = line.substr(0, equals).trimmed();
      // Only the first "=" separates: "a = b = c" gives the value "b = c", and "a =" an empty one.
      // A ";" after the value stays part of it.
      String value = line.substr(equals + 1).trimmed();
      if (!keys.insert(key).second) {
        Logger::WriteMessage(LogLevel::Fail, msg::INIReader8, filePath, lineNumber);
        return false;
      }
      // Under "[Video]", the line "width = 640" is stored as "Video.width".
      String name = section.empty() ? std::move(key) : section + u'.' + key;
      pairs.emplace_back(std::move(name), std::move(value));
    }
    // Stable: of a name written both before any header and after "[]", the first wins.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return true;
  }

  bool open(const String& filePath, bool monitorChanges) {
    close();
    TextReader reader(filePath);
    if (!reader.isOpened()) {
      Logger::WriteMessage(LogLevel::Fail, msg::INIReader1, filePath);
      return false;
    }
    if (monitorChanges) {
      monitor.open(filePath);
    }
    if (!parse(reader, filePath)) {
      Logger::WriteMessage(LogLevel::Fail, msg::INIReader2, filePath);
      pairs.clear();
      opened = false;
      return false;
    }
    path = filePath;
    opened = true;
    return true;
  }

  // Relies on the order parse sorted by. The pointer leads into pairs, so it holds only until the
  // next open or close.
  const String* find(const String& name) const {
    auto it =
        std::lower_bound(pairs.begin(), pairs.end(), name,
                         [](const auto& pair, const String& key) { return pair.first < key; });
    if (it == pairs.end() || it->first != name) return nullptr;
    return &it->second;
  }
};

INIReader::INIReader() : impl_(std::make_shared<CINIReader>()) {}

// The result of open is dropped here; isOpened tells whether the file was accepted.
INIReader::INIReader(const String& path, bool monitorChanges) : INIReader() {
  impl_->open(path, monitorChanges);
}

bool INIReader::open(const String& path, bool monitorChanges) {
  return impl_->open(path, monitorChanges);
}

void INIReader::close() {
  impl_->close();
}

bool INIReader::isOpened() const {
  return impl_->opened;
}

Optional<String> INIReader::lookup(const String& name) const {
  if (const String* value = impl_->find(name)) return *value;
  return {};
}

template <>
Optional<String> INIReader::getOpt<String>(const String& name) const {
  return lookup(name);
}

template <>
Optional<bool> INIReader::getOpt<bool>(const String& name) const {
  const String* value = impl_->find(name);
  return value ? ParseOpt<bool>(*value) : Optional<bool>();
}

template <>
Optional<int32_t> INIReader::getOpt<int32_t>(const String& name) const {
  const String* value = impl_->find(name);
  return value ? ParseOpt<int32_t>(*value) : Optional<int32_t>();
}

template <>
Optional<uint32_t> INIReader::getOpt<uint32_t>(const String& name) const {
  const String* value = impl_->find(name);
  return value ? detail::ParseUInt32(*value) : Optional<uint32_t>();
}

// The fallback covers a missing name as well as a text that getOpt cannot convert.
bool INIReader::getOr(const String& name, bool fallback) const {
  return getOpt<bool>(name).valueOr(fallback);
}

int32_t INIReader::getOr(const String& name, int32_t fallback) const {
  return getOpt<int32_t>(name).valueOr(fallback);
}

String INIReader::getOr(const String& name, const String& fallback) const {
  return getOpt<String>(name).valueOr(fallback);
}

// Without this overload a u"..." fallback would pick the bool one, since a pointer converts to
// bool ahead of a class type.
String INIReader::getOr(const String& name, const char16_t* fallback) const {
  return getOr(name, String(fallback));
}

namespace detail {

Optional<uint32_t> ParseUInt32(const String& text) {
  auto digit = [](char16_t unit) -> int {
    if (unit >= u'0' && unit <= u'9') return unit - u'0';
    if (unit >= u'a' && unit <= u'z') return unit - u'a' + 10;
    if (unit >= u'A' && unit <= u'Z') return unit - u'A' + 10;
    return 99;
  };
  size_t i = 0;
  const size_t n = text.length();
  while (i < n && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  int radix = 10;
  if (i < n && text[i] == u'0') {
    // The prefix counts only with a hex digit behind it: "0x1F" gives 31, while "0x" alone is read
    // as octal and gives 0, stopping at the "x".
    if (i + 2 < n + 0 && (text[i + 1] == u'x' || text[i + 1] == u'X') && digit(text[i + 2]) < 16) {
      radix = 16;
      i += 2;
    } else {
      // i stays on the leading zero, so a plain "0" still counts as having a digit. "010" gives 8,
      // "08" gives 0.
      radix = 8;
    }
  }
  const size_t first = i;
  uint64_t value = 0;
  bool overflow = false;
  for (; i < n && digit(text[i]) < radix; ++i) {
    value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit(text[i]));
    if (value > 0xFFFFFFFFull) {
      // Clamping keeps the next multiplication within 64 bits, however many digits follow; the
      // flag remembers that the value is no longer exact.
      overflow = true;
      value = 0xFFFFFFFFull;
    }
  }
  if (i == first) {
    return {};
  }
  // Tested before the sign, so "-4294967296" gives 4294967295 too.
  if (overflow) {
    return uint32_t{0xFFFFFFFFu};
  }
  const uint32_t result = static_cast<uint32_t>(value);
  // The negation wraps: "-1" gives 4294967295.
  return negative ? static_cast<uint32_t>(0u - result) : result;
}

}  // namespace detail
}  // namespace qil
