// Reading, checking and writing a soundfont's preset tables (SF2 "pdta" list).
#include "os/midi/SoundfontTables.hpp"

#include <cstdio>
#include <cstring>

namespace qil::os {
namespace {

// The nine tables in the order the list holds them, with their record sizes.
struct TableKind {
  // Four characters plus the string literal's closing zero; the code compares and writes just the
  // four.
  char id[5];
  size_t size;
};
// Loops here use one index for both this array and the enum below, so the two must keep the same
// order.
constexpr TableKind kTables[] = {{"phdr", 38}, {"pbag", 4},  {"pmod", 10},
                                 {"pgen", 4},  {"inst", 22}, {"ibag", 4},
                                 {"imod", 10}, {"igen", 4},  {"shdr", 46}};
enum { kPhdr, kPbag, kPmod, kPgen, kInst, kIbag, kImod, kIgen, kShdr, kTableCount };

constexpr size_t kNameSize = 20;  // every header starts with its name
// Byte offsets within a header record. Program and bank lie side by side, which lets indexList()
// copy both with one four-byte memcpy.
constexpr size_t kPresetProgram = 20, kPresetBank = 22, kPresetBag = 24, kInstrumentBag = 20;
constexpr size_t kBagGen = 0, kBagMod = 2;
constexpr size_t kGenValue = 2;
constexpr size_t kSampleLink = 42;
constexpr uint16_t kInstrumentGen = 41, kSampleGen = 53;
// A record index in the tables is 16 bits wide.
constexpr size_t kMaxIndex = 0xFFFF;
// Real soundfonts' tables take a few megabytes at most; a file claiming more is refused rather
// than read into memory.
constexpr uint64_t kMaxTableBytes = uint64_t(64) << 20;

// Assembles little-endian bytes one by one, so neither the host's byte order nor the alignment of
// `p` matters: 2C 01 reads as 0x012C, 300.
uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t Get32(const uint8_t* p) {
  // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
  // shifted into the sign bit.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Keeps the low 16 bits and drops the rest silently, which Put32 relies on. Callers writing an
// index must check its range first, as writeLevel() does.
void Put16(uint8_t* p, size_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

void Put32(uint8_t* p, size_t value) {
  Put16(p, value);
  Put16(p + 2, value >> 16);
}

// Returns false so that a check can report and leave in one statement; `error` may be null.
bool Fail(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

// Appends a record of `size` zero bytes named `name` (a terminal record) and returns its start.
size_t AppendTerminal(std::vector<uint8_t>& table, size_t size, const char* name) {
  // An offset rather than a pointer is returned, because a later append may move the vector's
  // storage.
  const size_t at = table.size();
  table.resize(at + size);
  // The resize has zeroed the record, so a name shorter than its field ends up padded with zeros.
  if (name) std::memcpy(table.data() + at, name, std::strlen(name));
  return at;
}

// The "pdta" list of nine tables, or empty when it would not fit a RIFF size.
std::vector<uint8_t> MakeList(const std::vector<uint8_t> (&tables)[kTableCount]) {
  // The list's size counts its four-byte "pdta" type and, for each table, an eight-byte chunk
  // header plus the records, but not the list's own eight-byte header, which is added when the
  // buffer is allocated.
  size_t size = 4;
  for (const auto& table : tables) size += 8 + table.size();
  if (size > 0xFFFFFFF0u) return {};
  std::vector<uint8_t> list(8 + size);
  std::memcpy(list.data(), "LIST", 4);
  Put32(list.data() + 4, size);
  std::memcpy(list.data() + 8, "pdta", 4);
  size_t at = 12;
  for (int i = 0; i < kTableCount; ++i) {
    std::memcpy(list.data() + at, kTables[i].id, 4);
    Put32(list.data() + at + 4, tables[i].size());
    if (!tables[i].empty()) std::memcpy(list.data() + at + 8, tables[i].data(), tables[i].size());
    // Every record size in kTables is even, so no chunk needs RIFF's padding byte after an odd
    // length.
    at += 8 + tables[i].size();
  }
  return list;
}

}  // namespace

// The written tables of one level.
struct SoundfontTables::Written {
  std::vector<uint8_t> headers, bags, mods, gens;
};

// Checks the whole structure before answering true, so the other methods can index records without
// bounds checks. On each failure the object is left as if newly made, with no presets.
bool SoundfontTables::read(uint64_t fileSize, const ReadAt& readAt, std::string* error) {
  *this = SoundfontTables();
  uint8_t head[12];
  if (fileSize < sizeof head || !readAt(0, head, sizeof head)) {
    return Fail(error, "too short for a soundfont");
  }
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "sfbk", 4) != 0) {
    return Fail(error, "not a soundfont");
  }
  // A RIFF size leaves out its own eight-byte header: a file of 1000 bytes must say 992. The
  // length check above keeps the subtraction from wrapping.
  if (Get32(head + 4) != fileSize - 8) return Fail(error, "the RIFF size is not the file's");

  // INFO, the sample data and the tables follow each other, each list as long as it says.
  uint64_t at = sizeof head;
  uint64_t listSize = 0;
  // Reads the list header at `at` and leaves its size in `listSize` for the caller to step over.
  // Since the size must fit in what remains of the file, `at` cannot pass fileSize after that
  // step, and `fileSize - at` cannot wrap in the next call.
  auto readList = [&](const char* id) {
    uint8_t list[12];
    if (fileSize - at < sizeof list || !readAt(at, list, sizeof list)) return false;
    listSize = Get32(list + 4);
    return std::memcmp(list, "LIST", 4) == 0 && std::memcmp(list + 8, id, 4) == 0 &&
           listSize >= 4 && listSize <= fileSize - at - 8;
  };
  if (!readList("INFO")) return Fail(error, "no INFO list where it belongs");
  at += 8 + listSize;
  if (!readList("sdta")) return Fail(error, "no sample data list where it belongs");
  at += 8 + listSize;
  if (!readList("pdta")) return Fail(error, "no preset tables where they belong");
  const uint64_t listOffset = at;

  // The nine tables, each whole records, one after the other within the list.
  Table tables[kTableCount];
  // File positions are remembered here so that every size is checked before the buffer is
  // allocated and the records are read in a second pass.
  uint64_t offsets[kTableCount];
  // The list's size includes its "pdta" type, which is already consumed; `left` counts the bytes
  // still available to the nine chunks.
  uint64_t left = listSize - 4;
  at += 12;
  size_t total = 0;
  for (int i = 0; i < kTableCount; ++i) {
    uint8_t chunk[8];
    if (left < sizeof chunk || !readAt(at, chunk, sizeof chunk)) {
      return Fail(error, "the preset tables end early");
    }
    if (std::memcmp(chunk, kTables[i].id, 4) != 0) {
      return Fail(error, "a preset table is missing or out of order");
    }
    const uint32_t size = Get32(chunk + 4);
    left -= sizeof chunk;
    if (size % kTables[i].size != 0) return Fail(error, "a preset table holds a partial record");
    if (size > left) return Fail(error, "a preset table runs past its list");
    // `total` stays at or below the limit, so the subtraction cannot wrap, and the refusal comes
    // before any memory is taken for the records.
    if (size > kMaxTableBytes - total) return Fail(error, "the preset tables are too large");
    // A table is its offset in records_, its record count and its record size. A "phdr" chunk of
    // 114 bytes gives 114 / 38 = 3 records: two presets and the terminal one.
    tables[i] = Table{total, size / kTables[i].size, kTables[i].size};
    offsets[i] = at + sizeof chunk;
    total += size;
    at += sizeof chunk + size;
    left -= size;
  }
  records_.resize(total);
  for (int i = 0; i < kTableCount; ++i) {
    const size_t size = tables[i].count * tables[i].size;
    if (size > 0 && !readAt(offsets[i], records_.data() + tables[i].offset, size)) {
      *this = SoundfontTables();
      return Fail(error, "the preset tables cannot be read");
    }
  }

  // The modulators come before the generators here, as in the file. The tables share one type, so
  // the compiler would not notice a swap.
  presets_ =
      Level{tables[kPhdr], tables[kPbag], tables[kPmod], tables[kPgen], kPresetBag, kInstrumentGen};
  instruments_ =
      Level{tables[kInst], tables[kIbag], tables[kImod], tables[kIgen], kInstrumentBag, kSampleGen};
  samples_ = tables[kShdr];
  // Each header table ends with a terminal record.
  if (presets_.headers.count == 0 || instruments_.headers.count == 0 || samples_.count == 0) {
    *this = SoundfontTables();
    return Fail(error, "a header table lacks its terminal record");
  }
  // The test for empty header tables has to come first, or these `count - 1` would wrap. Leaving
  // out the terminal record means that a zone naming it is refused. checkLevel() also sets each
  // level's first indices, which the range methods subtract.
  if (!checkLevel(instruments_, samples_.count - 1, error) ||
      !checkLevel(presets_, instruments_.headers.count - 1, error)) {
    *this = SoundfontTables();
    return false;
  }
  listOffset_ = listOffset;
  return true;
}

// The terminal record is not a preset; without tables the count is 0 rather than a wrapped -1.
size_t SoundfontTables::presetCount() const {
  return presets_.headers.count > 0 ? presets_.headers.count - 1 : 0;
}

// `index` must be below presetCount(); it is not checked here.
SoundfontTables::Preset SoundfontTables::preset(size_t index) const {
  const uint8_t* header = record(presets_.headers, index);
  return Preset{Get16(header + kPresetBank), Get16(header + kPresetProgram)};
}

// The pointer leads into records_ and lasts only until the tables are read again. The index is the
// caller's to keep in range.
const uint8_t* SoundfontTables::record(const Table& table, size_t index) const {
  return records_.data() + table.offset + index * table.size;
}

// The zones of each header run from its index to the next header's, counted from the first
// header's index; a header table without headers owns no zones. Generators and modulators run
// alike from zone to zone. A zone's reference is its first generator naming an instrument (for
// a preset) or a sample (for an instrument); generators after it do not count.
bool SoundfontTables::checkLevel(Level& level, size_t referenced, std::string* error) const {
  const size_t headers = level.headers.count;
  size_t zones = 0;
  if (headers > 1) {
    auto bagOf = [&](size_t h) { return Get16(record(level.headers, h) + level.bagField); };
    level.firstBag = bagOf(0);
    for (size_t h = 1; h < headers; ++h) {
      // Equal neighbours are allowed: such a header simply has no zones.
      if (bagOf(h) < bagOf(h - 1)) return Fail(error, "zone indices out of order");
    }
    // Header indices 3, 5, 5, 9 (the last one terminal) give firstBag 3 and 9 - 3 = 6 zones,
    // shared out as 2, 0 and 4; the zone table must then hold 7 records.
    zones = bagOf(headers - 1) - level.firstBag;
  }
  if (level.bags.count != zones + 1) return Fail(error, "a zone table does not match its headers");
  size_t gens = 0, mods = 0;
  if (zones > 0) {
    auto genOf = [&](size_t b) { return Get16(record(level.bags, b) + kBagGen); };
    auto modOf = [&](size_t b) { return Get16(record(level.bags, b) + kBagMod); };
    level.firstGen = genOf(0);
    level.firstMod = modOf(0);
    // Runs through the terminal zone as well, whose indices close the last real zone's ranges.
    for (size_t b = 1; b <= zones; ++b) {
      if (genOf(b) < genOf(b - 1) || modOf(b) < modOf(b - 1)) {
        return Fail(error, "generator or modulator indices out of order");
      }
    }
    gens = genOf(zones) - level.firstGen;
    mods = modOf(zones) - level.firstMod;
  }
  // The terminal records of generators and modulators may be left out.
  if (level.gens.count != gens && level.gens.count != gens + 1) {
    return Fail(error, "a generator table does not match its zones");
  }
  if (level.mods.count != mods && level.mods.count != mods + 1) {
    return Fail(error, "a modulator table does not match its zones");
  }
  // Only now may generators be read: the checks above ensure that every zone's range lies within
  // its table. A zone without a reference passes, as a global zone has none.
  for (size_t b = 0; b < zones; ++b) {
    const int32_t reference = referenceOf(level, b);
    if (reference >= 0 && static_cast<size_t>(reference) >= referenced) {
      return Fail(error, "a zone names an instrument or sample that does not exist");
    }
  }
  return true;
}

SoundfontTables::Range SoundfontTables::bagsOf(const Level& level, size_t header) const {
  // With the terminal record alone there is no header to ask about, and reading the next one would
  // leave the table.
  if (level.headers.count < 2) return Range{0, 0};
  auto bagOf = [&](size_t h) { return Get16(record(level.headers, h) + level.bagField); };
  return Range{bagOf(header) - level.firstBag, bagOf(header + 1) - level.firstBag};
}

SoundfontTables::Range SoundfontTables::gensOf(const Level& level, size_t bag) const {
  auto genOf = [&](size_t b) { return Get16(record(level.bags, b) + kBagGen); };
  // `bag + 1` exists even for the last zone, because checkLevel() demands a terminal zone record.
  return Range{genOf(bag) - level.firstGen, genOf(bag + 1) - level.firstGen};
}

SoundfontTables::Range SoundfontTables::modsOf(const Level& level, size_t bag) const {
  auto modOf = [&](size_t b) { return Get16(record(level.bags, b) + kBagMod); };
  return Range{modOf(bag) - level.firstMod, modOf(bag + 1) - level.firstMod};
}

// The wider signed result keeps -1, for no reference, apart from the 16-bit index 65535.
int32_t SoundfontTables::referenceOf(const Level& level, size_t bag) const {
  const Range gens = gensOf(level, bag);
  for (size_t g = gens.begin; g < gens.end; ++g) {
    const uint8_t* gen = record(level.gens, g);
    if (Get16(gen) == level.reference) return Get16(gen + kGenValue);
  }
  return -1;
}

// Copies the chosen headers with their zones, numbering everything from 0. `map` takes an old
// reference to its new number (-1 until met) and `next` lists the old numbers in order of first
// use, ready to be the next level's `chosen`. Zones naming 7, 2, 7 are written as 0, 1, 0, with
// `next` {7, 2}.
bool SoundfontTables::writeLevel(const Level& level, std::span<const uint32_t> chosen, Written& out,
                                 std::vector<int32_t>& map, std::vector<uint32_t>& next) const {
  auto append = [](std::vector<uint8_t>& table, const uint8_t* from, size_t size) {
    table.insert(table.end(), from, from + size);
    return table.size() - size;
  };
  size_t bags = 0, gens = 0, mods = 0;
  for (uint32_t header : chosen) {
    const size_t at = append(out.headers, record(level.headers, header), level.headers.size);
    Put16(out.headers.data() + at + level.bagField, bags);
    const Range zones = bagsOf(level, header);
    for (size_t b = zones.begin; b < zones.end; ++b, ++bags) {
      // Checked before Put16 could cut an index short. Zones stop one earlier than the others
      // because the terminal zone needs an index too: the last real zone may be 65534, with the
      // terminal at 65535.
      if (bags >= kMaxIndex || gens > kMaxIndex || mods > kMaxIndex) return false;
      const size_t bag = AppendTerminal(out.bags, level.bags.size, nullptr);
      Put16(out.bags.data() + bag + kBagGen, gens);
      Put16(out.bags.data() + bag + kBagMod, mods);
      const Range zoneGens = gensOf(level, b);
      bool referenced = false;
      for (size_t g = zoneGens.begin; g < zoneGens.end; ++g, ++gens) {
        const size_t gen = append(out.gens, record(level.gens, g), level.gens.size);
        uint8_t* value = out.gens.data() + gen + kGenValue;
        // Only the zone's first reference is renumbered, matching referenceOf(). checkLevel() has
        // bounded exactly that value, so it is a valid index into `map`.
        if (!referenced && Get16(out.gens.data() + gen) == level.reference) {
          referenced = true;
          int32_t& renumbered = map[Get16(value)];
          if (renumbered < 0) {
            renumbered = static_cast<int32_t>(next.size());
            next.push_back(Get16(value));
          }
          Put16(value, static_cast<size_t>(renumbered));
        }
      }
      const Range zoneMods = modsOf(level, b);
      for (size_t m = zoneMods.begin; m < zoneMods.end; ++m, ++mods) {
        append(out.mods, record(level.mods, m), level.mods.size);
      }
    }
  }
  if (bags > kMaxIndex || gens > kMaxIndex || mods > kMaxIndex) return false;
  const bool isPreset = level.reference == kInstrumentGen;
  const size_t end = AppendTerminal(out.headers, level.headers.size, isPreset ? "EOP" : "EOI");
  // The terminal header holds the total number of zones, which is where the last chosen header's
  // zones end.
  Put16(out.headers.data() + end + level.bagField, bags);
  const size_t bag = AppendTerminal(out.bags, level.bags.size, nullptr);
  Put16(out.bags.data() + bag + kBagGen, gens);
  Put16(out.bags.data() + bag + kBagMod, mods);
  // Terminal modulator and generator records are written even when the source file left them out.
  AppendTerminal(out.mods, level.mods.size, nullptr);
  AppendTerminal(out.gens, level.gens.size, nullptr);
  return true;
}

// Gives a complete list for just these presets, with the instruments and samples they reach. The
// result is empty when an index is out of range or the new tables outgrow their 16-bit indices;
// choosing no presets still yields a list, of terminal records only.
std::vector<uint8_t> SoundfontTables::listOf(std::span<const uint32_t> presets) const {
  for (uint32_t preset : presets) {
    if (preset >= presetCount()) return {};
  }
  const size_t instruments = instruments_.headers.count - 1;
  const size_t samples = samples_.count - 1;
  Written presetTables, instrumentTables;
  std::vector<int32_t> instrumentMap(instruments, -1), sampleMap(samples, -1);
  std::vector<uint32_t> instrumentOrder, sampleOrder;
  // The order matters: the first call fills instrumentOrder, which the second one walks to fill
  // sampleOrder.
  if (!writeLevel(presets_, presets, presetTables, instrumentMap, instrumentOrder) ||
      !writeLevel(instruments_, instrumentOrder, instrumentTables, sampleMap, sampleOrder)) {
    return {};
  }
  // A sample's link names its stereo partner: renumbered when the partner is here, else none.
  std::vector<uint8_t> sampleTable;
  for (uint32_t sample : sampleOrder) {
    const size_t at = sampleTable.size();
    sampleTable.insert(sampleTable.end(), record(samples_, sample),
                       record(samples_, sample) + samples_.size);
    // sampleMap is complete by now, so a partner later in the order is found too. With sampleOrder
    // {5, 4} and the two linked, sample 5's link becomes 1 and sample 4's becomes 0. Links were
    // not checked on reading, hence the bound before the look-up.
    const uint16_t link = Get16(sampleTable.data() + at + kSampleLink);
    Put16(sampleTable.data() + at + kSampleLink,
          link < samples && sampleMap[link] >= 0 ? static_cast<size_t>(sampleMap[link]) : 0);
  }
  AppendTerminal(sampleTable, samples_.size, "EOS");
  const std::vector<uint8_t> tables[kTableCount] = {
      presetTables.headers,  presetTables.bags,        presetTables.mods,
      presetTables.gens,     instrumentTables.headers, instrumentTables.bags,
      instrumentTables.mods, instrumentTables.gens,    sampleTable};
  return MakeList(tables);
}

// Lists every preset by bank and program, with its index in decimal as its name and no zones,
// instruments or samples. Headers keep zone index 0, matching zone tables that hold only a
// terminal record. The list takes 226 bytes plus 38 per preset, so 340 for three.
std::vector<uint8_t> SoundfontTables::indexList() const {
  std::vector<uint8_t> tables[kTableCount];
  for (size_t i = 0; i < presetCount(); ++i) {
    // One byte more than the name field, for snprintf's closing zero; a 64-bit index has at most
    // 20 digits and so fits the field.
    char name[kNameSize + 1];
    std::snprintf(name, sizeof name, "%zu", i);
    const size_t at = AppendTerminal(tables[kPhdr], kTables[kPhdr].size, name);
    const uint8_t* header = record(presets_.headers, i);
    std::memcpy(tables[kPhdr].data() + at + kPresetProgram, header + kPresetProgram, 4);
  }
  AppendTerminal(tables[kPhdr], kTables[kPhdr].size, "EOP");
  AppendTerminal(tables[kInst], kTables[kInst].size, "EOI");
  AppendTerminal(tables[kShdr], kTables[kShdr].size, "EOS");
  for (int i : {kPbag, kPmod, kPgen, kIbag, kImod, kIgen}) {
    AppendTerminal(tables[i], kTables[i].size, nullptr);
  }
  return MakeList(tables);
}

}  // namespace qil::os
