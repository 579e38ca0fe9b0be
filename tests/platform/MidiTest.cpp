// The MIDI component on a recording output that can be told to fail: message encoding, the
// device's lazy opening and its log lines, and the public Midi::Send.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/CMidi.hpp"
#include "platform/Midi.hpp"
#include "support/CapturingLogger.hpp"
#include "support/ScopedEnv.hpp"
#include "support/TempDirectory.hpp"

namespace qil {
namespace {

using ::testing::ElementsAre;

// Checks what the MIDI component passes to its output by giving it a system and device that write
// everything into one Recorded. A test sets the device count or result codes, then sends. The open
// happens inside the send, and the device made there keeps the results set at that moment. To
// change a result for a device that is already open, the test has to close it first. The last test
// uses the public function and reads a capture file instead.
struct Recorded {
  std::vector<uint32_t> words;
  std::vector<std::vector<uint8_t>> longs;
  int opens = 0;
  int closes = 0;
};

// Writes through a reference, so the messages can still be read after the component has destroyed
// the device.
class RecordingDevice : public os::MidiDevice {
 public:
  RecordingDevice(Recorded& r, uint32_t shortResult, uint32_t longResult)
      : r_(r), shortResult_(shortResult), longResult_(longResult) {}
  // Destruction is what counts as a close, so the count shows when the component lets go of the
  // device.
  ~RecordingDevice() override { ++r_.closes; }
  uint32_t shortMsg(uint32_t word) override {
    r_.words.push_back(word);
    return shortResult_;
  }
  uint32_t longMsg(std::span<const uint8_t> bytes) override {
    // The span only borrows the sender's bytes, so they are copied to be compared later.
    r_.longs.emplace_back(bytes.begin(), bytes.end());
    return longResult_;
  }

 private:
  Recorded& r_;
  uint32_t shortResult_;
  uint32_t longResult_;
};

class RecordingSystem : public os::MidiSystem {
 public:
  explicit RecordingSystem(Recorded& r) : r_(r) {}
  uint32_t numDevs() override { return devices; }
  // Counts the attempt before it can fail. A refused open leaves both `*device` and the stored
  // sink as they were.
  uint32_t open(std::unique_ptr<os::MidiDevice>* device, os::MidiNoticeSink onNotice) override {
    ++r_.opens;
    if (openResult != os::kMidiNoError) return openResult;
    *device = std::make_unique<RecordingDevice>(r_, shortResult, longResult);
    // Told before the sink is moved into the member below, because a moved-from sink can't be
    // relied on for a call.
    if (!warning.empty() && onNotice) {
      onNotice(os::MidiNotice{os::MidiNotice::Kind::Degraded, warning});
    }
    sink = std::move(onNotice);
    return os::kMidiNoError;
  }

  uint32_t devices = 1;
  uint32_t openResult = os::kMidiNoError;
  uint32_t shortResult = os::kMidiNoError;
  uint32_t longResult = os::kMidiNoError;
  std::string warning;      // told during open, when not empty
  os::MidiNoticeSink sink;  // the last open's, for notices told later

 private:
  Recorded& r_;
};

// Lets a test stand for the file player, which refuses raw messages while a file is loaded.
class PlayerMidi : public CMidi {
 public:
  using CMidi::CMidi;
  void setFileLoaded(bool loaded) { fileLoaded_ = loaded; }
};

class MidiTest : public ::testing::Test {
 protected:
  MidiTest() {
    auto system = std::make_unique<RecordingSystem>(recorded_);
    // Taken before the move, which leaves `system` empty. The component owns the object from then
    // on, so this pointer must not be used after midi_ is reset.
    system_ = system.get();
    midi_ = std::make_unique<PlayerMidi>(std::move(system));
  }
  test::LoggerEngine engine_;
  Recorded recorded_;
  RecordingSystem* system_;
  // Declared last, so it is destroyed first: closing its device still writes to recorded_.
  std::unique_ptr<PlayerMidi> midi_;
};

// The first byte goes in the lowest eight bits and later ones above it: 0x90, 60, 64 is 0x90,
// 0x3C, 0x40 and becomes 0x403C90. Missing bytes stay zero, so 0xC0, 26 gives 0x1AC0. Empty
// messages, and those over three bytes that don't start with 0xF0, are refused before the device
// sees them.
TEST_F(MidiTest, MessagesAreEncodedAsTheMapperTakesThem) {
  struct Case {
    Array<uint8_t> bytes;
    bool sent;
    // Empty when nothing may reach the device.
    std::optional<uint32_t> word;
  } cases[] = {
      {{0xC0, 26}, true, 0x1AC0},
      {{0x90, 60, 64}, true, 0x403C90},
      {{0x80, 60, 0}, true, 0x3C80},
      {{0xFF}, true, 0xFF},
      {{0x3C, 0x40}, true, 0x403C},  // no status check: running status goes through
      {{}, false, std::nullopt},
      {{0x90, 60, 64, 0}, false, std::nullopt},
      {{0xB0, 7, 100, 1, 2}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    // The list gathers across sends, so it is emptied to leave only this case's word.
    recorded_.words.clear();
    EXPECT_EQ(midi_->send(c.bytes), c.sent) << ::testing::PrintToString(c.bytes);
    if (c.word) {
      EXPECT_THAT(recorded_.words, ElementsAre(*c.word));
    } else {
      EXPECT_TRUE(recorded_.words.empty());
    }
  }
  EXPECT_TRUE(recorded_.longs.empty());
  EXPECT_EQ(recorded_.opens, 1) << "the device opens once, on first use";
}

TEST_F(MidiTest, SystemExclusiveGoesWholeAsOneLongMessage) {
  const Array<uint8_t> gmOn = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  EXPECT_TRUE(midi_->send(gmOn));
  ASSERT_EQ(recorded_.longs.size(), 1u);
  EXPECT_EQ(recorded_.longs[0], std::vector<uint8_t>(gmOn.begin(), gmOn.end()));
  EXPECT_TRUE(recorded_.words.empty());

  system_->longResult = os::kMidiError;
  // The open device still holds the old result. Closing it makes the next send open one that
  // refuses long messages.
  midi_->close();
  EXPECT_FALSE(midi_->send(gmOn)) << "a refused long message is reported";
}

TEST_F(MidiTest, RefusedShortMessageIsReported) {
  system_->shortResult = os::kMidiNoDevice;
  EXPECT_FALSE(midi_->send({0x90, 60, 64}));
}

// Two failed sends leave one log line, unlike a failed open, which logs each time. The open count
// stays at 0 because the device count is checked first.
TEST_F(MidiTest, NoDeviceLogsOnceAndIsTriedAgain) {
  system_->devices = 0;
  EXPECT_FALSE(midi_->send({0x90, 60, 64}));
  EXPECT_FALSE(midi_->send({0x90, 60, 64}));
  EXPECT_THAT(engine_.logger().texts(),
              ElementsAre(String(u"使用できる MIDI 出力デバイスがありません。")));
  EXPECT_EQ(recorded_.opens, 0);
  // No close is needed: the earlier failure doesn't stop a later send from looking again.
  system_->devices = 1;
  EXPECT_TRUE(midi_->send({0x90, 60, 64}));
}

// A code without a text of its own, such as 99, is logged with its number.
TEST_F(MidiTest, OpenFailuresLogTheirTextEveryTime) {
  const std::pair<uint32_t, const char16_t*> cases[] = {
      {1, u"midiOutOpen Failed: MMSYSERR_ERROR"},
      {2, u"midiOutOpen Failed: 指定されたデバイス識別子は範囲外です。"},
      {4, u"midiOutOpen Failed: Midi デバイスは他のアプリケーションに使用されています。"},
      {7, u"midiOutOpen Failed: システムはメモリを割り当てられないか、またはロックできません。"},
      {11, u"midiOutOpen Failed: 指定されたポインタまたは構造体は無効です。"},
      {68, u"midiOutOpen Failed: Midi ポートが見つかりませんでした。"},
      {99, u"midiOutOpen Failed: 不明なエラー: 99"},
  };
  for (const auto& [result, text] : cases) {
    engine_.logger().clear();
    system_->openResult = result;
    EXPECT_FALSE(midi_->send({0xC0, 26}));
    EXPECT_FALSE(midi_->send({0xC0, 26}));
    EXPECT_THAT(engine_.logger().texts(), ElementsAre(String(text), String(text))) << result;
  }
  EXPECT_TRUE(recorded_.words.empty());
}

// The warning comes from inside the first open. The second send uses the same device, so no second
// line appears.
TEST_F(MidiTest, DegradedOutputWarnsOncePerOpen) {
  system_->warning = "音を出しません";
  EXPECT_TRUE(midi_->send({0xC0, 26}));
  EXPECT_TRUE(midi_->send({0x90, 60, 64}));
  ASSERT_EQ(engine_.logger().lines().size(), 1u);
  EXPECT_EQ(engine_.logger().lines()[0].level, LogLevel::Warning);
}

// The synthesiser finds out on its own thread, after the open, that it runs degraded or failed.
TEST_F(MidiTest, NoticeToldLaterFromAnotherThreadIsLoggedAtItsLevel) {
  const struct {
    os::MidiNotice::Kind kind;
    LogLevel level;
  } cases[] = {
      {os::MidiNotice::Kind::Degraded, LogLevel::Warning},
      {os::MidiNotice::Kind::Failed, LogLevel::Fail},
  };
  for (const auto& c : cases) {
    engine_.logger().clear();
    // Makes the next send open a new device, which also replaces the stored sink.
    midi_->close();
    EXPECT_TRUE(midi_->send({0xC0, 26}));
    EXPECT_TRUE(engine_.logger().lines().empty()) << "nothing is known at the open";
    ASSERT_TRUE(system_->sink);
    // Joined at once, so the notice has been handled before the log is read.
    std::thread([&] { system_->sink(os::MidiNotice{c.kind, "シンセサイザー"}); }).join();
    const auto lines = engine_.logger().lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, c.level);
    EXPECT_EQ(lines[0].text, String(u"シンセサイザー"));
  }
}

// Closing also ends the loaded state, so the next send opens the device and goes through.
TEST_F(MidiTest, LoadedFileRefusesRawMessagesUntilClose) {
  midi_->setFileLoaded(true);
  EXPECT_FALSE(midi_->send({0x90, 60, 64}));
  EXPECT_TRUE(recorded_.words.empty());
  midi_->close();
  EXPECT_TRUE(midi_->send({0x90, 60, 64}));
}

TEST_F(MidiTest, CloseClosesTheDeviceAndTheNextSendReopens) {
  EXPECT_TRUE(midi_->send({0xC0, 26}));
  midi_->close();
  EXPECT_EQ(recorded_.closes, 1);
  EXPECT_TRUE(midi_->send({0xC0, 26}));
  EXPECT_EQ(recorded_.opens, 2);
  midi_.reset();
  EXPECT_EQ(recorded_.closes, 2) << "the destructor closes an open device";
}

// Values are clamped before they are compared: 2.0 becomes 1.0, which equals the starting volume
// and so is no change, while -1 becomes 0.0 and is handed out once. Transpose keeps fractions such
// as 5.5.
TEST_F(MidiTest, PlayerSettingsAreClampedAndVolumeChangeIsTakenOnce) {
  midi_->setVolume(2.0);
  EXPECT_EQ(midi_->getVolume(), 1.0);
  EXPECT_FALSE(midi_->takeVolumeChange()) << "1 was already the volume";
  midi_->setVolume(-1);
  EXPECT_EQ(midi_->takeVolumeChange().value(), 0.0);
  EXPECT_FALSE(midi_->takeVolumeChange());
  midi_->setSpeed(0.01);
  EXPECT_EQ(midi_->getSpeed(), 0.1);
  midi_->setSpeed(50);
  EXPECT_EQ(midi_->getSpeed(), 10.0);
  midi_->setTranspose(-20);
  EXPECT_EQ(midi_->getTranspose(), -12.0);
  midi_->setTranspose(5.5);
  EXPECT_EQ(midi_->getTranspose(), 5.5);
}

// The public function through the engine, on the process's real output with the capture log.
TEST(MidiSend, EditorsMessagesReachTheCaptureFile) {
  const test::TempDirectory folder("qil-midi-send");
  ASSERT_FALSE(folder.path().empty());
  const std::string capture = folder.file("capture.txt");
  {
    // Set before the engine is made and, by reverse destruction order, restored only after it is
    // gone.
    const test::ScopedEnv captureFile("QIL_MIDI_CAPTURE", capture);
    const test::ScopedEnv soundfont("QIL_MIDI_SOUNDFONT", "/nonexistent.sf2");  // capture alone
    ComponentTable table;
    table[SlotIndex(ComponentSlot::Midi)] = [] { return MakeComponent<CMidi>(); };
    test::LoggerEngine engine(table);
    EXPECT_TRUE(Midi::Send({0xC0, 26}));
    EXPECT_TRUE(Midi::Send({0x90, 0x3C, 0x40}));
    EXPECT_TRUE(Midi::Send({0x80, 0x3C, 0x40}));
    EXPECT_FALSE(Midi::Send({}));
  }
  // Read after the inner scope, when the engine has ended.
  std::ifstream in(capture);
  std::vector<std::string> bytes;
  // Keeps what follows the first space. A line without one is kept whole, since npos + 1 wraps to
  // 0.
  for (std::string line; std::getline(in, line);) bytes.push_back(line.substr(line.find(' ') + 1));
  EXPECT_THAT(bytes, ElementsAre("C0 1A", "90 3C 40", "80 3C 40"));
}

}  // namespace
}  // namespace qil
