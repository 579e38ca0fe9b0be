// libFuzzer entry for the soundfont preset tables' reader. A file whose tables read must give,
// for each preset (the first 64 of a larger file), a list that reads back as a soundfont of that
// one preset, and an index list that reads back with every preset. Crashes, sanitizer reports
// and lists that do not read back end the run.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "os/midi/SoundfontTables.hpp"

namespace {

using qil::os::SoundfontTables;

bool Read(const std::vector<uint8_t>& file, SoundfontTables& tables) {
  return tables.read(
      file.size(),
      [&file](uint64_t at, void* out, size_t size) {
        if (at > file.size() || size > file.size() - at) return false;
        std::memcpy(out, file.data() + at, size);
        return true;
      },
      nullptr);
}

// The file's bytes before its tables, the RIFF size changed, with `list` after them.
std::vector<uint8_t> ViewOf(const std::vector<uint8_t>& file, const SoundfontTables& tables,
                            const std::vector<uint8_t>& list) {
  std::vector<uint8_t> view(file.begin(),
                            file.begin() + static_cast<std::ptrdiff_t>(tables.listOffset()));
  view.insert(view.end(), list.begin(), list.end());
  const uint32_t riff = tables.riffSize(list);
  for (int i = 0; i < 4; ++i) view[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
  return view;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> file(data, data + size);
  SoundfontTables tables;
  if (!Read(file, tables)) return 0;
  for (uint32_t i = 0; i < tables.presetCount() && i < 64; ++i) {
    const std::vector<uint8_t> list = tables.listOf({&i, 1});
    SoundfontTables one;
    if (list.empty() || !Read(ViewOf(file, tables, list), one) || one.presetCount() != 1 ||
        one.preset(0).bank != tables.preset(i).bank ||
        one.preset(0).program != tables.preset(i).program) {
      std::abort();
    }
  }
  SoundfontTables index;
  if (!Read(ViewOf(file, tables, tables.indexList()), index) ||
      index.presetCount() != tables.presetCount()) {
    std::abort();
  }
  return 0;
}
