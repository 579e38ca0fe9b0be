// INIWriter: ordered tables written through a TextWriter at close.
#include "io/INIWriter.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "io/TextWriter.hpp"
#include "text/Format.hpp"

namespace qil {

// Gathers settings in memory and writes them out in one go when the writer is closed. The
// constructor opens the output file; each write overload turns its value into text and hands it to
// put, which files it under its section and key. close orders the sections, writes them and keeps
// the result for later calls, and the destructor calls it as well. Values written after close are
// not output.
struct INIWriter::State {
  struct Section {
    String name;
    std::vector<std::pair<String, String>> keys;  // in order of first write
    std::unordered_map<String, size_t> index;
  };
  std::vector<Section> sections;  // in order of first write
  std::unordered_map<String, size_t> index;
  TextWriter writer;
  bool sorted = false;
  bool closed = false;
  bool complete = false;  // the result of the one real close

  void put(const String& section, const String& key, String value) {
    auto [at, added] = index.try_emplace(section, sections.size());
    if (added) sections.push_back({section, {}, {}});
    Section& target = sections[at->second];
    // The index holds positions rather than pointers, because the vector may move its elements as
    // it grows. A repeated key keeps its place and takes the new value.
    auto [keyAt, keyAdded] = target.index.try_emplace(key, target.keys.size());
    if (keyAdded) {
      target.keys.emplace_back(key, std::move(value));
    } else {
      target.keys[keyAt->second].second = std::move(value);
    }
  }
};

INIWriter::INIWriter(const String& path, bool sorted) : state_(std::make_unique<State>()) {
  state_->sorted = sorted;
  state_->writer.open(path, OpenMode::Truncate, TextEncoding::UTF8, true);
}

INIWriter::~INIWriter() {
  close();
}

void INIWriter::write(const String& section, const String& key, bool value) {
  state_->put(section, key, value ? u"true" : u"false");
}

void INIWriter::write(const String& section, const String& key, int32_t value) {
  state_->put(section, key, Format(value));
}

void INIWriter::write(const String& section, const String& key, const String& value) {
  state_->put(section, key, value);
}

void INIWriter::write(const String& section, const String& key, const char16_t* value) {
  // A null pointer is written as an empty value.
  state_->put(section, key, value ? String(value) : String());
}

bool INIWriter::close() {
  TextWriter& out = state_->writer;
  // The destructor comes through here after an explicit close, and must not write the file a
  // second time.
  if (state_->closed) {
    return state_->complete;
  }
  state_->closed = true;
  if (!out.isOpened()) {
    state_->sections.clear();
    state_->index.clear();
    return false;
  }
  std::vector<State::Section>& sections = state_->sections;
  auto byLowerName = [](const String& a, const String& b) {
    return a.lowercased() < b.lowercased();
  };
  // An empty section name sorts before the others, so keys without a header lead in this branch
  // too. Names that differ only in case keep their order of first write.
  if (state_->sorted) {
    std::stable_sort(sections.begin(), sections.end(),
                     [&](const auto& a, const auto& b) { return byLowerName(a.name, b.name); });
    for (State::Section& section : sections) {
      std::stable_sort(section.keys.begin(), section.keys.end(),
                       [&](const auto& a, const auto& b) { return byLowerName(a.first, b.first); });
    }
  } else {
    // Keys outside every section come first, since they cannot follow a header.
    std::stable_partition(sections.begin(), sections.end(),
                          [](const auto& section) { return section.name.empty(); });
  }
  for (const State::Section& section : sections) {
    if (!section.name.empty()) {
      out.write(u"[" + section.name + u"]\r\n");
    }
    for (const auto& [key, value] : section.keys) {
      out.write(key + u" = " + value + u"\r\n");
    }
    out.write(u"\r\n");
  }
  sections.clear();
  // Sorting has made the positions in the index stale, so it is emptied together with the
  // sections.
  state_->index.clear();
  state_->complete = out.close();
  return state_->complete;
}

}  // namespace qil
