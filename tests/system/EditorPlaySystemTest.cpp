// Playback end to end: a phrase written with keys is played with Space, and the MIDI capture
// file holds the program change, the note-on and note-off pairs on channel 0 at velocity 64,
// spaced by the columns' durations at the tempo (each column may run up to a frame or two
// long, and frames under the sanitizers are slower).
#include <gtest/gtest.h>

#include "system/EditorFileHarness.hpp"

namespace {

using editor_test::Editor;
using editor_test::MidiLine;
using editor_test::ReadMidi;
using editor_test::Sleep;
using editor_test::WaitFor;

// The capture after the program change.
std::vector<MidiLine> Played(const Editor& editor) {
  std::vector<MidiLine> lines = ReadMidi(editor.file("midi.txt"));
  if (!lines.empty() && lines.front().bytes == "C0 1A") lines.erase(lines.begin());
  return lines;
}

std::vector<std::string> Bytes(const std::vector<MidiLine>& lines) {
  std::vector<std::string> bytes;
  for (const MidiLine& line : lines) bytes.push_back(line.bytes);
  return bytes;
}

// E4 quarter, G4 eighth, an eighth rest, C5 dotted eighth, then a blank.
void WritePhrase(Editor& editor) {
  editor.key("3");
  editor.key("Right 5 shift+Left");
  editor.key("Right m");
  editor.key("Right 8 d");
  editor.key("Right m m", 300);
}

constexpr long long kSlackMs = 120;

TEST(EditorPlay, PhrasePlaysAtTheTempoAndStopsAtTheEnd) {
  Editor editor;
  ASSERT_TRUE(editor.start()) << editor.err();
  const std::vector<MidiLine> atStart = ReadMidi(editor.file("midi.txt"));
  ASSERT_FALSE(atStart.empty());
  EXPECT_EQ(atStart.front().bytes, "C0 1A");
  WritePhrase(editor);
  editor.key("space");
  ASSERT_TRUE(WaitFor([&] { return Played(editor).size() >= 6; }, 6000))
      << ::testing::PrintToString(Bytes(Played(editor)));
  Sleep(800);
  const std::vector<MidiLine> played = Played(editor);
  ASSERT_EQ(Bytes(played), (std::vector<std::string>{"90 40 40", "80 40 40", "90 43 40", "80 43 40",
                                                     "90 48 40", "80 48 40"}));
  // Onsets and ends against 120 BPM: 0.5 s, 0.25 s, a 0.25 s rest, 0.375 s.
  const long long t0 = played[0].ms;
  const struct {
    size_t index;
    long long expected;
  } times[] = {{1, 500}, {2, 500}, {3, 750}, {4, 1000}, {5, 1375}};
  for (const auto& t : times) {
    const long long at = played[t.index].ms - t0;
    EXPECT_GE(at, t.expected - 5) << t.index;
    EXPECT_LE(at, t.expected + kSlackMs * static_cast<long long>(t.index)) << t.index;
  }
  // The note-off and the next note-on leave in the same frame.
  EXPECT_LE(played[2].ms - played[1].ms, 5);
  EXPECT_TRUE(editor.running());
}

TEST(EditorPlay, SpaceStopsWithTheNoteOffAndARangeCanBeChosen) {
  Editor editor;
  ASSERT_TRUE(editor.start()) << editor.err();
  WritePhrase(editor);
  editor.key("space", 250);
  editor.key("space", 600);
  std::vector<MidiLine> played = Played(editor);
  ASSERT_EQ(Bytes(played), (std::vector<std::string>{"90 40 40", "80 40 40"}));
  EXPECT_LT(played[1].ms - played[0].ms, 500);

  // The range: from the second column (S) to the third (E), played again from its start.
  editor.key("Left Left Left s Right e", 300);
  const size_t before = ReadMidi(editor.file("midi.txt")).size();
  editor.key("space", 1200);
  std::vector<MidiLine> all = ReadMidi(editor.file("midi.txt"));
  all.erase(all.begin(), all.begin() + static_cast<long>(before));
  ASSERT_EQ(Bytes(all), (std::vector<std::string>{"90 43 40", "80 43 40"}));
  const long long held = all[1].ms - all[0].ms;
  EXPECT_GE(held, 245);
  EXPECT_LE(held, 250 + kSlackMs);
}

TEST(EditorPlay, TheOptionPanelOpenedWithOHoldsPlaybackBack) {
  Editor editor;
  ASSERT_TRUE(editor.start()) << editor.err();
  editor.key("o", 300);
  editor.key("space", 800);
  EXPECT_TRUE(Played(editor).empty()) << ::testing::PrintToString(Bytes(Played(editor)));
  EXPECT_TRUE(editor.running());
}

}  // namespace
