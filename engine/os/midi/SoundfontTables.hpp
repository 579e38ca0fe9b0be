// The preset tables of a soundfont file (SF2: a RIFF form "sfbk" whose lists are INFO, the
// sample data and the preset tables), read and checked, and written again holding only some of
// its presets with the instruments and samples they use, so that a synthesiser can load one
// preset at a time. The sample data is never read: the file's bytes before its tables followed
// by tables written here make a soundfont whose samples lie at the file's offsets. Plain data
// with no threads of its own: its owner serialises the calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace qil::os {

class SoundfontTables {
 public:
  // Reads `size` bytes at `offset` of the file into `out`; false when they cannot be read.
  using ReadAt = std::function<bool(uint64_t offset, void* out, size_t size)>;

  // Reads and checks the tables of a file of `fileSize` bytes, replacing what this holds. False
  // for a file that is not a soundfont or whose tables do not hold together (sizes that do not
  // fit, indices out of order, a zone naming an instrument or a sample that does not exist),
  // and then `error` (if given) says why and this holds no tables.
  bool read(uint64_t fileSize, const ReadAt& readAt, std::string* error);

  struct Preset {
    uint16_t bank;
    uint16_t program;
  };
  // The file's presets in the file's order, which may name a bank and program twice.
  size_t presetCount() const;
  Preset preset(size_t index) const;

  // The tables' list starts here in the file: the bytes before it, with the RIFF size (bytes 4
  // to 7) set to RiffSize(list), then a list written below make a soundfont.
  uint64_t listOffset() const { return listOffset_; }
  uint32_t riffSize(const std::vector<uint8_t>& list) const {
    return static_cast<uint32_t>(listOffset_ + list.size() - 8);
  }

  // The tables' list ("LIST" ... "pdta") of presets `presets` (distinct indices below
  // presetCount()) in that order, with the instruments and samples they use: each preset's zones,
  // generators and modulators are the file's, their references renumbered. Empty when an index
  // is out of range.
  std::vector<uint8_t> listOf(std::span<const uint32_t> presets) const;

  // A list of every preset, in the file's order, each without zones and named by its index in
  // decimal: the preset a loader of it finds for a bank and program names the file's preset
  // that the loader would find in the whole file.
  std::vector<uint8_t> indexList() const;

 private:
  // The records of one table: `count` records of `size` bytes from `offset` in records_.
  struct Table {
    size_t offset = 0;
    size_t count = 0;
    size_t size = 0;
  };
  // Headers (presets or instruments) own runs of zones (bags); each zone owns runs of
  // generators and modulators, and one generator names what the zone plays (an instrument or a
  // sample). The last record of headers and zones only ends the run before it.
  struct Level {
    Table headers, bags, mods, gens;
    size_t bagField;      // where a header keeps the index of its first zone
    uint16_t reference;   // the generator naming what a zone plays
    size_t firstBag = 0;  // the first header's zone index: the runs count from it
    size_t firstGen = 0, firstMod = 0;
  };
  struct Range {
    size_t begin, end;
  };

  const uint8_t* record(const Table& table, size_t index) const;
  bool checkLevel(Level& level, size_t referenced, std::string* error) const;
  Range bagsOf(const Level& level, size_t header) const;
  Range gensOf(const Level& level, size_t bag) const;
  Range modsOf(const Level& level, size_t bag) const;
  // The value of the zone's first reference generator, or -1 when it has none.
  int32_t referenceOf(const Level& level, size_t bag) const;
  // Appends headers `chosen` of `level` with their zones to the four tables; each reference is
  // renumbered by `map` (old index to new, -1 for not yet chosen), which appends what it has not
  // seen to `next`.
  struct Written;
  bool writeLevel(const Level& level, std::span<const uint32_t> chosen, Written& out,
                  std::vector<int32_t>& map, std::vector<uint32_t>& next) const;

  std::vector<uint8_t> records_;  // the nine tables' records, one after the other
  Level presets_, instruments_;
  Table samples_;
  uint64_t listOffset_ = 0;
};

}  // namespace qil::os
