// MIDI output layer: message lengths, the capture log, and the embedded synthesiser rendering
// offline (no audio driver), its WAV file replacing the old one safely under every attack; the
// synthesiser starting on its own thread after open has returned (messages kept meanwhile, its
// notice told once, a missing library failing the device, a device destroyed while it starts);
// the synthesiser holding the presets in use only plays the samples that the whole soundfont
// plays, and refuses the malformed soundfonts that the whole file's loading refuses.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include <unistd.h>

#include "os/SoundfontBuilder.hpp"
#include "os/midi/MidiOut.hpp"
#include "support/ReplacementAttacks.hpp"
#include "support/ScopedEnv.hpp"
#include "support/TempDirectory.hpp"
#include "support/TestFiles.hpp"

namespace qil::os {
namespace {

namespace fs = std::filesystem;

// In the folder of the test program, removed with everything in it when the program ends.
fs::path TempFile(const std::string& name) {
  static const test::TempDirectory scratch("qil-midi");
  if (scratch.path().empty()) ADD_FAILURE() << "no scratch folder";
  fs::path path = scratch.file(name);
  fs::remove(path);
  return path;
}

std::vector<std::string> ReadLines(const fs::path& path) {
  return test::Lines(test::ReadFile(path.string()));
}

// The notices a device told, from whichever thread told them. Outlives the device.
class Notices {
 public:
  MidiNoticeSink sink() {
    return [this](const MidiNotice& notice) {
      std::lock_guard lock(mutex_);
      told_.push_back(notice);
      changed_.notify_all();
    };
  }
  std::vector<MidiNotice> told() const {
    std::lock_guard lock(mutex_);
    return told_;
  }
  // Once one has been told (false when none came within a generous time).
  bool waitForOne() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(10), [this] { return !told_.empty(); });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<MidiNotice> told_;
};

// Synthesisers opened while this lives wait at the start of their thread.
struct HeldStarts {
  HeldStarts() { HoldSynthStartsForTesting(true); }
  ~HeldStarts() { HoldSynthStartsForTesting(false); }
};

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
  Notices notices;
  std::unique_ptr<MidiDevice> device;
  ASSERT_EQ(system->open(&device, notices.sink()), kMidiNoError);
  ASSERT_EQ(notices.told().size(), 1u) << "a capture with no synthesiser says so";
  EXPECT_EQ(notices.told()[0].kind, MidiNotice::Kind::Degraded);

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

// What the synthesiser finds out on its own thread reaches the capture's opener as it is, once;
// the capture records every message whatever the synthesiser answers.
TEST(MidiCapture, AWrappedSynthesiserTellsItsOwnNoticeOnce) {
  if (!fs::exists("/usr/share/sounds/sf2/TimGM6mb.sf2")) GTEST_SKIP() << "no TimGM6mb.sf2";
  const test::ScopedEnv soundfont("QIL_MIDI_SOUNDFONT", "/usr/share/sounds/sf2/TimGM6mb.sf2");
  const test::ScopedEnv audio("QIL_MIDI_AUDIO", "none");
  const struct {
    const char* name;
    const char* library;  // "" for FluidSynth's
    MidiNotice::Kind kind;
  } cases[] = {
      {"a synthesiser without sound", "", MidiNotice::Kind::Degraded},
      {"a synthesiser without its library", "libqil_no_such_synthesiser.so.0",
       MidiNotice::Kind::Failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = TempFile("wrapped.txt");
    auto system = CreateCaptureMidiSystem(
        path.string(), *c.library ? CreateSynthMidiSystem(c.library) : CreateSynthMidiSystem());
    Notices notices;
    std::unique_ptr<MidiDevice> device;
    ASSERT_EQ(system->open(&device, notices.sink()), kMidiNoError);
    ASSERT_TRUE(notices.waitForOne());
    device->shortMsg(0x403C90);
    device.reset();
    ASSERT_EQ(notices.told().size(), 1u);
    EXPECT_EQ(notices.told()[0].kind, c.kind);
    EXPECT_EQ(ReadLines(path).size(), 1u);
  }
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
    ASSERT_EQ(system_->open(&device_, notices_.sink()), kMidiNoError);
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

  Notices notices_;
  std::unique_ptr<MidiSystem> system_;
  std::unique_ptr<MidiDevice> device_;
};

TEST_F(SynthTest, RendersNoteIntoWavAndItDecaysAfterNoteOff) {
  ASSERT_TRUE(WaitForSynth(*device_, 600));
  EXPECT_EQ(notices_.told().size(), 1u) << "no audio driver is worth one warning";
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
  const test::ScopedEnv soundfont("QIL_MIDI_SOUNDFONT", "/nonexistent/none.sf2");
  auto system = CreateSynthMidiSystem();
  EXPECT_EQ(system->numDevs(), 0u);
  std::unique_ptr<MidiDevice> device;
  EXPECT_NE(system->open(&device, nullptr), kMidiNoError);
  EXPECT_EQ(device, nullptr);
}

TEST(Synth, UnusableAudioDriverStillAcceptsMessagesWithOneWarning) {
  if (!fs::exists("/usr/share/sounds/sf2/TimGM6mb.sf2")) GTEST_SKIP() << "no TimGM6mb.sf2";
  const test::ScopedEnv soundfont("QIL_MIDI_SOUNDFONT", "/usr/share/sounds/sf2/TimGM6mb.sf2");
  const test::ScopedEnv audio("QIL_MIDI_AUDIO", "no-such-driver");
  auto system = CreateSynthMidiSystem();
  Notices notices;
  std::unique_ptr<MidiDevice> device;
  ASSERT_EQ(system->open(&device, notices.sink()), kMidiNoError);
  EXPECT_EQ(device->shortMsg(0x403C90), kMidiNoError);
  EXPECT_TRUE(WaitForSynth(*device, 600));
  ASSERT_EQ(notices.told().size(), 1u);
  EXPECT_EQ(notices.told()[0].kind, MidiNotice::Kind::Degraded);
  EXPECT_NE(notices.told()[0].text, "");
  EXPECT_EQ(device->shortMsg(0x003C80), kMidiNoError);
}

// GTK reads the environment on the window thread at any time, so the synthesiser's thread must
// not write it: the sound server's driver is told to leave the stream's role to the
// environment the process's entry prepared.
TEST(Synth, TheSoundServerDriverLeavesTheEnvironmentAlone) {
  if (!fs::exists("/usr/share/sounds/sf2/TimGM6mb.sf2")) GTEST_SKIP() << "no TimGM6mb.sf2";
  const test::ScopedEnv soundfont("QIL_MIDI_SOUNDFONT", "/usr/share/sounds/sf2/TimGM6mb.sf2");
  const test::ScopedEnv audio("QIL_MIDI_AUDIO", "pulseaudio");
  const test::ScopedEnv role("PULSE_PROP_media.role", nullptr);
  auto system = CreateSynthMidiSystem();
  std::unique_ptr<MidiDevice> device;
  ASSERT_EQ(system->open(&device, nullptr), kMidiNoError);
  // The driver is tried on the device's thread, before the soundfont loads.
  EXPECT_TRUE(WaitForSynth(*device, 600));
  device.reset();
  EXPECT_EQ(std::getenv("PULSE_PROP_media.role"), nullptr);
  PrepareSynthEnvironment();
  ASSERT_NE(std::getenv("PULSE_PROP_media.role"), nullptr);
  EXPECT_STREQ(std::getenv("PULSE_PROP_media.role"), "music");
}

// ALSA's library writes every step of a failed device look-up to stderr; a missing sound card
// (here a card name that cannot exist) gives the one warning and nothing on the console.
TEST(Synth, MissingSoundCardWritesNothingToTheConsole) {
  if (!fs::exists("/usr/share/sounds/sf2/TimGM6mb.sf2")) GTEST_SKIP() << "no TimGM6mb.sf2";
  const test::ScopedEnv soundfont("QIL_MIDI_SOUNDFONT", "/usr/share/sounds/sf2/TimGM6mb.sf2");
  const test::ScopedEnv audio("QIL_MIDI_AUDIO", "alsa");
  const test::ScopedEnv card("ALSA_CARD", "qil_no_such_card");
  const test::ScopedEnv pcmCard("ALSA_PCM_CARD", "qil_no_such_card");
  const fs::path console = TempFile("console.txt");
  std::fflush(stderr);
  const int saved = ::dup(2);
  ASSERT_GE(saved, 0);
  FILE* file = std::fopen(console.c_str(), "w");
  ASSERT_NE(file, nullptr);
  ::dup2(::fileno(file), 2);
  auto system = CreateSynthMidiSystem();
  Notices notices;
  std::unique_ptr<MidiDevice> device;
  const uint32_t result = system->open(&device, notices.sink());
  // The drivers are tried on the device's thread, before the soundfont loads.
  const bool started = device && WaitForSynth(*device, 600);
  device.reset();
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  std::fclose(file);
  ASSERT_EQ(result, kMidiNoError);
  EXPECT_TRUE(started);
  ASSERT_EQ(notices.told().size(), 1u);
  EXPECT_NE(notices.told()[0].text.find("(alsa)"), std::string::npos) << notices.told()[0].text;
  std::ifstream in(console);
  const std::string printed{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(printed, "");
}

// Sends one message: system exclusive as a long message, anything else as a packed word.
uint32_t Send(MidiDevice& device, const std::vector<uint8_t>& message) {
  if (message[0] == 0xF0) return device.longMsg(message);
  uint32_t word = 0;
  for (size_t i = 0; i < message.size(); ++i) word |= uint32_t(message[i]) << (8 * i);
  return device.shortMsg(word);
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
  // Opens the synthesiser, sends `messages` (before its thread has started, or once the
  // soundfont is in) and renders.
  std::vector<float> Render(const std::vector<std::vector<uint8_t>>& messages, bool afterLoading) {
    setenv("QIL_MIDI_SOUNDFONT", kSoundfont, 1);
    auto system = CreateSynthMidiSystem();
    std::unique_ptr<MidiDevice> device;
    std::optional<HeldStarts> held;
    if (!afterLoading) held.emplace();
    EXPECT_EQ(system->open(&device, nullptr), kMidiNoError);
    if (!device) return {};
    if (afterLoading) {
      EXPECT_TRUE(WaitForSynth(*device, 600));
    } else {
      EXPECT_FALSE(WaitForSynth(*device, 0)) << "the synthesiser does not exist yet";
    }
    for (const auto& message : messages) EXPECT_EQ(Send(*device, message), kMidiNoError);
    held.reset();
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

// While a process defers the synthesisers' starts (the engine does until its first frame is
// drawn), a synthesiser opened waits before anything of FluidSynth is made; once the deferral
// ends it starts, and what was sent meanwhile plays.
TEST_F(SynthLoadingTest, ADeferredStartWaitsUntilTheDeferralEndsAndKeepsWhatWasSent) {
  setenv("QIL_MIDI_SOUNDFONT", kSoundfont, 1);
  auto system = CreateSynthMidiSystem();
  std::unique_ptr<MidiDevice> device;
  DeferSynthStarts(true);
  ASSERT_EQ(system->open(&device, nullptr), kMidiNoError);
  ASSERT_TRUE(device);
  EXPECT_EQ(Send(*device, {0xC0, 0x1A}), kMidiNoError);
  EXPECT_EQ(Send(*device, {0x90, 0x3C, 0x40}), kMidiNoError);
  EXPECT_FALSE(WaitForSynth(*device, 0.5)) << "a deferred synthesiser started";
  DeferSynthStarts(false);
  ASSERT_TRUE(WaitForSynth(*device, 600));
  std::vector<float> samples(size_t(0.2 * 44100) * 2);
  ASSERT_TRUE(RenderSynth(*device, samples));
  EXPECT_GT(Rms(samples), 0.001) << "the note sent while deferred did not sound";
}

// Open answers before the synthesiser exists: what is sent before its thread has even started
// is kept, in order, and plays as it does once the soundfont is in.
TEST_F(SynthLoadingTest,
       MessagesSentBeforeTheSynthesiserExistsPlayAsAfterAndEveryChannelHasAPreset) {
  // Channels without a program change sound with program 0 of their bank, as after a reset.
  const struct {
    const char* name;
    std::vector<std::vector<uint8_t>> messages;
  } cases[] = {
      {"program 26, then a note", {{0xC0, 0x1A}, {0x90, 0x3C, 0x40}}},
      {"a note on a channel never given a program", {{0x91, 0x3C, 0x40}}},
      {"the drum channel", {{0x99, 0x26, 0x64}}},
      {"bank select, program change, note", {{0xB2, 0, 0}, {0xC2, 5}, {0x92, 0x3C, 0x50}}},
      {"bank select alone before a note", {{0xB3, 0, 0}, {0x93, 0x3C, 0x50}}},
      {"system reset, then a note", {{0xC4, 0x1A}, {0xFF}, {0x94, 0x3C, 0x40}}},
      {"running status after a note", {{0x95, 0x3C, 0x40}, {0x40, 0x50}}},
      {"program 26, a GM reset, then a note",
       {{0xC6, 0x1A}, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, {0x96, 0x3C, 0x40}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> early = Render(c.messages, false);
    const std::vector<float> late = Render(c.messages, true);
    EXPECT_GT(Rms(late), 0.001) << "audible";
    ASSERT_EQ(early.size(), late.size());
    EXPECT_TRUE(early == late) << "the same samples whether sent before the start or after loading";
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

// The audio drivers are tried on the device's thread: what it found is told once, after open
// has returned, and before the wait for the soundfont answers.
TEST_F(SynthLoadingTest, TheAudioWarningIsToldOnceAfterOpenThroughTheSink) {
  setenv("QIL_MIDI_SOUNDFONT", kSoundfont, 1);
  const struct {
    const char* name;
    const char* drivers;
    std::string text;
  } cases[] = {
      {"no driver asked for", "none", "MIDI シンセサイザーは音声出力なしで動作しています。"},
      {"a driver that cannot open", "alsa",
       "音声出力デバイスを開けないため、MIDI シンセサイザーは音を出しません。(alsa)"},
  };
  const test::ScopedEnv card("ALSA_CARD", "qil_no_such_card");
  const test::ScopedEnv pcmCard("ALSA_PCM_CARD", "qil_no_such_card");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("QIL_MIDI_AUDIO", c.drivers, 1);
    auto system = CreateSynthMidiSystem();
    Notices notices;
    std::unique_ptr<MidiDevice> device;
    {
      const HeldStarts held;
      ASSERT_EQ(system->open(&device, notices.sink()), kMidiNoError);
      EXPECT_TRUE(notices.told().empty()) << "nothing is known when open answers";
    }
    ASSERT_TRUE(WaitForSynth(*device, 600));
    ASSERT_EQ(notices.told().size(), 1u);
    EXPECT_EQ(notices.told()[0].kind, MidiNotice::Kind::Degraded);
    EXPECT_EQ(notices.told()[0].text, c.text);
    EXPECT_EQ(device->shortMsg(0x403C90), kMidiNoError);
    EXPECT_EQ(device->shortMsg(0x003C80), kMidiNoError);
    device.reset();
    EXPECT_EQ(notices.told().size(), 1u) << "told once for the device's life";
  }
}

// FluidSynth's library is opened on the device's thread: without it the device fails, says so
// once (the loader's reason the first time only) and refuses every message, and a device of a
// system with the library there works.
TEST_F(SynthLoadingTest, AMissingLibraryFailsTheDeviceAndIsToldOnce) {
  setenv("QIL_MIDI_SOUNDFONT", kSoundfont, 1);
  const std::string text = "FluidSynth を読み込めないため、MIDI シンセサイザーは使用できません。";
  const std::string missing = "libqil_no_such_synthesiser.so.0";
  auto system = CreateSynthMidiSystem(missing);
  for (int open = 0; open < 2; ++open) {
    SCOPED_TRACE(open == 0 ? "the open that tries the library" : "a later open");
    Notices notices;
    std::unique_ptr<MidiDevice> device;
    ASSERT_EQ(system->open(&device, notices.sink()), kMidiNoError);
    EXPECT_FALSE(WaitForSynth(*device, 600));
    const std::vector<MidiNotice> told = notices.told();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, MidiNotice::Kind::Failed);
    if (open == 0) {
      EXPECT_EQ(told[0].text.rfind(text + "(" + missing + ": ", 0), 0u) << told[0].text;
    } else {
      EXPECT_EQ(told[0].text, text) << "the reason was named once";
    }
    EXPECT_EQ(device->shortMsg(0x403C90), kMidiError);
    const uint8_t gmOn[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    EXPECT_EQ(device->longMsg(gmOn), kMidiError);
    std::vector<float> samples(64);
    EXPECT_FALSE(RenderSynth(*device, samples));
    EXPECT_TRUE(SynthLoadedPresets(*device).empty());
    device.reset();
    EXPECT_EQ(notices.told().size(), 1u);
  }
  Notices notices;
  std::unique_ptr<MidiDevice> device;
  ASSERT_EQ(CreateSynthMidiSystem()->open(&device, notices.sink()), kMidiNoError);
  EXPECT_TRUE(WaitForSynth(*device, 600));
  ASSERT_EQ(notices.told().size(), 1u);
  EXPECT_EQ(notices.told()[0].kind, MidiNotice::Kind::Degraded) << "no audio driver, as asked";
}

// The device's thread may be anywhere in its start when the device goes: held before it began,
// wherever it has got to, or loading the soundfont (its notice is told just before); the
// destructor joins it, frees what it made and drops what was kept.
TEST_F(SynthLoadingTest, ADeviceDestroyedRightAfterOpenJoinsItsThread) {
  setenv("QIL_MIDI_SOUNDFONT", kSoundfont, 1);
  setenv("QIL_MIDI_AUDIO", "none", 1);
  enum class Destroyed { BeforeItsStart, AtOnce, AfterItsNotice };
  const struct {
    const char* name;
    Destroyed when;
    int opens;
  } cases[] = {
      {"before its thread has started", Destroyed::BeforeItsStart, 1},
      {"wherever its start has got to", Destroyed::AtOnce, 8},
      {"as its soundfont loads", Destroyed::AfterItsNotice, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < c.opens; ++i) {
      auto system = CreateSynthMidiSystem();
      Notices notices;
      std::optional<HeldStarts> held;
      if (c.when == Destroyed::BeforeItsStart) held.emplace();
      std::unique_ptr<MidiDevice> device;
      ASSERT_EQ(system->open(&device, notices.sink()), kMidiNoError);
      EXPECT_EQ(device->shortMsg(0x1AC0), kMidiNoError);
      EXPECT_EQ(device->shortMsg(0x403C90), kMidiNoError);
      if (c.when == Destroyed::AfterItsNotice) {
        ASSERT_TRUE(notices.waitForOne());
      }
      device.reset();
      if (c.when == Destroyed::BeforeItsStart) {
        EXPECT_TRUE(notices.told().empty()) << "a start that never began tells nothing";
      }
      EXPECT_LE(notices.told().size(), 1u);
    }
  }
}

// One step of a MIDI sequence: messages sent at once, then `seconds` rendered.
struct Step {
  std::vector<std::vector<uint8_t>> messages;
  double seconds;
};

// Several programs, a program change while a note sounds, a channel never given a program,
// drums on channel 10 and another kit there, bank selects (one of a bank that holds no such
// program), controllers, note-offs, a GM reset and a system reset.
const std::vector<Step> kSequence = {
    {{{0xC0, 26}, {0x90, 60, 100}}, 0.15},
    {{{0x91, 64, 90}}, 0.1},
    {{{0x99, 36, 110}, {0x99, 38, 100}}, 0.1},
    {{{0xB2, 0, 1}, {0xC2, 5}, {0x92, 67, 80}}, 0.1},
    {{{0xC0, 5}, {0x90, 72, 127}}, 0.1},
    {{{0xB3, 0, 9}, {0xC3, 99}, {0x93, 50, 70}}, 0.1},
    {{{0xC9, 25}, {0x99, 41, 90}}, 0.1},
    {{{0xB0, 1, 100}, {0xE0, 0, 80}, {0xB0, 7, 90}, {0xB0, 10, 20}}, 0.1},
    {{{0x80, 60, 0}, {0x90, 72, 0}, {0x81, 64, 0}}, 0.1},
    {{{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, {0x94, 60, 100}, {0x95, 40, 100}}, 0.15},
    {{{0xFF}, {0x90, 48, 100}, {0x99, 36, 100}, {0x96, 76, 60}}, 0.2},
    {{{0xB0, 123, 0}, {0xB9, 123, 0}, {0xB4, 123, 0}, {0xB5, 123, 0}, {0xB6, 123, 0}}, 0.3},
};

fs::path WriteSoundfont(const std::string& name, const std::vector<uint8_t>& bytes) {
  const fs::path path = TempFile(name);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

struct Played {
  bool loaded = false;
  std::vector<float> samples;
  std::set<std::pair<int, int>> presets;  // whose tables the synthesiser holds at the end
};

// Opens the synthesiser on `soundfont` without an audio driver, waits for the soundfont and
// plays `steps`.
Played Play(const fs::path& soundfont, SynthPresets presets, const std::vector<Step>& steps) {
  setenv("QIL_MIDI_SOUNDFONT", soundfont.c_str(), 1);
  setenv("QIL_MIDI_AUDIO", "none", 1);
  Played played;
  auto system = CreateSynthMidiSystem(presets);
  std::unique_ptr<MidiDevice> device;
  const uint32_t opened = system->open(&device, nullptr);
  unsetenv("QIL_MIDI_SOUNDFONT");
  unsetenv("QIL_MIDI_AUDIO");
  if (opened != kMidiNoError || !device || !WaitForSynth(*device, 600)) return played;
  played.loaded = true;
  for (const Step& step : steps) {
    for (const std::vector<uint8_t>& message : step.messages) {
      EXPECT_EQ(Send(*device, message), kMidiNoError);
    }
    const size_t begin = played.samples.size();
    played.samples.resize(begin + static_cast<size_t>(step.seconds * 44100) * 2);
    EXPECT_TRUE(RenderSynth(*device, std::span(played.samples).subspan(begin)));
  }
  for (const auto& preset : SynthLoadedPresets(*device)) played.presets.insert(preset);
  return played;
}

double RmsOf(const std::vector<float>& samples) {
  double sum = 0;
  for (float s : samples) sum += double(s) * s;
  return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// The same float samples as the synthesiser reading the whole soundfont; `inUse` and `all` get
// how many presets each held at the end.
void ExpectSameAsWholeSoundfont(const fs::path& soundfont, const std::vector<Step>& steps,
                                size_t* inUse = nullptr, size_t* all = nullptr) {
  const Played whole = Play(soundfont, SynthPresets::All, steps);
  const Played used = Play(soundfont, SynthPresets::InUse, steps);
  ASSERT_TRUE(whole.loaded);
  ASSERT_TRUE(used.loaded);
  EXPECT_GT(RmsOf(whole.samples), 0.001) << "audible";
  ASSERT_EQ(used.samples.size(), whole.samples.size());
  size_t first = 0;
  while (first < used.samples.size() && used.samples[first] == whole.samples[first]) ++first;
  EXPECT_EQ(first, used.samples.size()) << "the first different sample is at frame " << first / 2;
  if (inUse) *inUse = used.presets.size();
  if (all) *all = whole.presets.size();
}

TEST(SynthPresets, PresetsInUsePlayTheSamplesOfTheWholeSoundfont) {
  const fs::path written =
      WriteSoundfont("general.sf2", test::SoundfontBuilder::GeneralMidi().bytes());
  struct Font {
    const char* name;
    fs::path path;
  } fonts[] = {
      {"a soundfont written here", written},
      {"the small GM soundfont", "/usr/share/sounds/sf2/TimGM6mb.sf2"},
  };
  for (const Font& font : fonts) {
    SCOPED_TRACE(font.name);
    if (!fs::exists(font.path)) {
      std::printf("skipped %s: %s is not installed\n", font.name, font.path.c_str());
      continue;
    }
    size_t inUse = 0, all = 0;
    ExpectSameAsWholeSoundfont(font.path, kSequence, &inUse, &all);
    EXPECT_LT(inUse, all) << "the synthesiser holds fewer presets than the file has";
  }
}

TEST(SynthPresets, SystemGeneralMidiSoundfontPlaysAsWhole) {
  unsetenv("QIL_MIDI_SOUNDFONT");
  const std::string soundfont = FindSoundfont();
  if (soundfont.empty()) GTEST_SKIP() << "no General MIDI soundfont is installed";
  size_t inUse = 0, all = 0;
  ExpectSameAsWholeSoundfont(soundfont, kSequence, &inUse, &all);
  EXPECT_GT(all, 100u);
  EXPECT_LE(inUse, 10u) << "the presets the sequence uses, and no others";
}

// A channel's preset loads when it first needs one (its first sounding note-on, bank select,
// program change or system-exclusive message), and so do the presets FluidSynth falls back
// to; a reset gives every channel the first preset of its bank, as it does with the whole file.
TEST(SynthPresets, APresetLoadsWhenAChannelFirstNeedsIt) {
  const fs::path soundfont =
      WriteSoundfont("needs.sf2", test::SoundfontBuilder::GeneralMidi().bytes());
  using Presets = std::set<std::pair<int, int>>;
  const struct {
    const char* name;
    std::vector<std::vector<uint8_t>> messages;
    Presets loaded;
  } cases[] = {
      {"nothing sent", {}, {}},
      {"controllers, pitch bend and note-offs", {{0xB0, 7, 90}, {0xE1, 0, 70}, {0x82, 60, 0}}, {}},
      {"program 26, then a note", {{0xC0, 26}, {0x90, 60, 100}}, {{0, 26}}},
      {"a note on a channel never given a program", {{0x91, 64, 90}}, {{0, 0}}},
      {"a note-on at velocity 0", {{0x91, 64, 0}}, {}},
      {"the drum channel", {{0x99, 36, 100}}, {{128, 0}}},
      {"another kit on the drum channel", {{0xC9, 25}, {0x99, 36, 100}}, {{128, 25}}},
      {"bank select, then a program of that bank", {{0xB2, 0, 1}, {0xC2, 5}}, {{0, 0}, {1, 5}}},
      {"a program the bank lacks falls back to bank 0",
       {{0xB2, 0, 9}, {0xC2, 5}},
       {{0, 0}, {0, 5}}},
      {"a program the font lacks falls back to program 0", {{0xC3, 99}}, {{0, 0}}},
      {"a system reset", {{0xFF}}, {{0, 0}, {128, 0}}},
      {"a GM reset", {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}}, {{0, 0}, {128, 0}}},
      {"two channels on one program",
       {{0xC0, 5}, {0xC1, 5}, {0x90, 60, 90}, {0x91, 62, 90}},
       {{0, 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Played played = Play(soundfont, SynthPresets::InUse, {{c.messages, 0.01}});
    ASSERT_TRUE(played.loaded);
    EXPECT_EQ(played.presets, c.loaded);
  }
  const Played whole = Play(soundfont, SynthPresets::All, {});
  EXPECT_EQ(whole.presets,
            (Presets{{0, 0}, {0, 5}, {0, 26}, {0, 48}, {1, 5}, {128, 0}, {128, 25}}));
}

// A soundfont file and whether the synthesiser loads it.
struct SoundfontCase {
  const char* name;
  test::SoundfontBytes file;
  bool loads;
};

// A General MIDI soundfont, well formed and with its bytes edited: broken, or odd but readable.
std::vector<SoundfontCase> EditedSoundfonts() {
  using test::SoundfontBytes;
  const SoundfontBytes good{test::SoundfontBuilder::GeneralMidi(400).bytes()};
  auto edited = [&](auto edit) {
    SoundfontBytes b = good;
    edit(b);
    return b;
  };
  return {
      {"well formed", good, true},
      {"truncated in its last table",
       edited([](SoundfontBytes& b) { b.file.resize(b.file.size() - 30); }), false},
      {"truncated, the RIFF size fitted", edited([](SoundfontBytes& b) {
         b.file.resize(b.chunk("igen") + 20);
         b.fitRiff();
       }),
       false},
      {"a RIFF size one more than the file",
       edited([](SoundfontBytes& b) { b.set32(4, b.size(0) + 1); }), false},
      {"no INFO list", edited([](SoundfontBytes& b) { b.file[b.chunk("INFO") + 11] = 'X'; }),
       false},
      {"no sample data list", edited([](SoundfontBytes& b) { b.file[b.chunk("sdta") + 11] = 'X'; }),
       false},
      {"a table missing", edited([](SoundfontBytes& b) { b.file[b.chunk("pmod")] = 'x'; }), false},
      {"a table of a partial record",
       edited([](SoundfontBytes& b) { b.set32(b.chunk("inst") + 4, b.size(b.chunk("inst")) - 2); }),
       false},
      {"a table past its list", edited([](SoundfontBytes& b) {
         b.set32(b.chunk("shdr") + 4, b.size(b.chunk("shdr")) + 46);
       }),
       false},
      {"preset zone indices out of order",
       edited([](SoundfontBytes& b) { b.set16("phdr", 38, 2, 24, 0); }), false},
      {"a preset zone table longer than its presets", edited([](SoundfontBytes& b) {
         b.set16("phdr", 38, 7, 24, b.get16("phdr", 38, 7, 24) - 1);
       }),
       false},
      {"instrument generator indices out of order",
       edited([](SoundfontBytes& b) { b.set16("ibag", 4, 3, 0, 1); }), false},
      {"a preset zone naming an instrument that does not exist",
       edited([](SoundfontBytes& b) { b.set16("pgen", 4, 1, 2, 40); }), false},
      {"zone indices that start above 0", edited([](SoundfontBytes& b) {
         for (size_t i = 0; i < 8; ++i) b.set16("phdr", 38, i, 24, b.get16("phdr", 38, i, 24) + 3);
         for (size_t i = 0; i < 10; ++i) b.set16("pbag", 4, i, 0, b.get16("pbag", 4, i, 0) + 5);
         for (size_t i = 0; i < 11; ++i) b.set16("ibag", 4, i, 2, b.get16("ibag", 4, i, 2) + 2);
       }),
       true},
      {"data after the tables", edited([](SoundfontBytes& b) {
         b.file.resize(b.file.size() + 64, 0x55);
         b.fitRiff();
       }),
       true},
      {"a sample ending past the sample data", edited([](SoundfontBytes& b) {
         b.set32(b.chunk("shdr") + 8 + 46 * 5 + 24, b.size(b.chunk("smpl")));
       }),
       true},
  };
}

// General MIDI soundfonts built otherwise: of a version not read, or odd but readable.
std::vector<SoundfontCase> BuiltSoundfonts() {
  using test::SoundfontBuilder;
  auto built = [](auto change) {
    SoundfontBuilder builder = SoundfontBuilder::GeneralMidi(400);
    change(builder);
    return test::SoundfontBytes{builder.bytes()};
  };
  return {
      {"a version it does not read", built([](SoundfontBuilder& s) { s.versionMajor = 1; }), false},
      {"no terminal modulators", built([](SoundfontBuilder& s) { s.terminalMods = false; }), true},
      {"no terminal generators", built([](SoundfontBuilder& s) { s.terminalGens = false; }), true},
      {"two presets of one bank and program", built([](SoundfontBuilder& s) {
         s.presets.push_back(s.presets[1]);
         s.presets.back().program = 26;
         s.presets.insert(s.presets.begin(), s.presets[4]);
         s.presets.front().bank = 0;
       }),
       true},
      {"a second global zone, a global zone last and generators after the instrument",
       built([](SoundfontBuilder& s) {
         auto& zones = s.presets[2].zones;
         zones.push_back({{{SoundfontBuilder::kPan, 300}}, {}});
         zones.insert(zones.begin() + 1, {{{SoundfontBuilder::kAttenuation, 100}}, {}});
         zones[0].gens.push_back({SoundfontBuilder::kPan, 0xFE00});
         s.instruments[2].zones.push_back({{{SoundfontBuilder::kFineTune, 50}}, {}});
       }),
       true},
  };
}

// Soundfonts that the synthesiser reading the whole file refuses are refused, and those it
// takes, oddities and all, play the same samples. (An instrument zone naming a sample that does
// not exist is left to the tables' test: FluidSynth's own loading leaks on it.)
TEST(SynthPresets, MalformedSoundfontsLoadOrFailAsTheWholeFileDoes) {
  std::vector<SoundfontCase> cases = EditedSoundfonts();
  for (SoundfontCase& c : BuiltSoundfonts()) cases.push_back(std::move(c));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = WriteSoundfont("malformed.sf2", c.file.file);
    const Played whole = Play(path, SynthPresets::All, kSequence);
    const Played used = Play(path, SynthPresets::InUse, kSequence);
    EXPECT_EQ(whole.loaded, c.loads) << "by the whole file";
    EXPECT_EQ(used.loaded, c.loads) << "with the presets in use";
    EXPECT_TRUE(used.samples == whole.samples) << "the same samples";
  }
}

}  // namespace
}  // namespace qil::os
