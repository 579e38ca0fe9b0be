// The sound component on FAudio with SDL's dummy driver: start, the null sound, ids, a short
// clip that ends and plays again, the update thread, both back ends, and the failure paths.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "SoundTestEngine.hpp"
#include "StderrLines.hpp"
#include "support/ScopedEnv.hpp"
#include "support/TestFiles.hpp"

namespace qil {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The system's FAudio, for a copy that turns up after the probe has looked.
constexpr const char* kInstalledFAudio = "/usr/lib/x86_64-linux-gnu/libFAudio.so.0";

class SoundDevice : public ::testing::Test {
 protected:
  test::ScopedEnv driver_{"SDL_AUDIODRIVER", "dummy"};
  CXAudioBase& sound() { return test::SoundOf(*engine); }
  void start(ComponentTable table = test::SoundTable()) {
    engine = std::make_unique<qil::test::LoggerEngine>(std::move(table));
  }
  std::unique_ptr<qil::test::LoggerEngine> engine;
};

TEST_F(SoundDevice, StartMakesTheNullSoundAndCountsIdsFromOne) {
  start();
  ASSERT_TRUE(sound().init()) << ::testing::PrintToString(engine->logger().utf8Texts());
  EXPECT_TRUE(engine->logger().contains(u"xaudio2_8.dll をロードしました。"));
  EXPECT_EQ(sound().soundCount(), 1u);
  EXPECT_EQ(sound().channelMask(), 3u);
  const Wave& tone = sound().getWave(0);
  EXPECT_EQ(tone.size(), 22050u);
  EXPECT_EQ(tone.samplingRate(), 44100u);
  EXPECT_EQ(tone[25].left, 16383);
  EXPECT_FALSE(sound().is3D(0));
  EXPECT_FALSE(sound().isLoop(0));
  EXPECT_EQ(sound().create(Wave(100), {}, 1.0, false), 1u);
  EXPECT_EQ(sound().create(Wave(100), {}, 1.0, true), 2u);
  sound().release(0);
  EXPECT_EQ(sound().soundCount(), 3u);
  sound().setMasterVolume(0.5);
  EXPECT_EQ(sound().getMasterVolume(), 0.5);
}

TEST_F(SoundDevice, ShortClipEndsThroughTheUpdateThreadAndPlaysAgainFromTheStart) {
  start();
  ASSERT_TRUE(sound().init());
  const uint32_t id = sound().create(Wave(1000), {}, 1.0, false);
  ASSERT_NE(id, 0u);
  auto data = sound().soundForTest(id);
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(sound().play(id, 0.0));
    ASSERT_TRUE(test::WaitFor([&] { return !sound().isPlaying(id); }, test::kSoundWaitMs)) << round;
    EXPECT_TRUE(
        test::WaitFor([&] { return data->phase() == SoundPhase::Ended; }, test::kSoundWaitMs))
        << round;
    EXPECT_EQ(sound().getStreamPos(id), 0u);
  }
}

TEST_F(SoundDevice, LoopingSoundKeepsStreamingAndStopReturnsToTheStart) {
  start();
  ASSERT_TRUE(sound().init());
  SoundLoop loop;
  loop.enabled = true;
  const uint32_t id = sound().create(Wave(2000), loop, 1.0, false);
  sound().setTempo(id, 1.5);
  ASSERT_TRUE(sound().play(id, 0.0));
  // Several laps of a 2000-frame loop at the voice's pace.
  ASSERT_TRUE(
      test::WaitFor([&] { return sound().getSamplesPlayed(id) > 20000; }, test::kSoundWaitMs));
  EXPECT_TRUE(sound().isPlaying(id));
  sound().stop(id, 0.0);
  EXPECT_FALSE(sound().isPlaying(id));
  EXPECT_EQ(sound().getStreamPos(id), 0u);
  EXPECT_EQ(sound().getTempo(id), 1.0);
}

TEST_F(SoundDevice, VersionSevenBackEndStartsOnTheSameDevice) {
  start(test::SoundTable(test::FactoryOf<CXAudio27>()));
  ASSERT_TRUE(sound().init()) << ::testing::PrintToString(engine->logger().utf8Texts());
  EXPECT_TRUE(engine->logger().contains(u"サウンドデバイス: Default Device"))
      << ::testing::PrintToString(engine->logger().utf8Texts());
  EXPECT_EQ(sound().channelMask(), 3u);
  const uint32_t id = sound().create(Wave(500), {}, 1.0, false);
  ASSERT_TRUE(sound().play(id, 0.0));
  EXPECT_TRUE(test::WaitFor([&] { return !sound().isPlaying(id); }, test::kSoundWaitMs));
}

TEST_F(SoundDevice, FactoryPicksTheBackEndByTheProbedLibrary) {
  EXPECT_NE(dynamic_cast<CXAudio28*>(MakeSoundComponent().get()), nullptr);
  const std::shared_ptr<SoundProbe> absent = MakeSoundProbe("libNoSuchAudio.so.0");
  EXPECT_NE(dynamic_cast<CXAudio27*>(MakeSoundComponentProbing(*absent).get()), nullptr);
}

// A probe looks once: a library that turns up at its place later is not seen, and the reason is
// named once on stderr.
TEST_F(SoundDevice, FactoryProbesOnceAndNamesTheFailureOnce) {
  test::TempDirectory dir{"sound-probe"};
  const std::string place = dir.file("libFAudio.so.0");
  const std::shared_ptr<SoundProbe> probe = MakeSoundProbe(place);
  test::StderrLines stderrLines;
  EXPECT_NE(dynamic_cast<CXAudio27*>(MakeSoundComponentProbing(*probe).get()), nullptr);
  test::WriteFile(place, test::ReadFile(kInstalledFAudio));
  EXPECT_NE(dynamic_cast<CXAudio27*>(MakeSoundComponentProbing(*probe).get()), nullptr);
  EXPECT_THAT(
      stderrLines.take("audio: the version-8 back end is not available, version 7 is used: "),
      ElementsAre(HasSubstr(place)));
}

// Each start logs its own lines; the library is opened once for the components that share it,
// and a reason that it cannot be used is named once on stderr (`named`: empty when it can be).
TEST_F(SoundDevice, StartFailuresLogTheirReason) {
  struct Case {
    std::string FAudioNames::*name;
    const char* value;
    bool starts;
    std::vector<std::string> lines;
    const char* named;
  };
  const std::vector<Case> cases = {
      {&FAudioNames::engine8,
       "libNoSuchAudio.so.0",
       false,
       {"xaudio2_8.dll のロードに失敗しました。"},
       "libNoSuchAudio.so.0"},
      {&FAudioNames::create,
       "NoSuchCreate",
       false,
       {"xaudio2_8.dll をロードしました。", "XAudio2Create のロードに失敗しました。"},
       "has no function NoSuchCreate"},
      {&FAudioNames::x3dInitialize8,
       "NoSuchInitialize",
       true,
       {"xaudio2_8.dll をロードしました。", "X3DAudioInitialize のロードに失敗しました。"},
       ""},
      {&FAudioNames::x3dCalculate8,
       "NoSuchCalculate",
       true,
       {"xaudio2_8.dll をロードしました。", "X3DAudioInitialize のロードに失敗しました。"},
       ""},
  };
  for (const Case& c : cases) {
    FAudioNames names;
    names.*c.name = c.value;
    const auto libraries = std::make_shared<FAudioLibraries>(names);
    test::StderrLines stderrLines;
    for (int round = 0; round < 2; ++round) {
      start(test::SoundTable(test::FactoryOf<CXAudio28>(libraries)));
      EXPECT_EQ(sound().init(), c.starts) << c.value << " " << round;
      std::vector<std::string> lines = engine->logger().utf8Texts();
      // Only the start's own lines: the stretcher's library line may follow the null sound.
      lines.resize(std::min(lines.size(), c.lines.size()));
      EXPECT_EQ(lines, c.lines) << c.value << " " << round;
      if (c.starts) {
        EXPECT_FALSE(sound().update3D(sound().create(Wave(10), {}, 1.0, true), {}, {}));
      }
      engine.reset();
    }
    const std::vector<std::string> named =
        stderrLines.take("audio: FAudio is not available, the sound cannot start: ");
    if (*c.named) {
      EXPECT_THAT(named, ElementsAre(HasSubstr(c.named))) << c.value;
    } else {
      EXPECT_THAT(named, IsEmpty()) << c.value;
    }
  }
}

// The version-7 back end without its 3D library: each start warns and plays without 3D; the
// library is looked for once for the components that share it and named once on stderr.
TEST_F(SoundDevice, VersionSevenBackEndWithoutThe3DLibraryStartsWithout3D) {
  FAudioNames names;
  names.x3d7 = "libNoSuchAudio3D.so.0";
  const auto libraries = std::make_shared<FAudioLibraries>(names);
  test::StderrLines stderrLines;
  for (int round = 0; round < 2; ++round) {
    start(test::SoundTable(test::FactoryOf<CXAudio27>(libraries)));
    ASSERT_TRUE(sound().init()) << ::testing::PrintToString(engine->logger().utf8Texts());
    EXPECT_TRUE(engine->logger().contains(u"X3DAudioInitialize のロードに失敗しました。")) << round;
    EXPECT_FALSE(sound().update3D(sound().create(Wave(10), {}, 1.0, true), {}, {})) << round;
    engine.reset();
  }
  EXPECT_THAT(stderrLines.take("audio: FAudio's 3D functions are not available, sounds play "
                               "without 3D: "),
              ElementsAre(HasSubstr("libNoSuchAudio3D.so.0")));
}

TEST_F(SoundDevice, NoAudioDriverFailsTheMasteringVoice) {
  const test::ScopedEnv driver("SDL_AUDIODRIVER", "nonexistent");
  start();
  EXPECT_FALSE(sound().init());
  EXPECT_TRUE(engine->logger().contains(
      u"XAudio2: マスターボイスの作成に失敗しました。サウンドデバイスが有効か確認してください。"))
      << ::testing::PrintToString(engine->logger().utf8Texts());
  EXPECT_EQ(sound().create(Wave(10), {}, 1.0, false), 0u);
  EXPECT_FALSE(sound().play(0, 0.0));
}

}  // namespace
}  // namespace qil
