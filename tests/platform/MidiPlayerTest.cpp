// The MIDI file player on a recording output with timestamps: the order and content of what it
// sends (the volume before the first event, transpose, chased notes after a pause, the notes
// silenced at the end), pause, stop, loop and close, and its timing with generous margins.
// Waits are on what has been recorded, never on fixed sleeps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "os/midi/MidiOut.hpp"
#include "platform/CMidi.hpp"
#include "platform/SmfBuilder.hpp"
#include "support/CapturingLogger.hpp"
#include "support/TestFiles.hpp"

namespace qil {
namespace {

using test::MakeSmf;
using test::SmfTrack;

struct Message {
  std::vector<uint8_t> bytes;
  std::chrono::steady_clock::time_point at;
};

class Recording {
 public:
  void add(std::vector<uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    messages_.push_back({std::move(bytes), std::chrono::steady_clock::now()});
  }
  std::vector<Message> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  size_t count(const std::vector<uint8_t>& bytes) const {
    std::lock_guard lock(mutex_);
    return size_t(std::count_if(messages_.begin(), messages_.end(),
                                [&](const Message& m) { return m.bytes == bytes; }));
  }
  // Index of the first message equal to `bytes` at or after `from`; -1 when none.
  long find(const std::vector<uint8_t>& bytes, size_t from = 0) const {
    std::lock_guard lock(mutex_);
    for (size_t i = from; i < messages_.size(); ++i) {
      if (messages_[i].bytes == bytes) return long(i);
    }
    return -1;
  }
  size_t size() const {
    std::lock_guard lock(mutex_);
    return messages_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Message> messages_;
};

class RecordingDevice : public os::MidiDevice {
 public:
  explicit RecordingDevice(Recording& r) : r_(r) {}
  uint32_t shortMsg(uint32_t word) override {
    const size_t length = std::max<size_t>(1, os::ShortMessageLength(word, 0));
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < length; ++i) bytes.push_back(uint8_t(word >> (8 * i)));
    r_.add(std::move(bytes));
    return os::kMidiNoError;
  }
  uint32_t longMsg(std::span<const uint8_t> bytes) override {
    r_.add(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return os::kMidiNoError;
  }

 private:
  Recording& r_;
};

class RecordingSystem : public os::MidiSystem {
 public:
  explicit RecordingSystem(Recording& r) : r_(r) {}
  uint32_t numDevs() override { return 1; }
  uint32_t open(std::unique_ptr<os::MidiDevice>* device, os::MidiNoticeSink) override {
    *device = std::make_unique<RecordingDevice>(r_);
    return os::kMidiNoError;
  }

 private:
  Recording& r_;
};

constexpr int kGenerousMs = 20000;

class MidiPlayerTest : public ::testing::Test {
 protected:
  MidiPlayerTest() : midi_(std::make_unique<RecordingSystem>(recording_)) {}

  String file(const std::vector<uint8_t>& bytes, const std::string& name = "song.mid") {
    const std::string path = dir_.file(name);
    test::WriteFile(path, std::string(bytes.begin(), bytes.end()));
    return FromUTF8(path);
  }
  // Waits until `n` messages equal to `bytes` have been sent.
  bool waitFor(const std::vector<uint8_t>& bytes, size_t n = 1) {
    return test::WaitFor([&] { return recording_.count(bytes) >= n; }, kGenerousMs);
  }
  static std::vector<uint8_t> off(uint8_t channel, uint8_t note) {
    return {uint8_t(0x80 | channel), note, 0};
  }

  test::LoggerEngine engine_;
  test::TempDirectory dir_{"qil-midi-player"};
  Recording recording_;
  CMidi midi_;
};

// 96 ticks a quarter at 500000 us: one quarter is 500 ms of song time.
std::vector<uint8_t> TwoNotes() {
  return MakeSmf(1, 96,
                 {SmfTrack().tempo(0, 500000).end(), SmfTrack()
                                                         .event(0, {0x90, 0x3C, 0x40})
                                                         .event(96, {0x80, 0x3C, 0x00})
                                                         .event(0, {0x90, 0x3E, 0x40})
                                                         .event(96, {0x80, 0x3E, 0x00})
                                                         .end()});
}

TEST_F(MidiPlayerTest, PlaysInOrderAfterTheVolumeThenSilencesEveryNoteAndRewinds) {
  ASSERT_TRUE(midi_.open(file(TwoNotes())));
  EXPECT_DOUBLE_EQ(midi_.getLength(), 1000000.0);
  ASSERT_EQ(midi_.getNotes()[0].size(), 2u);
  EXPECT_FALSE(midi_.send({0x90, 1, 1})) << "raw messages are refused while a file is loaded";
  midi_.setSpeed(10);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(midi_.play(false));
  EXPECT_FALSE(midi_.play(false)) << "already playing";
  ASSERT_TRUE(waitFor(off(15, 127)));  // the end: every note of every channel silenced
  const auto messages = recording_.messages();
  ASSERT_GE(messages.size(), 16u + 4u + 2048u);
  for (uint8_t c = 0; c < 16; ++c) {
    EXPECT_EQ(messages[c].bytes, (std::vector<uint8_t>{uint8_t(0xB0 | c), 7, 100})) << int(c);
  }
  const std::vector<std::vector<uint8_t>> song = {
      {0x90, 0x3C, 0x40}, {0x80, 0x3C, 0x00}, {0x90, 0x3E, 0x40}, {0x80, 0x3E, 0x00}};
  for (size_t i = 0; i < song.size(); ++i) EXPECT_EQ(messages[16 + i].bytes, song[i]) << i;
  for (size_t k = 0; k < 2048; ++k) {
    EXPECT_EQ(messages[20 + k].bytes, off(uint8_t(k / 128), uint8_t(k % 128)));
  }
  // 500 ms of song time at speed 10 after the song's start (which is after play was called):
  // never early, and not absurdly late.
  const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(messages[17].at - started);
  EXPECT_GE(gap.count(), 45);
  EXPECT_LT(gap.count(), 5000);
  EXPECT_TRUE(test::WaitFor([&] { return midi_.isPaused(); }, kGenerousMs));
  EXPECT_EQ(midi_.getPos(), 0.0);
  EXPECT_TRUE(midi_.isPlaying()) << "the thread waits for the next play";
  midi_.close();
  EXPECT_FALSE(midi_.isPlaying());
  EXPECT_TRUE(midi_.send({0x90, 1, 1})) << "after close raw messages go out again";
}

TEST_F(MidiPlayerTest, ResumeAfterPauseChasesTheSoundingNotesAndStopRewinds) {
  // A note held from the start to 20 s of song time, with a controller at 1 s.
  const auto bytes = MakeSmf(0, 96,
                             {SmfTrack()
                                  .event(0, {0x90, 0x3C, 0x40})
                                  .event(192, {0xB0, 0x0A, 0x20})
                                  .event(3648, {0x80, 0x3C, 0x00})
                                  .end()});
  ASSERT_TRUE(midi_.open(file(bytes)));
  midi_.setSpeed(10);
  ASSERT_TRUE(midi_.play(false));
  ASSERT_TRUE(waitFor({0x90, 0x3C, 0x40}));
  midi_.pause();
  EXPECT_TRUE(midi_.isPaused());
  EXPECT_EQ(recording_.count(off(15, 127)), 1u) << "a pause silences every note";
  const size_t atPause = recording_.size();
  midi_.setPos(500000);  // seek to 0.5 s
  ASSERT_TRUE(midi_.play(false));
  ASSERT_TRUE(test::WaitFor(
      [&] {
        return recording_.find({0x90, 0x3C, 0x40}, atPause) >= 0;
      },
      kGenerousMs));
  const long chased = recording_.find({0x90, 0x3C, 0x40}, atPause);
  EXPECT_EQ(recording_.find({0xB0, 0x0A, 0x20}, atPause), chased - 1)
      << "the seek ends at the controller, then the held note sounds again";
  midi_.stop();
  EXPECT_EQ(midi_.getPos(), 0.0);
  EXPECT_EQ(recording_.count(off(15, 127)), 2u);
  EXPECT_EQ(recording_.count({0x80, 0x3C, 0x00}), 2u) << "only the silencing note-offs";
  midi_.close();
}

// Stop rewinds whatever the player is doing when it comes: here it is always moving the position
// on, through tempo events that all fall due at once (a quarter note of 1 us); nothing is sent.
TEST_F(MidiPlayerTest, StopRewindsWhileThePlayerMovesThePositionOn) {
  SmfTrack track;
  track.tempo(0, 1);
  for (int i = 0; i < 100000; ++i) track.tempo(1, 1);
  ASSERT_TRUE(midi_.open(file(MakeSmf(0, 96, {track.end()}))));
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(midi_.play(false));
    ASSERT_TRUE(test::WaitFor([&] { return midi_.getPos() > 0 || midi_.isPaused(); }, kGenerousMs));
    midi_.stop();
    ASSERT_EQ(midi_.getPos(), 0.0);
    ASSERT_TRUE(midi_.isPaused());
  }
  midi_.close();
}

TEST_F(MidiPlayerTest, LoopingRestartsUntilClosedAndCloseJoins) {
  ASSERT_TRUE(midi_.open(file(TwoNotes())));
  midi_.setSpeed(10);
  ASSERT_TRUE(midi_.play(true));
  ASSERT_TRUE(waitFor({0x90, 0x3C, 0x40}, 3));
  EXPECT_EQ(recording_.count(off(15, 127)), 0u) << "a loop does not silence between passes";
  midi_.close();
  EXPECT_FALSE(midi_.isPlaying());
  EXPECT_EQ(recording_.count(off(15, 127)), 1u) << "closing silences every note once";
}

TEST_F(MidiPlayerTest, TransposeAndVolumeGoThroughEveryChannelAndTheFilesOwnMessages) {
  const auto bytes = MakeSmf(0, 96,
                             {SmfTrack()
                                  .event(0, {0xB0, 0x07, 0x50})
                                  .event(0, {0xE0, 0x00, 0x40})
                                  .sysex(0, {0x7E, 0x7F, 0x09, 0x01, 0xF7})
                                  .end(1)});
  ASSERT_TRUE(midi_.open(file(bytes)));
  midi_.setVolume(0.5);
  midi_.setTranspose(2);
  EXPECT_EQ(midi_.getTranspose(), 2.0);
  ASSERT_TRUE(midi_.play(false));
  ASSERT_TRUE(waitFor(off(15, 127)));
  const auto messages = recording_.messages();
  // 8192 + 2 x 682.625 = 9557.25 -> 9557 = MSB 74, LSB 85.
  for (uint8_t c = 0; c < 16; ++c) {
    EXPECT_EQ(messages[c].bytes, (std::vector<uint8_t>{uint8_t(0xB0 | c), 7, 50}));
    EXPECT_EQ(messages[16 + c].bytes, (std::vector<uint8_t>{uint8_t(0xE0 | c), 85, 74}));
  }
  EXPECT_EQ(messages[32].bytes, (std::vector<uint8_t>{0xB0, 7, 40})) << "80 at half volume";
  EXPECT_EQ(messages[33].bytes, (std::vector<uint8_t>{0xE0, 85, 74})) << "centre bend + 2";
  EXPECT_EQ(messages[34].bytes, (std::vector<uint8_t>{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
  midi_.close();
}

TEST_F(MidiPlayerTest, CallsWithoutAThreadOrFileReturnAtOnce) {
  EXPECT_FALSE(midi_.play(false)) << "no file";
  midi_.pause();
  midi_.stop();
  EXPECT_FALSE(midi_.isPaused());
  struct Row {
    double in, out;
  };
  for (const Row& r : {Row{20, 10}, Row{0, 0.1}, Row{-3, 0.1}, Row{2.5, 2.5}}) {
    midi_.setSpeed(r.in);
    EXPECT_EQ(midi_.getSpeed(), r.out) << r.in;
  }
  midi_.setTranspose(13.5);
  EXPECT_EQ(midi_.getTranspose(), 12.0);
  midi_.setVolume(1);  // the volume it already has: no change to hand over
  EXPECT_FALSE(midi_.takeVolumeChange().hasValue());
  EXPECT_FALSE(midi_.open(FromUTF8(dir_.file("missing.mid"))));
  EXPECT_FALSE(midi_.open(FromUTF8(dir_.path())));  // a folder is not a file
  EXPECT_FALSE(midi_.open(file(MakeSmf(1, 96, {SmfTrack().end()}))));
  EXPECT_EQ(engine_.logger().utf8Texts(),
            (std::vector<std::string>{"MIDI ファイルのオープンに失敗しました。",
                                      "MIDI ファイルのオープンに失敗しました。",
                                      "MIDI ファイルに不正なトラックが存在します。"}));
  EXPECT_FALSE(midi_.play(false));
  EXPECT_TRUE(midi_.send({0x90, 1, 1})) << "a refused file leaves raw messages open";
}

// The process's capture log: what the player sends is written with a timestamp per line.
TEST(MidiPlayerCapture, ThePlayedFileReachesTheCaptureLog) {
  test::LoggerEngine engine;
  test::TempDirectory dir("qil-midi-capture");
  const std::string log = dir.file("capture.txt");
  CMidi midi(os::CreateCaptureMidiSystem(log, nullptr));
  const std::string path = dir.file("song.mid");
  const auto bytes = TwoNotes();
  test::WriteFile(path, std::string(bytes.begin(), bytes.end()));
  ASSERT_TRUE(midi.open(FromUTF8(path)));
  midi.setSpeed(10);
  const long long started = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
  ASSERT_TRUE(midi.play(false));
  ASSERT_TRUE(test::WaitFor(
      [&] {
        return test::ReadFile(log).find(" 80 7F 00\n", 0) != std::string::npos &&
               test::ReadFile(log).find(" 8F 7F 00\n") != std::string::npos;
      },
      kGenerousMs));
  const std::string text = test::ReadFile(log);
  const size_t on = text.find(" 90 3C 40\n");
  const size_t offNote = text.find(" 80 3C 00\n");
  ASSERT_NE(on, std::string::npos);
  ASSERT_NE(offNote, std::string::npos);
  EXPECT_LT(on, offNote);
  // The note-off is due 50 ms after the song's start, which is after play was called
  // (timestamps: ms since the epoch, first on each line).
  auto stampBefore = [&text](size_t at) {
    const size_t start = text.rfind('\n', at);
    return std::stoll(text.substr(start == std::string::npos ? 0 : start + 1));
  };
  EXPECT_LT(text.find(" B0 07 64\n"), on);
  EXPECT_GE(stampBefore(offNote) - started, 49);
  midi.close();
}

}  // namespace
}  // namespace qil
