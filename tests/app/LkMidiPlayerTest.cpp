// The MIDI player against a scripted frame clock: which message leaves in which frame.
#include <gtest/gtest.h>

#include <vector>

#include "LkFrameClock.hpp"
#include "model/LkScore.hpp"
#include "model/LkSettings.hpp"
#include "play/LkMidiPlayer.hpp"

namespace qil {
namespace {

struct Sent {
  int frame;
  Array<uint8_t> bytes;
  friend bool operator==(const Sent&, const Sent&) = default;
};

std::ostream& operator<<(std::ostream& out, const Sent& sent) {
  out << "frame " << sent.frame << ":";
  for (uint8_t b : sent.bytes) out << " " << std::hex << int(b) << std::dec;
  return out;
}

// 1/64 s is exact in binary, so the frame at which a column ends is known exactly:
// a quarter at 120 BPM (0.5 s) is 32 frames.
constexpr float kDelta = 1.0f / 64.0f;

class MidiPlayerTest : public ::testing::Test {
 protected:
  MidiPlayerTest() { score.clear(); }

  LkMidiPlayer& player() {
    if (!player_) {
      player_ = std::make_unique<LkMidiPlayer>(score, settings, [this](const Array<uint8_t>& b) {
        sent.push_back({frame, b});
        return true;
      });
    }
    return *player_;
  }
  // One application update: frame delta into the score, then the player.
  void step() {
    score.frameDelta = kDelta;
    player().update();
    ++frame;
  }
  void run(int frames) {
    for (int i = 0; i < frames; ++i) step();
  }
  // Request playback and run until the player stops (or `limit` frames).
  void play(int limit = 1000) {
    player();
    sent.clear();
    settings.playRequest = 1;
    step();
    while (score.mode == LkScoreMode::Playing && frame < limit) step();
  }

  LkScore score;
  LkSettings settings;
  std::vector<Sent> sent;
  int frame = 0;

 private:
  std::unique_ptr<LkMidiPlayer> player_;
};

Array<uint8_t> On(uint8_t p) {
  return {0x90, p, 0x40};
}
Array<uint8_t> Off(uint8_t p) {
  return {0x80, p, 0x40};
}

TEST(MidiMessages, BuildersMaskChannelAndData) {
  EXPECT_EQ(MakeProgramChange(0, 26), (Array<uint8_t>{0xC0, 0x1A}));
  EXPECT_EQ(MakeProgramChange(0x13, 0x9A), (Array<uint8_t>{0xC3, 0x1A}));
  EXPECT_EQ(MakeNoteOn(0, 60, 64), (Array<uint8_t>{0x90, 60, 64}));
  EXPECT_EQ(MakeNoteOn(17, 200, 200), (Array<uint8_t>{0x91, 200 & 0x7F, 200}));
  EXPECT_EQ(MakeNoteOff(15, 128 + 64, 64), (Array<uint8_t>{0x8F, 64, 64}));
}

TEST_F(MidiPlayerTest, ConstructionSelectsTheGuitar) {
  player();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes, (Array<uint8_t>{0xC0, 0x1A}));
}

TEST_F(MidiPlayerTest, ColumnsSoundForTheirDurationRoundedToFrames) {
  score.addColumn(60, 4, 0, kNoteSound);  // 0.5 s
  score.addColumn(64, 8, 1, kNoteSound);  // 0.375 s
  play();
  // The start frame already adds its delta: 32 frames for the first column, then
  // 24 + 1 frames for each later one.
  const std::vector<Sent> expected{{0, On(60)}, {32, Off(60)}, {32, On(64)}, {57, Off(64)}};
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(score.mode, LkScoreMode::Editing);
  EXPECT_EQ(score.playColumn, 0);
  EXPECT_EQ(score.playElapsed, 0.0f);
}

// With the engine's millisecond clock read once a frame at 60 Hz, every quarter note at 120
// BPM after the first lasts 30 frames of deltas plus the frame that ends it: 31 frames,
// whatever the clock's phase against the frames, and with frames that start a little late.
TEST_F(MidiPlayerTest, MillisecondFrameDeltasAt60HzEndEveryQuarterAfter31Frames) {
  struct Case {
    const char* name;
    double phaseMs;  // where the first frame falls between two clock ticks
    bool jitter;     // each frame starts up to half a millisecond late, by a varying amount
  } cases[] = {
      {"on a tick", 0.0, false},
      {"just after a tick", 0.1, false},
      {"just before a tick", 0.95, false},
      {"with late frames", 0.5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    score.clear();
    for (int i = 0; i < 24; ++i) score.addColumn(uint8_t(50 + i), 4, 0, kNoteSound);
    player();
    sent.clear();
    frame = 0;
    settings.playRequest = 1;
    const auto reading = [&](int n) {
      const double late = c.jitter ? 0.05 * ((n * 37 + 1000) % 11) : 0.0;
      return uint32_t(100000.0 + c.phaseMs + n * 1000.0 / 60.0 + late);
    };
    uint32_t last = reading(-1);
    while (frame < 2000 && (frame == 0 || score.mode == LkScoreMode::Playing)) {
      const uint32_t now = reading(frame);
      score.frameDelta = LkFrameDelta(now, last);
      last = now;
      player().update();
      ++frame;
    }
    std::vector<int> noteOns;
    for (const Sent& s : sent) {
      if (s.bytes[0] == 0x90) noteOns.push_back(s.frame);
    }
    ASSERT_EQ(noteOns.size(), 24u);
    // The start frame already adds its delta to the first note.
    for (size_t i = 1; i < noteOns.size(); ++i) {
      EXPECT_EQ(noteOns[i] - noteOns[i - 1], i == 1 ? 30 : 31) << "note " << i;
    }
  }
}

TEST_F(MidiPlayerTest, TempoScalesTheSchedule) {
  score.setBpm(60);  // a quarter lasts 1 s = 64 frames
  score.addColumn(60, 4, 0, kNoteSound);
  score.addColumn(62, 4, 0, kNoteSound);
  play();
  const std::vector<Sent> expected{{0, On(60)}, {64, Off(60)}, {64, On(62)}, {129, Off(62)}};
  EXPECT_EQ(sent, expected);
}

TEST_F(MidiPlayerTest, RestsAreSilentForTheirLength) {
  score.addColumn(55, 4, 0, kNoteRest);  // at the start: nothing for 0.5 s
  score.addColumn(60, 4, 0, kNoteSound);
  score.addColumn(62, 4, 0, kNoteRest);
  score.addColumn(64, 4, 0, kNoteSound);
  play();
  const std::vector<Sent> expected{{32, On(60)}, {65, Off(60)}, {98, On(64)}, {131, Off(64)}};
  EXPECT_EQ(sent, expected);
}

TEST_F(MidiPlayerTest, BlanksAreSkippedWithoutTimeExceptAtTheStart) {
  score.addColumn(50, 4, 0, kNoteBlank);  // the start does not skip: timed like a rest
  score.addColumn(60, 4, 0, kNoteSound);
  score.addColumn(61, 4, 0, kNoteBlank);
  score.addColumn(62, 4, 0, kNoteBlank);
  score.addColumn(64, 4, 0, kNoteSound);
  score.addColumn(65, 4, 0, kNoteBlank);  // trailing blanks end the range at once
  play();
  const std::vector<Sent> expected{{32, On(60)}, {65, Off(60)}, {65, On(64)}, {98, Off(64)}};
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(score.mode, LkScoreMode::Editing);
}

TEST_F(MidiPlayerTest, PlaysOnlyThePlayRange) {
  for (uint8_t p = 60; p < 65; ++p) score.addColumn(p, 4, 0, kNoteSound);
  score.cursorColumn = 1;
  score.setPlayStart();
  score.cursorColumn = 2;
  score.setPlayEnd();
  play();
  const std::vector<Sent> expected{{0, On(61)}, {32, Off(61)}, {32, On(62)}, {65, Off(62)}};
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(score.playColumn, 1);
}

TEST_F(MidiPlayerTest, EmptyRangePlaysToTheEndOfTheScore) {
  for (uint8_t p = 60; p < 63; ++p) score.addColumn(p, 4, 0, kNoteSound);
  score.playStart = score.playColumn = 1;
  score.playEnd = 1;
  play();
  const std::vector<Sent> expected{{0, On(61)}, {32, Off(61)}, {32, On(62)}, {65, Off(62)}};
  EXPECT_EQ(sent, expected);
}

TEST_F(MidiPlayerTest, StopRequestTurnsOffTheNoteItTurnedOn) {
  score.addColumn(60, 4, 0, kNoteSound);
  score.addColumn(62, 4, 0, kNoteSound);
  player();
  sent.clear();
  settings.playRequest = 1;
  run(10);
  score.columns.edit()[0].notes[0].pitch = 72;  // edited under the playing note
  settings.playRequest = 1;
  step();
  const std::vector<Sent> expected{{0, On(60)}, {10, Off(60)}};
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(score.mode, LkScoreMode::Editing);
  EXPECT_EQ(score.playColumn, score.playStart);
  // Starting again begins at the range start with no time elapsed.
  sent.clear();
  settings.playRequest = 1;
  step();
  EXPECT_EQ(sent, (std::vector<Sent>{{11, On(72)}}));
  EXPECT_EQ(score.playElapsed, kDelta);
}

TEST_F(MidiPlayerTest, ColumnTurnedIntoRestWhilePlayingLeavesNoStuckNote) {
  score.addColumn(60, 4, 0, kNoteSound);
  score.addColumn(62, 4, 0, kNoteSound);
  player();
  sent.clear();
  settings.playRequest = 1;
  run(5);
  score.columns.edit()[0].notes[0].state = kNoteRest;
  run(40);
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[1], (Sent{32, Off(60)}));
}

TEST_F(MidiPlayerTest, StopOnARestStillSendsNoteOffForThePlayColumn) {
  score.addColumn(57, 4, 0, kNoteRest);
  score.addColumn(60, 4, 0, kNoteSound);
  player();
  sent.clear();
  settings.playRequest = 1;
  run(3);
  settings.playRequest = 1;
  step();
  EXPECT_EQ(sent, (std::vector<Sent>{{3, Off(57)}}));
}

TEST_F(MidiPlayerTest, ModalLockHoldsRequestsAndTiming) {
  score.addColumn(60, 4, 0, kNoteSound);
  player();
  sent.clear();
  settings.modalLock = 1;
  settings.playRequest = 1;
  run(5);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(settings.playRequest, 1);
  settings.modalLock = 0;
  step();
  EXPECT_EQ(sent, (std::vector<Sent>{{5, On(60)}}));
}

TEST_F(MidiPlayerTest, PlayColumnOutsideTheScoreDoesNotStart) {
  score.addColumn(60, 4, 0, kNoteSound);
  score.addColumn(62, 4, 0, kNoteSound);
  score.playColumn = score.playStart = 5;
  player();
  sent.clear();
  settings.playRequest = 1;
  step();
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(score.mode, LkScoreMode::Editing);
  EXPECT_EQ(settings.playRequest, 0);
}

TEST_F(MidiPlayerTest, RequestDuringPageCaptureStartsPlayback) {
  score.addColumn(60, 4, 0, kNoteSound);
  score.mode = LkScoreMode::PageScreenshots;
  player();
  sent.clear();
  settings.playRequest = 1;
  step();
  EXPECT_EQ(score.mode, LkScoreMode::Playing);
  EXPECT_EQ(sent, (std::vector<Sent>{{0, On(60)}}));
}

}  // namespace
}  // namespace qil
