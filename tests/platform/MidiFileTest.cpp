// The standard MIDI file reader on files made in the test: running status, meta and
// system-exclusive events, the merge of format-1 tracks, the refusals with their warnings, and
// the note lists.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/MidiFile.hpp"
#include "platform/SmfBuilder.hpp"
#include "support/CapturingLogger.hpp"

namespace qil {
namespace {

using midi_file::LoadResult;
using test::MakeSmf;
using test::SmfTrack;
using ::testing::ElementsAre;

// An event cut down to its status, two data bytes and delta, so that a whole song can be compared
// in one ElementsAre. metaType, length and the data bytes of longer events are left out; tests
// that depend on them check the MidiEvent itself.
struct Ev {
  uint8_t status, data1, data2;
  uint32_t delta;
  friend bool operator==(const Ev&, const Ev&) = default;
  // GoogleTest finds this by argument-dependent lookup when a match fails. The casts to int
  // matter: a uint8_t would be streamed as a character.
  friend void PrintTo(const Ev& e, std::ostream* os) {
    *os << std::hex << int(e.status) << " " << int(e.data1) << " " << int(e.data2) << " +"
        << std::dec << e.delta;
  }
};

// Keeps the song's order, so a match also proves the number of events. Each delta counts from the
// event before it in the loaded song, whichever track that came from.
std::vector<Ev> Events(const MidiSong& song) {
  std::vector<Ev> out;
  for (const MidiEvent& e : song.events) out.push_back({e.status, e.data1, e.data2, e.delta});
  return out;
}

// A program change has one data byte, so the lone 0x20 is a complete event under running status
// 0xC1, with data2 left at 0. The track's end stays in the list as a 0xFF event.
TEST(MidiFile, RunningStatusGivesTheByteBackAndFormat0KeepsItsEnd) {
  test::LoggerEngine engine;
  MidiSong song;
  const auto file = MakeSmf(0, 96,
                            {SmfTrack()
                                 .event(0, {0x90, 0x3C, 0x40})
                                 .event(0, {0x3E, 0x41})  // running status
                                 .event(96, {0x80, 0x3C, 0x00})
                                 .event(0, {0x3E, 0x00})
                                 .event(0, {0xC1, 0x05})
                                 .event(0, {0x20})  // running program change
                                 .end()});
  ASSERT_EQ(midi_file::Load(file, song), LoadResult::Loaded);
  EXPECT_EQ(song.division, 96);
  EXPECT_THAT(Events(song),
              ElementsAre(Ev{0x90, 0x3C, 0x40, 0}, Ev{0x90, 0x3E, 0x41, 0}, Ev{0x80, 0x3C, 0, 96},
                          Ev{0x80, 0x3E, 0, 0}, Ev{0xC1, 5, 0, 0}, Ev{0xC1, 0x20, 0, 0},
                          Ev{0xFF, 0, 0, 0}));
  EXPECT_EQ(song.events.back().metaType, 0x2F);
  EXPECT_TRUE(engine.logger().texts().empty());
}

// Track 0 has events at ticks 0, 10 and 30, track 1 at 10 and 15. Merged they fall at 0, 10, 10,
// 15 and 30, which gives the deltas 0, 10, 0, 5 and 15.
TEST(MidiFile, Format1MergesByTickWithTheLowerTrackFirstAndDropsTheEnds) {
  MidiSong song;
  const auto file =
      MakeSmf(1, 480,
              {SmfTrack().tempo(0, 400000).event(10, {0xC0, 1}).event(20, {0xC0, 3}).end(100),
               SmfTrack().event(10, {0xC1, 2}).event(5, {0xC1, 4}).end()});
  ASSERT_EQ(midi_file::Load(file, song), LoadResult::Loaded);
  EXPECT_THAT(Events(song), ElementsAre(Ev{0xFF, 0, 0, 0}, Ev{0xC0, 1, 0, 10}, Ev{0xC1, 2, 0, 0},
                                        Ev{0xC1, 4, 0, 5}, Ev{0xC0, 3, 0, 15}));
  EXPECT_EQ(song.events[0].metaType, 0x51);
  ASSERT_EQ(song.events[0].length, 3u);
  // 400000 is 0x061A80, stored high byte first.
  EXPECT_EQ(song.dataOf(song.events[0])[0], 0x06);
}

// A length of 200 needs two bytes in the file, 0x81 0x48.
TEST(MidiFile, SystemExclusiveLengthsOf128AndMoreReadWhole) {
  MidiSong song;
  std::vector<uint8_t> body(200, 0x11);
  body.back() = 0xF7;
  const auto file = MakeSmf(0, 96,
                            {SmfTrack()
                                 .sysex(0, body)
                                 .raw({0x00, 0xF7, 0x02, 0x43, 0xF7})  // an escape packet
                                 .event(4, {0x90, 0x40, 0x50})
                                 .end()});
  ASSERT_EQ(midi_file::Load(file, song), LoadResult::Loaded);
  ASSERT_EQ(song.events.size(), 4u);
  const MidiEvent& sysex = song.events[0];
  EXPECT_EQ(sysex.status, 0xF0);
  // The 200 bytes of the body plus the leading 0xF0, which is stored with them. The escape packet
  // below keeps only its own two bytes, without the 0xF7 that introduces it.
  ASSERT_EQ(sysex.length, 201u);
  EXPECT_EQ(song.dataOf(sysex)[0], 0xF0);
  EXPECT_EQ(song.dataOf(sysex)[200], 0xF7);
  EXPECT_EQ(song.events[1].status, 0xF7);
  EXPECT_EQ(song.events[1].length, 2u);
  EXPECT_EQ(
      (Ev{song.events[2].status, song.events[2].data1, song.events[2].data2, song.events[2].delta}),
      (Ev{0x90, 0x40, 0x50, 4}));
}

TEST(MidiFile, MalformedFilesAreRefusedWithTheirWarning) {
  std::vector<uint8_t> wrongHeader = MakeSmf(0, 96, {SmfTrack().end()});
  // The low byte of the big-endian header length, which is 6 in a standard file.
  wrongHeader[7] = 7;  // header length 7
  std::vector<uint8_t> zeroDivision = MakeSmf(0, 0, {SmfTrack().event(0, {0x90, 1, 64}).end()});
  std::vector<uint8_t> truncated = MakeSmf(0, 96, {SmfTrack().event(0, {0x90, 1, 64})});
  std::vector<uint8_t> noMTrk = MakeSmf(0, 96, {SmfTrack().end()});
  // The first track's tag starts here, after 8 bytes of chunk header and 6 of header data.
  noMTrk[14] = 'X';
  // The four length bytes decode to 33554431, yet a single byte follows them.
  std::vector<uint8_t> bigMeta =
      MakeSmf(0, 96, {SmfTrack().raw({0x00, 0xFF, 0x01, 0x8F, 0xFF, 0xFF, 0x7F, 'a'})});
  struct Row {
    const char* name;
    std::vector<uint8_t> file;
    LoadResult result;
    // The warnings expected, in order; an empty list means the refusal is silent.
    std::vector<std::string> log;
  } rows[] = {
      {"not MThd", {'R', 'I', 'F', 'F', 0, 0, 0, 6}, LoadResult::NotMidi, {}},
      {"header length 7", wrongHeader, LoadResult::NotMidi, {}},
      {"division 0", zeroDivision, LoadResult::NotMidi, {}},
      {"no tracks", MakeSmf(1, 96, {}), LoadResult::NoEvents, {}},
      {"format 1 with only ends",
       MakeSmf(1, 96, {SmfTrack().end(), SmfTrack().end(5)}),
       LoadResult::NoEvents,
       {}},
      {"ends early", truncated, LoadResult::BadTrack, {}},
      {"no MTrk", noMTrk, LoadResult::BadTrack, {}},
      {"meta longer than the file", bigMeta, LoadResult::BadTrack, {}},
      {"running status first",
       MakeSmf(0, 96, {SmfTrack().event(0, {0x3C, 0x40}).end()}),
       LoadResult::BadTrack,
       {"MIDI ファイルのステータスバイトが不正です。"}},
      {"tempo of length 4",
       MakeSmf(0, 96, {SmfTrack().event(0, {0xFF, 0x51, 0x04, 1, 2, 3, 4}).end()}),
       LoadResult::BadTrack,
       {"MIDI ファイルの固定長メタイベントのデータ長が不正です。"}},
      {"unknown meta",
       MakeSmf(0, 96, {SmfTrack().event(0, {0xFF, 0x30, 0x00}).end()}),
       LoadResult::BadTrack,
       {"MIDI ファイルに不正なメタイベントがあります。"}},
  };
  for (const Row& row : rows) {
    // A new engine and song for each row, so no warning or event carries over to the next.
    test::LoggerEngine engine;
    MidiSong song;
    EXPECT_EQ(midi_file::Load(row.file, song), row.result) << row.name;
    // A refusal must leave no partial song, even in the "ends early" row, where a valid note comes
    // before the failure.
    EXPECT_TRUE(song.events.empty()) << row.name;
    EXPECT_EQ(engine.logger().utf8Texts(), row.log) << row.name;
  }
}

// The quarters last 500, 250 and 250 ms. Note 0x40 ends after the first, note 0x3C after the
// second at 750 ms, and the last is counted in the length although no listed note sounds in it.
TEST(MidiFile, NoteListsFollowTempoThresholdAndOrder) {
  MidiSong song;
  // 96 ticks a quarter: 500 ms at the default tempo, 250 ms after the tempo change.
  const auto file = MakeSmf(0, 96,
                            {SmfTrack()
                                 .event(0, {0x90, 0x40, 0x50})
                                 .event(0, {0x90, 0x3C, 0x50})   // same onset, lower note
                                 .event(0, {0x91, 0x30, 0x0F})   // below 16: not a start
                                 .event(96, {0x90, 0x40, 0x0A})  // velocity 10 ends it
                                 .tempo(0, 250000)
                                 .event(96, {0x80, 0x3C, 0x00})
                                 .event(0, {0x92, 0x50, 0x40})  // still sounding at the end
                                 .end(96)});
  ASSERT_EQ(midi_file::Load(file, song), LoadResult::Loaded);
  MidiNoteLists notes;
  const double length = midi_file::BuildNoteLists(song, notes);
  // The length is in microseconds, while onsets and durations are in milliseconds.
  EXPECT_DOUBLE_EQ(length, 1000000.0);
  ASSERT_EQ(notes[0].size(), 2u);
  // Equal onsets are ordered by note number, so 0x3C comes first although the file starts 0x40
  // before it.
  EXPECT_EQ(notes[0][0].note, 0x3Cu);
  EXPECT_EQ(notes[0][0].onset, 0);
  EXPECT_EQ(notes[0][0].duration, 750);
  EXPECT_EQ(notes[0][1].note, 0x40u);
  EXPECT_EQ(notes[0][1].duration, 500);
  EXPECT_TRUE(notes[1].empty());
  // A note that never gets its note-off is not listed.
  EXPECT_TRUE(notes[2].empty());
}

TEST(MidiFile, TicksToMicrosecondsDoesNotOverflowLongDeltas) {
  EXPECT_DOUBLE_EQ(midi_file::TicksToMicroseconds(96, 500000, 96), 500000.0);
  // The product, 5e10, is beyond 32 bits.
  EXPECT_DOUBLE_EQ(midi_file::TicksToMicroseconds(100000, 500000, 1), 5e10);
  // A division of 0 gives 0 instead of dividing by it.
  EXPECT_DOUBLE_EQ(midi_file::TicksToMicroseconds(5, 500000, 0), 0.0);
}

TEST(MidiFile, NoteTimesOfAVeryLongSongSaturate) {
  MidiSong song;
  // Days of silence at one tick a quarter: far beyond the int32 milliseconds of a note.
  const auto file = MakeSmf(0, 1,
                            {SmfTrack()
                                 .event(0x0FFFFFFF, {0x90, 0x3C, 0x40})
                                 .event(0x0FFFFFFF, {0x80, 0x3C, 0x00})
                                 .end()});
  ASSERT_EQ(midi_file::Load(file, song), LoadResult::Loaded);
  MidiNoteLists notes;
  midi_file::BuildNoteLists(song, notes);
  ASSERT_EQ(notes[0].size(), 1u);
  // 268435455 ticks of 500 ms are about 1.3e11 ms, against an int32 limit of about 2.1e9. The
  // onset stops at that limit and the note stays in the list.
  EXPECT_EQ(notes[0][0].onset, INT32_MAX);
}

}  // namespace
}  // namespace qil
