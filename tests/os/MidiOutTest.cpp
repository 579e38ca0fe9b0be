// MIDI output layer: message lengths, the capture log, and the embedded synthesiser rendering
// offline (no audio driver), its WAV file replacing the old one safely under every attack.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include <unistd.h>

#include "os/midi/MidiOut.hpp"
#include "support/ReplacementAttacks.hpp"

namespace qil::os {
namespace {

namespace fs = std::filesystem;

// In a folder removed with everything in it when the test program ends.
fs::path TempFile(const std::string& name) {
  static const struct Scratch {
    fs::path path = fs::temp_directory_path() / ("qil_midi_" + std::to_string(::getpid()));
    ~Scratch() {
      std::error_code error;
      fs::remove_all(path, error);
    }
  } scratch;
  fs::create_directories(scratch.path);
  fs::path path = scratch.path / name;
  fs::remove(path);
  return path;
}

std::vector<std::string> ReadLines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(MidiMessageLength, FollowsStatusAndRunningStatus) {
  struct Case {
    uint32_t word;
    uint8_t running;
    size_t length;
  } cases[] = {
      {0x403C90, 0, 3}, {0x003C80, 0, 3}, {0x1AC0, 0, 2},    {0x40D3, 0, 2},  {0x2000E1, 0, 3},
      {0x0A07B0, 0, 3}, {0xFF, 0, 1},     {0xF8, 0, 1},      {0x10F1, 0, 2},  {0x1020F2, 0, 3},
      {0xF0, 0, 0},     {0xF7, 0, 0},     {0x4040, 0x90, 2}, {0x05, 0xC0, 1}, {0x4040, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShortMessageLength(c.word, c.running), c.length)
        << std::hex << c.word << " after " << int(c.running);
  }
}

TEST(MidiCapture, WritesEveryMessageWithMillisecondStamp) {
  const fs::path path = TempFile("capture.txt");
  auto system = CreateCaptureMidiSystem(path.string(), nullptr);
  ASSERT_EQ(system->numDevs(), 1u);
  std::unique_ptr<MidiDevice> device;
  std::string warning;
  ASSERT_EQ(system->open(&device, &warning), kMidiNoError);
  EXPECT_FALSE(warning.empty()) << "a capture with no synthesiser says so";

  const long long before = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  EXPECT_EQ(device->shortMsg(0x1AC0), kMidiNoError);
  EXPECT_EQ(device->shortMsg(0x403C90), kMidiNoError);
  EXPECT_EQ(device->shortMsg(0x0040), kMidiNoError);  // running status: note 0x40, velocity 0
  const uint8_t sysex[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  EXPECT_EQ(device->longMsg(sysex), kMidiNoError);
  EXPECT_EQ(device->shortMsg(0xFF), kMidiNoError);

  const std::vector<std::string> expected = {"C0 1A", "90 3C 40", "40 00", "F0 7E 7F 09 01 F7",
                                             "FF"};
  const auto lines = ReadLines(path);
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    std::istringstream line(lines[i]);
    long long stamp = 0;
    line >> stamp;
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, before + 60000);
    std::string rest;
    std::getline(line, rest);
    EXPECT_EQ(rest, " " + expected[i]);
  }
}

TEST(MidiCapture, AppendsAcrossOpens) {
  const fs::path path = TempFile("append.txt");
  for (int run = 0; run < 2; ++run) {
    auto system = CreateCaptureMidiSystem(path.string(), nullptr);
    std::unique_ptr<MidiDevice> device;
    ASSERT_EQ(system->open(&device, nullptr), kMidiNoError);
    device->shortMsg(0x403C90 + run);
  }
  const auto lines = ReadLines(path);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find(" 91 3C 40"), std::string::npos);
}

// Runs the synthesiser with the small soundfont and no audio driver.
class SynthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/share/sounds/sf2/TimGM6mb.sf2")) {
      GTEST_SKIP() << "timgm6mb-soundfont is not installed";
    }
    setenv("QIL_MIDI_SOUNDFONT", "/usr/share/sounds/sf2/TimGM6mb.sf2", 1);
    setenv("QIL_MIDI_AUDIO", "none", 1);
    system_ = CreateSynthMidiSystem();
    ASSERT_EQ(system_->numDevs(), 1u);
    ASSERT_EQ(system_->open(&device_, &warning_), kMidiNoError);
  }

  void TearDown() override {
    device_.reset();
    unsetenv("QIL_MIDI_SOUNDFONT");
    unsetenv("QIL_MIDI_AUDIO");
  }

  double Rms(double seconds) {
    std::vector<float> samples(static_cast<size_t>(seconds * 44100) * 2);
    EXPECT_TRUE(RenderSynth(*device_, samples));
    double sum = 0;
    for (float s : samples) sum += double(s) * s;
    return std::sqrt(sum / samples.size());
  }

  std::unique_ptr<MidiSystem> system_;
  std::unique_ptr<MidiDevice> device_;
  std::string warning_;
};

TEST_F(SynthTest, RendersNoteIntoWavAndItDecaysAfterNoteOff) {
  EXPECT_FALSE(warning_.empty()) << "no audio driver is worth one warning";
  EXPECT_LT(Rms(0.1), 1e-5) << "silence before any note";
  EXPECT_EQ(device_->shortMsg(0x1AC0), kMidiNoError);    // program 26, channel 0
  EXPECT_EQ(device_->shortMsg(0x403C90), kMidiNoError);  // middle C, velocity 64

  const fs::path wav = TempFile("note.wav");
  ASSERT_TRUE(RenderSynthToWav(*device_, wav.string(), 0.3));
  std::ifstream in(wav, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 44u);
  EXPECT_EQ(std::string(bytes.data(), 4), "RIFF");
  EXPECT_EQ(std::string(bytes.data() + 36, 4), "data");
  const size_t samples = (bytes.size() - 44) / 2;
  EXPECT_EQ(samples, size_t(0.3 * 44100) * 2);
  double sum = 0;
  for (size_t i = 0; i < samples; ++i) {
    int16_t s;
    std::memcpy(&s, bytes.data() + 44 + 2 * i, 2);
    sum += double(s) * s;
  }
  const double wavRms = std::sqrt(sum / samples);
  EXPECT_GT(wavRms, 100.0) << "the note is audible in the file";

  EXPECT_EQ(device_->shortMsg(0x003C80), kMidiNoError);
  Rms(1.5);
  EXPECT_LT(Rms(0.1), wavRms / 32767.0 / 10) << "the note has faded";
}

TEST_F(SynthTest, RenderedWavKeepsTheOldFileUnderEveryAttack) {
  device_->shortMsg(0x403C90);
  test::RunReplacementAttacks(
      {"RenderSynthToWav",
       "render.wav",
       [this](const std::string& path) { return RenderSynthToWav(*device_, path, 0.05); },
       {}});
}

TEST_F(SynthTest, RunningStatusPlaysWithLastChannelStatus) {
  device_->shortMsg(0x4040);  // a data byte with no status before it: ignored
  EXPECT_LT(Rms(0.1), 1e-5);
  device_->shortMsg(0x003C90);  // note-on at velocity 0 is a note-off, but sets running status
  EXPECT_LT(Rms(0.1), 1e-5);
  device_->shortMsg(0x5040);  // running status: note 0x40, velocity 0x50
  EXPECT_GT(Rms(0.1), 0.001);
}

TEST_F(SynthTest, SystemExclusiveAndResetAreAccepted) {
  const uint8_t gmOn[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  EXPECT_EQ(device_->longMsg(gmOn), kMidiNoError);
  const uint8_t notSysex[] = {0x90, 0x3C};
  EXPECT_EQ(device_->longMsg(notSysex), kMidiInvalidParam);
  device_->shortMsg(0x403C90);
  device_->shortMsg(0xFF);  // system reset silences every voice
  Rms(0.5);
  EXPECT_LT(Rms(0.1), 1e-4);
}

TEST(Synth, MissingSoundfontMeansNoDevice) {
  setenv("QIL_MIDI_SOUNDFONT", "/nonexistent/none.sf2", 1);
  auto system = CreateSynthMidiSystem();
  EXPECT_EQ(system->numDevs(), 0u);
  std::unique_ptr<MidiDevice> device;
  EXPECT_NE(system->open(&device, nullptr), kMidiNoError);
  EXPECT_EQ(device, nullptr);
  unsetenv("QIL_MIDI_SOUNDFONT");
}

TEST(Synth, UnusableAudioDriverStillAcceptsMessagesWithOneWarning) {
  if (!fs::exists("/usr/share/sounds/sf2/TimGM6mb.sf2")) GTEST_SKIP() << "no TimGM6mb.sf2";
  setenv("QIL_MIDI_SOUNDFONT", "/usr/share/sounds/sf2/TimGM6mb.sf2", 1);
  setenv("QIL_MIDI_AUDIO", "no-such-driver", 1);
  auto system = CreateSynthMidiSystem();
  std::unique_ptr<MidiDevice> device;
  std::string warning;
  ASSERT_EQ(system->open(&device, &warning), kMidiNoError);
  EXPECT_NE(warning, "");
  EXPECT_EQ(device->shortMsg(0x403C90), kMidiNoError);
  unsetenv("QIL_MIDI_SOUNDFONT");
  unsetenv("QIL_MIDI_AUDIO");
}

// ALSA's library writes every step of a failed device look-up to stderr; a missing sound card
// (here a card name that cannot exist) gives the one warning and nothing on the console.
TEST(Synth, MissingSoundCardWritesNothingToTheConsole) {
  if (!fs::exists("/usr/share/sounds/sf2/TimGM6mb.sf2")) GTEST_SKIP() << "no TimGM6mb.sf2";
  setenv("QIL_MIDI_SOUNDFONT", "/usr/share/sounds/sf2/TimGM6mb.sf2", 1);
  setenv("QIL_MIDI_AUDIO", "alsa", 1);
  setenv("ALSA_CARD", "qil_no_such_card", 1);
  setenv("ALSA_PCM_CARD", "qil_no_such_card", 1);
  const fs::path console = TempFile("console.txt");
  std::fflush(stderr);
  const int saved = ::dup(2);
  ASSERT_GE(saved, 0);
  FILE* file = std::fopen(console.c_str(), "w");
  ASSERT_NE(file, nullptr);
  ::dup2(::fileno(file), 2);
  auto system = CreateSynthMidiSystem();
  std::unique_ptr<MidiDevice> device;
  std::string warning;
  const uint32_t result = system->open(&device, &warning);
  device.reset();
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  std::fclose(file);
  unsetenv("ALSA_CARD");
  unsetenv("ALSA_PCM_CARD");
  unsetenv("QIL_MIDI_SOUNDFONT");
  unsetenv("QIL_MIDI_AUDIO");
  ASSERT_EQ(result, kMidiNoError);
  EXPECT_NE(warning.find("(alsa)"), std::string::npos) << warning;
  std::ifstream in(console);
  const std::string printed{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(printed, "");
}

// The synthesiser on the small soundfont without an audio driver.
class SynthLoadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kSoundfont)) GTEST_SKIP() << "timgm6mb-soundfont is not installed";
    setenv("QIL_MIDI_AUDIO", "none", 1);
  }
  void TearDown() override {
    unsetenv("QIL_MIDI_SOUNDFONT");
    unsetenv("QIL_MIDI_AUDIO");
  }
  // Opens the synthesiser, sends `words` (at once, or once the soundfont is in) and renders.
  std::vector<float> Render(const std::vector<uint32_t>& words, bool afterLoading) {
    setenv("QIL_MIDI_SOUNDFONT", kSoundfont, 1);
    auto system = CreateSynthMidiSystem();
    std::unique_ptr<MidiDevice> device;
    EXPECT_EQ(system->open(&device, nullptr), kMidiNoError);
    if (!device) return {};
    if (afterLoading) {
      EXPECT_TRUE(WaitForSynth(*device, 60));
    }
    for (uint32_t word : words) EXPECT_EQ(device->shortMsg(word), kMidiNoError);
    std::vector<float> samples(size_t(0.2 * 44100) * 2);
    EXPECT_TRUE(RenderSynth(*device, samples));
    return samples;
  }
  static double Rms(const std::vector<float>& samples) {
    double sum = 0;
    for (float s : samples) sum += double(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / samples.size());
  }
  static constexpr const char* kSoundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
};

TEST_F(SynthLoadingTest, MessagesSentWhileLoadingPlayAsAfterAndEveryChannelHasAPreset) {
  // Channels without a program change sound with program 0 of their bank, as after a reset.
  const struct {
    const char* name;
    std::vector<uint32_t> words;
  } cases[] = {
      {"program 26, then a note", {0x1AC0, 0x403C90}},
      {"a note on a channel never given a program", {0x403C91}},
      {"the drum channel", {0x642699}},
      {"bank select, program change, note", {0x0000B2, 0x0005C2, 0x503C92}},
      {"bank select alone before a note", {0x0000B3, 0x503C93}},
      {"system reset, then a note", {0x1AC4, 0xFF, 0x403C94}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> early = Render(c.words, false);
    const std::vector<float> late = Render(c.words, true);
    EXPECT_GT(Rms(late), 0.001) << "audible";
    ASSERT_EQ(early.size(), late.size());
    EXPECT_TRUE(early == late) << "the same samples whether sent during or after loading";
  }
}

TEST_F(SynthLoadingTest, AFileThatIsNoSoundfontIsRefusedOrFailsItsMessages) {
  const fs::path text = TempFile("text.sf2");
  std::ofstream(text) << "not a soundfont at all";
  setenv("QIL_MIDI_SOUNDFONT", text.c_str(), 1);
  auto system = CreateSynthMidiSystem();
  std::unique_ptr<MidiDevice> device;
  EXPECT_EQ(system->open(&device, nullptr), kMidiError);
  EXPECT_EQ(device, nullptr);

  // The right header over nothing usable: the output opens, then its load fails.
  const fs::path broken = TempFile("broken.sf2");
  std::ofstream(broken, std::ios::binary)
      << std::string("RIFF\x04\0\0\0sfbk", 12) << std::string(64, '\x7F');
  setenv("QIL_MIDI_SOUNDFONT", broken.c_str(), 1);
  system = CreateSynthMidiSystem();
  ASSERT_EQ(system->open(&device, nullptr), kMidiNoError);
  ASSERT_NE(device, nullptr);
  EXPECT_FALSE(WaitForSynth(*device, 60));
  EXPECT_EQ(device->shortMsg(0x403C90), kMidiError);
  const uint8_t gmOn[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  EXPECT_EQ(device->longMsg(gmOn), kMidiError);
}

}  // namespace
}  // namespace qil::os
