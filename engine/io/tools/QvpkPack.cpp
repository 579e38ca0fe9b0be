// Build-time packer of engine archives ("QVPK"): qil_qvpk_pack OUTPUT NAME FILE [NAME FILE...]
// Names are stored ASCII-lower-cased with "/" separators and sorted; the data follow the
// index in record order without gaps. The output is written to a temporary file and renamed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Packs the named files into one archive held in memory, then writes it out in a single pass. main
// reads each NAME FILE pair into an Entry, with ToName normalizing the name, and sorts the
// entries. It then emits a 24-byte header, one index record per entry and the data, using Put32
// and Put64 for the numbers. Sorting has to come before the offsets are computed, since index and
// data share that order.
struct Entry {
  std::u16string name;
  std::string data;
};

// Least significant byte first on any machine: 0x0102 is stored as 02 01 00 00.
void Put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void Put64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Entry names are ASCII paths; anything else is refused rather than guessed at.
bool ToName(const std::string& text, std::u16string& name) {
  name.clear();
  for (char c : text) {
    const auto unit = static_cast<unsigned char>(c);
    if (unit < 0x20 || unit > 0x7E) return false;
    // With the lower-casing below, "Data\A.PNG" becomes "data/a.png".
    char16_t out = unit == '\\' ? u'/' : static_cast<char16_t>(unit);
    if (out >= u'A' && out <= u'Z') out = static_cast<char16_t>(out - u'A' + u'a');
    name.push_back(out);
  }
  return !name.empty() && name.size() <= 4096;
}

}  // namespace

int main(int argc, char** argv) {
  // Program name, OUTPUT and whole pairs make an even count. OUTPUT alone passes and gives an
  // archive with no entries.
  if (argc < 2 || (argc % 2) != 0) {
    std::fprintf(stderr, "usage: %s OUTPUT NAME FILE [NAME FILE...]\n", argv[0]);
    return 2;
  }
  std::vector<Entry> entries;
  for (int i = 2; i + 1 < argc; i += 2) {
    Entry entry;
    if (!ToName(argv[i], entry.name)) {
      std::fprintf(stderr, "bad entry name: %s\n", argv[i]);
      return 1;
    }
    std::ifstream in(argv[i + 1], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", argv[i + 1]);
      return 1;
    }
    entry.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  // Equal names are neighbours after the sort, so comparing each with the one before finds them.
  // Names differing only in case or slash direction also collide, as ToName has made them equal.
  for (size_t i = 1; i < entries.size(); ++i) {
    if (entries[i].name == entries[i - 1].name) {
      std::fprintf(stderr, "entry named twice\n");
      return 1;
    }
  }

  std::string out = "QVPK";
  Put32(out, 0);
  Put32(out, static_cast<uint32_t>(entries.size()));
  out.append(12, '\0');
  // Data starts after the header (4 + 4 + 4 + 12 bytes) and the index, where a record takes 4 + 4
  // + 8 + 8 bytes plus two per name unit. For entries "a" (3 bytes of data) and "b" that is 24 +
  // 26 + 26 = 76, so "a" lies at 76 and "b" at 79. A change to the record layout must be matched
  // here.
  uint64_t offset = 24;
  for (const Entry& e : entries) offset += 24 + 2 * e.name.size();
  for (const Entry& e : entries) {
    Put32(out, 0);
    // The length counts 16-bit units, not bytes.
    Put32(out, static_cast<uint32_t>(e.name.size()));
    Put64(out, e.data.size());
    Put64(out, offset);
    for (char16_t unit : e.name) {
      out.push_back(static_cast<char>(unit & 0xFF));
      out.push_back(static_cast<char>(unit >> 8));
    }
    offset += e.data.size();
  }
  for (const Entry& e : entries) out += e.data;

  const std::string target = argv[1];
  const std::string part = target + ".part";
  {
    std::ofstream file(part, std::ios::binary | std::ios::trunc);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    // Closing flushes the last bytes, so the check after it also catches a write that fails only
    // then.
    file.close();
    if (!file) {
      std::fprintf(stderr, "cannot write %s\n", part.c_str());
      std::remove(part.c_str());
      return 1;
    }
  }
  // The part file sits beside the target, so the rename stays within one folder.
  if (std::rename(part.c_str(), target.c_str()) != 0) {
    std::fprintf(stderr, "cannot rename %s\n", part.c_str());
    std::remove(part.c_str());
    return 1;
  }
  return 0;
}
