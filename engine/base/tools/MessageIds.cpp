// Build-time tool: reads the message table (UTF-16LE text, one message a line, lines starting
// with "-" head a section) and writes a header naming every message line as
// msg::<Section><position in the section>, typed with its id and its placeholder count.
// Usage: qil_message_ids <messages.txt> <output.hpp>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// UTF-16LE bytes (an optional byte-order mark first) to UTF-8, surrogate pairs joined.
std::string Utf8FromUtf16le(const std::string& bytes) {
  std::string out;
  size_t i = 0;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    i = 2;
  }
  auto unit = [&bytes](size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
  };
  for (; i + 1 < bytes.size(); i += 2) {
    uint32_t c = unit(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
      const uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The arguments a text takes: the count of "{}" fields, or one more than the highest "{N}".
uint32_t Placeholders(const std::string& text) {
  uint32_t automatic = 0;
  uint32_t numbered = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '{') continue;
    size_t j = i + 1;
    uint32_t index = 0;
    bool digits = false;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') {
      index = index * 10 + static_cast<uint32_t>(text[j] - '0');
      digits = true;
      ++j;
    }
    if (j < text.size() && text[j] == '}') {
      if (digits) {
        numbered = index + 1 > numbered ? index + 1 : numbered;
      } else {
        ++automatic;
      }
      i = j;
    }
  }
  return automatic > numbered ? automatic : numbered;
}

// A section title as a C++ identifier: letters and digits kept, anything else dropped.
std::string Identifier(const std::string& title) {
  std::string name;
  for (char c : title) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) name += c;
  }
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) name = "Section" + name;
  return name;
}

// The text inside a C++ comment: no line break can end it early.
std::string CommentText(const std::string& text) {
  std::string out;
  for (char c : text) out += (c == '\r' || c == '\n') ? ' ' : c;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <messages.txt> <output.hpp>\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string text = Utf8FromUtf16le(
      std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));

  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);

  std::ostringstream out;
  out << "// Generated from the message table when the engine is built: each message line is\n"
         "// msg::<Section><position in its section, from 1>, typed with its id and the number\n"
         "// of arguments its text takes, so that Logger::WriteMessage checks them.\n"
         "#pragma once\n\n"
         "#include \"base/MessageId.hpp\"\n\n"
         "namespace qil::msg {\n";
  std::ostringstream all;
  std::string section = "Table";
  uint32_t position = 0;
  for (size_t id = 0; id < lines.size(); ++id) {
    const std::string& entry = lines[id];
    if (!entry.empty() && entry[0] == '-') {
      section = Identifier(entry.substr(1));
      position = 0;
      out << "\n// " << CommentText(entry) << "\n";
      continue;
    }
    ++position;
    const uint32_t count = Placeholders(entry);
    const std::string name = section + std::to_string(position);
    out << "// " << CommentText(entry) << "\n"
        << "inline constexpr MessageId<" << id << ", " << count << "> " << name << "{};\n";
    all << "    {" << id << ", " << count << "},\n";
  }
  out << "\n// Every message line: its id and the arguments its text takes.\n"
         "inline constexpr MessageEntry kAll[] = {\n"
      << all.str() << "};\n\n}  // namespace qil::msg\n";

  const std::string result = out.str();
  std::ifstream previous(argv[2], std::ios::binary);
  if (previous) {
    const std::string old((std::istreambuf_iterator<char>(previous)),
                          std::istreambuf_iterator<char>());
    if (old == result) return 0;  // unchanged: dependants need not rebuild
  }
  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file << result;
  return file ? 0 : 1;
}
