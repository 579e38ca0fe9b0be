// The soundfont preset tables: read from a file written here, written again for some presets
// with only what those use, and refused, without reading outside the file, when malformed or
// truncated anywhere.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "os/SoundfontBuilder.hpp"
#include "os/midi/SoundfontTables.hpp"

namespace qil::os {
namespace {

using test::SoundfontBuilder;
using test::SoundfontBytes;

// Checks SoundfontTables against files built in memory, using a reader callback that fails for any
// range outside the file. The tests read a whole file first, then ask the tables for a list of
// some presets or for an index list. ViewOf() joins such a list to the original file's head, and
// the result is read again as a file of its own, so writer and reader are checked against each
// other. Other tests damage the bytes and expect a refusal that leaves no presets. Many expected
// numbers follow from the order of the data in GeneralMidi().
bool ReadTables(const std::vector<uint8_t>& file, SoundfontTables& tables,
                std::string* error = nullptr) {
  return tables.read(
      file.size(),
      [&file](uint64_t at, void* out, size_t size) {
        // Subtracting after the first comparison avoids `at + size`, which could wrap for a huge
        // offset and pass.
        if (at > file.size() || size > file.size() - at) return false;
        std::memcpy(out, file.data() + at, size);
        return true;
      },
      error);
}

// The file's bytes before its tables with `list` after them.
std::vector<uint8_t> ViewOf(const std::vector<uint8_t>& file, const SoundfontTables& tables,
                            const std::vector<uint8_t>& list) {
  std::vector<uint8_t> view(file.begin(),
                            file.begin() + static_cast<ptrdiff_t>(tables.listOffset()));
  view.insert(view.end(), list.begin(), list.end());
  SoundfontBytes bytes{view};
  // The copied head still carries the whole file's RIFF size, which would not match a list of
  // another length.
  bytes.set32(4, tables.riffSize(list));
  return bytes.file;
}

// Records in the table `id` of `recordSize` bytes, the terminal record left out.
size_t Records(const std::vector<uint8_t>& file, const char* id, size_t recordSize) {
  const SoundfontBytes bytes{file};
  // Needs a table with its terminal record: an empty one would give 0 - 1, which wraps to a huge
  // count. Six `inst` records of 22 bytes give 132 / 22 - 1 = 5.
  return bytes.size(bytes.chunk(id)) / recordSize - 1;
}

TEST(SoundfontTables, ReadsThePresetsAndWhereTheTablesStart) {
  const SoundfontBytes file{SoundfontBuilder::GeneralMidi(100).bytes()};
  SoundfontTables tables;
  std::string error;
  ASSERT_TRUE(ReadTables(file.file, tables, &error)) << error;
  // chunk() returns the offset of the LIST header, 8 bytes before the form id it matched.
  EXPECT_EQ(tables.listOffset(), file.chunk("pdta"));
  // Bank first, then program, in file order; program 48 of bank 0 therefore comes last.
  const std::vector<std::pair<int, int>> expected = {{0, 0},   {0, 5},    {0, 26}, {1, 5},
                                                     {128, 0}, {128, 25}, {0, 48}};
  ASSERT_EQ(tables.presetCount(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(tables.preset(i).bank, expected[i].first);
    EXPECT_EQ(tables.preset(i).program, expected[i].second);
  }
}

TEST(SoundfontTables, AListOfSomePresetsHoldsWhatTheyUseAndNothingElse) {
  const std::vector<uint8_t> file = SoundfontBuilder::GeneralMidi(100).bytes();
  SoundfontTables tables;
  ASSERT_TRUE(ReadTables(file, tables));
  // The counts follow from GeneralMidi(). Preset 2 has one zone on Guitar and one on Keys: 2
  // instruments, samples 2, 0 and 1, and 1 + 3 instrument zones. Presets 1 and 3 both play Organ,
  // which must be written once, so its 2 zones count once. Global zones count as zones.
  const struct {
    const char* name;
    std::vector<uint32_t> presets;
    size_t instruments, samples, presetZones, instrumentZones;
  } cases[] = {
      {"a preset with a global zone", {0}, 1, 2, 2, 3},
      {"a preset of two instruments", {2}, 2, 3, 2, 4},
      {"two presets on one instrument", {1, 3}, 1, 2, 2, 2},
      {"the kits", {4, 5}, 1, 3, 2, 3},
      {"none", {}, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> view = ViewOf(file, tables, tables.listOf(c.presets));
    SoundfontTables read;
    std::string error;
    ASSERT_TRUE(ReadTables(view, read, &error)) << error;
    ASSERT_EQ(read.presetCount(), c.presets.size());
    // The presets must come out in the order they were asked for.
    for (size_t i = 0; i < c.presets.size(); ++i) {
      EXPECT_EQ(read.preset(i).bank, tables.preset(c.presets[i]).bank);
      EXPECT_EQ(read.preset(i).program, tables.preset(c.presets[i]).program);
    }
    EXPECT_EQ(Records(view, "inst", 22), c.instruments);
    EXPECT_EQ(Records(view, "shdr", 46), c.samples);
    EXPECT_EQ(Records(view, "pbag", 4), c.presetZones);
    EXPECT_EQ(Records(view, "ibag", 4), c.instrumentZones);
    // The sample headers hold positions within this chunk's data, so a view can keep them
    // unchanged only over the same data.
    EXPECT_EQ(SoundfontBytes{view}.chunk("smpl"), SoundfontBytes{file}.chunk("smpl"))
        << "the samples stay where they are";
  }
  // The seven presets are 0 to 6, so 7 is the first index out of range.
  EXPECT_TRUE(tables.listOf(std::vector<uint32_t>{7}).empty()) << "no such preset";
}

// Renumbered references name the same instruments and samples: a preset's view keeps each
// zone's generators, and the sample headers, byte for byte but for the renumbered fields; a
// stereo partner's link follows it, or names none when the partner is not in the view.
TEST(SoundfontTables, AListKeepsTheZonesOfItsPresets) {
  SoundfontBuilder builder = SoundfontBuilder::GeneralMidi(100);
  // Samples 0 and 1 become partners, and both are used by Keys. Sample 2 is linked to sample 6,
  // which belongs to an instrument that no preset plays.
  builder.samples[0].link = 1;
  builder.samples[1].link = 0;
  builder.samples[2].link = 6;
  const std::vector<uint8_t> file = builder.bytes();
  SoundfontTables tables;
  ASSERT_TRUE(ReadTables(file, tables));
  SoundfontBytes view{ViewOf(file, tables, tables.listOf(std::vector<uint32_t>{2}))};
  SoundfontBytes whole{file};
  // Guitar: a zone on instrument 2 (its sample 2), a zone on instrument 0 (samples 0 and 1).
  EXPECT_EQ(view.get16("pgen", 4, 1, 2), 0);
  // Each Guitar zone is a key range followed by an instrument, so the references are generator
  // records 1 and 3, with the amount at offset 2. Instruments are numbered by first use: Guitar
  // becomes 0 and Keys 1.
  EXPECT_EQ(view.get16("pgen", 4, 3, 2), 1);
  // Only the 20 bytes of the name are compared; the bag index after them is renumbered.
  EXPECT_EQ(std::memcmp(view.field("inst", 22, 0, 0), whole.field("inst", 22, 2, 0), 20), 0);
  EXPECT_EQ(std::memcmp(view.field("inst", 22, 1, 0), whole.field("inst", 22, 0, 0), 20), 0);
  // Position in the view to index in the file, again by first use: Guitar brings sample 2, then
  // Keys brings 0 and 1.
  const int samples[] = {2, 0, 1};
  for (int i = 0; i < 3; ++i) {
    // The first 42 bytes are everything before the link: name, positions, rate, pitch and
    // correction.
    EXPECT_EQ(std::memcmp(view.field("shdr", 46, i, 0), whole.field("shdr", 46, samples[i], 0), 42),
              0)
        << "sample " << i;
  }
  EXPECT_EQ(view.get16("shdr", 46, 0, 42), 0) << "sample 6 is not in the view";
  // View sample 1 is the file's sample 0, whose partner, sample 1, is now at 2; the next line
  // checks the way back.
  EXPECT_EQ(view.get16("shdr", 46, 1, 42), 2);
  EXPECT_EQ(view.get16("shdr", 46, 2, 42), 1);
}

TEST(SoundfontTables, TheIndexListNamesEveryPresetByItsIndex) {
  const std::vector<uint8_t> file = SoundfontBuilder::GeneralMidi(100).bytes();
  SoundfontTables tables;
  ASSERT_TRUE(ReadTables(file, tables));
  SoundfontBytes index{ViewOf(file, tables, tables.indexList())};
  SoundfontTables read;
  ASSERT_TRUE(ReadTables(index.file, read));
  ASSERT_EQ(read.presetCount(), tables.presetCount());
  for (size_t i = 0; i < read.presetCount(); ++i) {
    // The name field is padded with zeros, so it can be compared as a C string: preset 3 is named
    // "3".
    EXPECT_STREQ(reinterpret_cast<const char*>(index.field("phdr", 38, i, 0)),
                 std::to_string(i).c_str());
    EXPECT_EQ(read.preset(i).program, tables.preset(i).program);
    EXPECT_EQ(read.preset(i).bank, tables.preset(i).bank);
  }
  // Headers without zones: the bag and instrument tables hold just their terminal records, and the
  // reader must still accept that.
  EXPECT_EQ(Records(index.file, "pbag", 4), 0u);
  EXPECT_EQ(Records(index.file, "inst", 22), 0u);
}

// Cut anywhere, with or without a RIFF size that fits the cut, a file is refused; the reads
// stay inside it (the sanitizers watch the copies).
TEST(SoundfontTables, EveryTruncationIsRefused) {
  // Short samples keep the file small, 924 bytes of sample data, since it is read up to twice for
  // each possible length.
  const std::vector<uint8_t> file = SoundfontBuilder::GeneralMidi(20).bytes();
  for (size_t size = 0; size < file.size(); ++size) {
    SoundfontBytes cut{
        std::vector<uint8_t>(file.begin(), file.begin() + static_cast<ptrdiff_t>(size))};
    SoundfontTables tables;
    EXPECT_FALSE(ReadTables(cut.file, tables)) << size;
    // The size field ends at byte 8, and below that length the file size minus 8 would wrap.
    if (size >= 8) {
      cut.fitRiff();
      EXPECT_FALSE(ReadTables(cut.file, tables)) << size << " with its RIFF size";
    }
    // Holds after both attempts on the same object: a refused read must leave no presets behind.
    EXPECT_EQ(tables.presetCount(), 0u);
  }
}

TEST(SoundfontTables, MalformedTablesAreRefusedWithTheirReason) {
  const SoundfontBytes good{SoundfontBuilder::GeneralMidi(20).bytes()};
  // Each edit gets a fresh copy of the good file, so a case has no damage but its own.
  auto edited = [&](auto edit) {
    SoundfontBytes b = good;
    edit(b);
    return b.file;
  };
  // `error` is a part of the expected message. The record numbers come from GeneralMidi(): 9
  // preset zones make `pbag` record 9 the terminal one, and 10 instrument zones do the same for
  // `ibag` record 10. The 29 instrument generators and their terminal make 30 records, so index 31
  // is too high. Generator record 1 of `pgen` is Piano's instrument, and 5 is the first index past
  // the five instruments.
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    const char* error;
  } cases[] = {
      {"another form", edited([](SoundfontBytes& b) { b.file[11] = 'x'; }), "not a soundfont"},
      {"the RIFF size", edited([](SoundfontBytes& b) { b.set32(4, 99); }), "RIFF size"},
      {"an INFO list past the file",
       edited([](SoundfontBytes& b) { b.set32(b.chunk("INFO") + 4, 0xFFFFFFF0u); }), "INFO"},
      {"a sample list shorter than its id",
       edited([](SoundfontBytes& b) { b.set32(b.chunk("sdta") + 4, 2); }), "sample data"},
      {"tables out of order",
       edited([](SoundfontBytes& b) { std::memcpy(&b.file[b.chunk("pgen")], "pmod", 4); }),
       "out of order"},
      {"a partial record", edited([](SoundfontBytes& b) { b.set32(b.chunk("phdr") + 4, 37); }),
       "partial record"},
      {"a table past its list",
       edited([](SoundfontBytes& b) { b.set32(b.chunk("shdr") + 4, 46 * 100); }), "past its list"},
      {"no terminal sample", edited([](SoundfontBytes& b) {
         // `shdr` is the last chunk of the last list, so cutting the file after its header removes
         // all sample records. The list and RIFF sizes are then set again, in that order after the
         // resize, so that the missing terminal record is what remains to be refused.
         const size_t shdr = b.chunk("shdr");
         b.set32(shdr + 4, 0);
         b.file.resize(shdr + 8);
         b.set32(b.chunk("pdta") + 4, static_cast<uint32_t>(b.file.size() - b.chunk("pdta") - 8));
         b.fitRiff();
       }),
       "terminal"},
      {"preset zones out of order",
       edited([](SoundfontBytes& b) { b.set16("phdr", 38, 2, 24, 1); }),
       "zone indices out of order"},
      {"too few preset zones", edited([](SoundfontBytes& b) { b.set16("phdr", 38, 7, 24, 10); }),
       "zone table"},
      {"modulators out of order", edited([](SoundfontBytes& b) { b.set16("pbag", 4, 9, 2, 0); }),
       "out of order"},
      {"too many instrument generators",
       edited([](SoundfontBytes& b) { b.set16("ibag", 4, 10, 0, 31); }), "generator table"},
      {"too many preset modulators", edited([](SoundfontBytes& b) { b.set16("pbag", 4, 9, 2, 9); }),
       "modulator table"},
      {"an instrument that does not exist",
       edited([](SoundfontBytes& b) { b.set16("pgen", 4, 1, 2, 5); }), "does not exist"},
      {"a sample that does not exist",
       edited([](SoundfontBytes& b) { b.set16("igen", 4, 3, 2, 0xFFFF); }), "does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SoundfontTables tables;
    std::string error;
    EXPECT_FALSE(ReadTables(c.file, tables, &error));
    // The error text is printed on failure, which shows when a file was refused for another reason
    // than the one meant.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(tables.presetCount(), 0u);
  }
  // The file itself, and one whose zones start above index 0, are read.
  SoundfontTables tables;
  EXPECT_TRUE(ReadTables(good.file, tables));
  const std::vector<uint8_t> shifted = edited([](SoundfontBytes& b) {
    // All eight headers move, the terminal one included: 0, 2, 3, 5, 6, 7, 8, 9 become 1, 3, 4, 6,
    // 7, 8, 9, 10. The last is the 10 refused above, where the first index stayed 0; here the
    // distance from first to last is still 9 zones.
    for (size_t i = 0; i < 8; ++i) b.set16("phdr", 38, i, 24, b.get16("phdr", 38, i, 24) + 1);
  });
  EXPECT_TRUE(ReadTables(shifted, tables));
}

}  // namespace
}  // namespace qil::os
