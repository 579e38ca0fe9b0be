// Playback end to end: a phrase written with keys is played with Space, and the MIDI capture
// file holds the program change, the note-on and note-off pairs on channel 0 at velocity 64,
// spaced by the columns' durations at the tempo. A column ends in the first frame after its
// time has passed and the frame that ends it is not counted, so each may run up to two frames
// long: the bounds come from the frames the editor actually drew (its frame log).
#include <gtest/gtest.h>

#include <algorithm>

#include "system/EditorHarness.hpp"

namespace {

using qil::test::Editor;
using qil::test::FrameLine;
using qil::test::kStateMs;
using qil::test::LongestFrameGap;
using qil::test::MidiLine;
using qil::test::ReadFrames;
using qil::test::ReadMidi;
using qil::test::WaitFor;

// Frames drawn after the last expected message during which nothing more may be sent.
constexpr uint32_t kQuietFrames = 30;
constexpr int kPlayMs = kStateMs / 2;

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
  editor.key("3 Right 5 shift+Left Right m Right 8 d Right m m");
}

// `to` - `from` lasts `ms` and at most two of the frames drawn meanwhile longer, give or take
// the rounding of the two clocks (the editor's frame time and the capture's time stamps). The
// first note of a playback counts the frame in which playing started, so it may end up to
// that frame early.
void ExpectLasts(const std::vector<FrameLine>& frames, const MidiLine& from, const MidiLine& to,
                 long long ms, const char* what, bool first = false) {
  const long long held = to.ms - from.ms;
  const long long early = first ? LongestFrameGap(frames, from.ms - 50, from.ms + 1) : 0;
  EXPECT_GE(held, ms - early - 5) << what;
  EXPECT_LE(held, ms + 2 * LongestFrameGap(frames, from.ms, to.ms) + 5) << what;
}

TEST(EditorPlay, PhrasePlaysAtTheTempoAndStopsAtTheEnd) {
  Editor editor;
  ASSERT_TRUE(editor.start());
  const std::vector<MidiLine> atStart = ReadMidi(editor.file("midi.txt"));
  ASSERT_FALSE(atStart.empty());
  EXPECT_EQ(atStart.front().bytes, "C0 1A");
  WritePhrase(editor);
  editor.key("space");
  ASSERT_TRUE(WaitFor([&] { return Played(editor).size() >= 6; }, kPlayMs))
      << ::testing::PrintToString(Bytes(Played(editor)));
  ASSERT_TRUE(editor.waitFrames(kQuietFrames));
  const std::vector<MidiLine> played = Played(editor);
  ASSERT_EQ(Bytes(played), (std::vector<std::string>{"90 40 40", "80 40 40", "90 43 40", "80 43 40",
                                                     "90 48 40", "80 48 40"}));
  // At 120 BPM: a quarter 0.5 s, an eighth 0.25 s, the rest 0.25 s, a dotted eighth 0.375 s.
  const std::vector<FrameLine> frames = ReadFrames(editor.file("frames.txt"));
  ExpectLasts(frames, played[0], played[1], 500, "E4", true);
  ExpectLasts(frames, played[2], played[3], 250, "G4");
  ExpectLasts(frames, played[3], played[4], 250, "the rest");
  ExpectLasts(frames, played[4], played[5], 375, "C5");
  // The note-off and the next note-on leave in the same frame.
  EXPECT_LE(played[2].ms - played[1].ms, LongestFrameGap(frames, played[1].ms, played[2].ms));
  EXPECT_TRUE(editor.running());
}

TEST(EditorPlay, SpaceStopsWithTheNoteOffAndARangeCanBeChosen) {
  Editor editor;
  ASSERT_TRUE(editor.start());
  WritePhrase(editor);
  // The first note made longer (from the cursor's blank column back to it): time for the
  // second Space to arrive while it sounds, however slow the machine.
  editor.key("Left Left Left Left shift+Right shift+Right");
  editor.key("space");
  ASSERT_TRUE(WaitFor([&] { return !Played(editor).empty(); }, kPlayMs));
  editor.key("space");
  ASSERT_TRUE(WaitFor([&] { return Played(editor).size() >= 2; }, kPlayMs));
  ASSERT_TRUE(editor.waitFrames(kQuietFrames));
  // However slow the frames, the stop comes before the phrase's end and leaves with the
  // sounding note's note-off: what was sent is the start of the phrase, ending in a note-off.
  const std::vector<std::string> phrase = {"90 40 40", "80 40 40", "90 43 40",
                                           "80 43 40", "90 48 40", "80 48 40"};
  const std::vector<std::string> played = Bytes(Played(editor));
  ASSERT_LT(played.size(), phrase.size()) << ::testing::PrintToString(played);
  ASSERT_EQ(played.size() % 2, 0u) << ::testing::PrintToString(played);
  EXPECT_TRUE(std::equal(played.begin(), played.end(), phrase.begin()))
      << ::testing::PrintToString(played);

  // The range: from the second column (S) to the third (E), played again from its start. It is
  // counted from the line's start, so it does not depend on where the keys above left the
  // cursor (on a loaded machine two presses of one key can reach the editor in one frame).
  editor.key("ctrl+Left Right s Right e");
  const size_t before = ReadMidi(editor.file("midi.txt")).size();
  editor.key("space");
  const auto fresh = [&] {
    std::vector<MidiLine> all = ReadMidi(editor.file("midi.txt"));
    all.erase(all.begin(), all.begin() + static_cast<long>(std::min(before, all.size())));
    return all;
  };
  ASSERT_TRUE(WaitFor([&] { return fresh().size() >= 2; }, kPlayMs));
  ASSERT_TRUE(editor.waitFrames(kQuietFrames));
  const std::vector<MidiLine> range = fresh();
  ASSERT_EQ(Bytes(range), (std::vector<std::string>{"90 43 40", "80 43 40"}));
  ExpectLasts(ReadFrames(editor.file("frames.txt")), range[0], range[1], 250, "G4 alone", true);
}

TEST(EditorPlay, TheOptionPanelOpenedWithOHoldsPlaybackBack) {
  Editor editor;
  ASSERT_TRUE(editor.start());
  editor.key("o space");
  ASSERT_TRUE(editor.waitFrames(kQuietFrames));
  EXPECT_TRUE(Played(editor).empty()) << ::testing::PrintToString(Bytes(Played(editor)));
  EXPECT_TRUE(editor.running());
}

}  // namespace
