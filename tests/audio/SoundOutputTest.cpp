// What the sound component plays, captured through SDL's disk driver (float32 stereo at the
// device rate): the null sound's level, length and pitch, overlapping one-shots, and the real
// F3DAudio numbers for a source to the right of the listener.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "SoundTestEngine.hpp"
#include "support/TempDirectory.hpp"
#include "support/TestFiles.hpp"

namespace qil {
namespace {

// The left channel of the captured float32 stereo stream.
std::vector<float> ReadLeft(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<float> left;
  float frame[2];
  while (in.read(reinterpret_cast<char*>(frame), sizeof(frame))) left.push_back(frame[0]);
  return left;
}

class SoundOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder.path().empty());
    path = folder.file("capture.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    setenv("SDL_AUDIO_FREQUENCY", "48000", 1);
    engine = std::make_unique<qil::test::LoggerEngine>(test::SoundTable());
    ASSERT_TRUE(sound().init()) << ::testing::PrintToString(engine->logger().utf8Texts());
  }
  void TearDown() override { engine.reset(); }
  CXAudioBase& sound() { return test::SoundOf(*engine); }
  // Stops the device, so the whole capture is on disk.
  std::vector<float> capture() {
    engine.reset();
    return ReadLeft(path);
  }
  uintmax_t captured() {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
  }

  const test::TempDirectory folder{"qil-sound"};
  std::string path;
  std::unique_ptr<qil::test::LoggerEngine> engine;
};

// Played once the update thread has come to rest (nothing sounds after start-up): the tone is
// heard in full and the thread, woken by the request, sees its end.
TEST_F(SoundOutput, NullSoundPlaysHalfASecondOfA440HzToneAtHalfLevel) {
  ASSERT_TRUE(test::WaitFor([&] { return sound().updatesResting(); }, test::kSoundWaitMs));
  ASSERT_TRUE(sound().play(0, 0.0));
  ASSERT_TRUE(test::WaitFor([&] { return !sound().isPlaying(0); }, test::kSoundWaitMs));
  ASSERT_TRUE(test::WaitFor([&] { return sound().soundForTest(0)->phase() == SoundPhase::Ended; },
                            test::kSoundWaitMs));
  const uintmax_t after = captured();
  // A little more output after the end, so the last frames are surely written.
  ASSERT_TRUE(
      test::WaitFor([&] { return captured() > after + 48000 * 8 / 10; }, test::kSoundWaitMs));
  const std::vector<float> left = capture();
  float peak = 0;
  size_t first = left.size(), last = 0, crossings = 0;
  for (size_t i = 0; i < left.size(); ++i) {
    peak = std::max(peak, std::fabs(left[i]));
    if (left[i] != 0.0f) {
      first = std::min(first, i);
      last = i;
    }
    if (i > 0 && (left[i - 1] < 0.0f) != (left[i] < 0.0f) && left[i] != 0.0f) ++crossings;
  }
  ASSERT_LT(first, last);
  EXPECT_NEAR(peak, 0.5f, 0.01f);
  const double seconds = static_cast<double>(last - first + 1) / 48000.0;
  EXPECT_NEAR(seconds, 0.5, 0.01);
  EXPECT_NEAR(static_cast<double>(crossings) / 2.0 / seconds, 440.0, 10.0);
}

TEST_F(SoundOutput, OverlappingOneShotsSumAndStopSilencesThem) {
  // Two seconds at a constant level: two overlapping copies add up.
  const uint32_t id = sound().create(Wave(
                                         2.0, [](double) { return 0.4; }, 48000),
                                     {}, 1.0, false);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(sound().playOneShot(id, {1, 1}, 1.0));
  ASSERT_TRUE(sound().playOneShot(id, {1, 1}, 1.0));
  const uintmax_t start = captured();
  ASSERT_TRUE(test::WaitFor([&] { return captured() > start + 48000 * 8 / 4; },
                            test::kSoundWaitMs));  // 0.25 s on
  sound().stopOneShots(id);
  const uintmax_t stopped = captured();
  ASSERT_TRUE(test::WaitFor([&] { return captured() > stopped + 48000 * 8 / 2; },
                            test::kSoundWaitMs));  // 0.5 s more
  const std::vector<float> left = capture();
  float peak = 0;
  size_t loud = 0;
  for (float v : left) {
    peak = std::max(peak, v);
    if (v > 0.0f) ++loud;
  }
  EXPECT_NEAR(peak, 0.8f, 0.02f);
  // Silenced well before the two seconds of the clip had played.
  EXPECT_LT(loud, 48000u * 3 / 2);
  EXPECT_EQ(left.back(), 0.0f);
}

// Once nothing has sounded for a while the output is held and writes nothing; a sound played
// then lets it go before the sound's first mix, so the output goes on with the clip's very
// first frame: no frame of it lost, no silence put before it beyond the buffer that was
// already on its way when the output was held.
TEST_F(SoundOutput, SoundAfterAnIdleStretchPlaysFromItsFirstFrame) {
  // A rising ramp: any frame lost at the start shows as a louder first frame.
  constexpr size_t kFrames = 4800;
  Wave ramp(static_cast<uint64_t>(kFrames));
  ramp.setSamplingRate(48000);
  for (size_t i = 0; i < kFrames; ++i) {
    const auto v = static_cast<int16_t>(8192 + i * 2);
    ramp[i] = WaveSample{v, v};
  }
  const uint32_t id = sound().create(std::move(ramp), {}, 1.0, false);
  ASSERT_NE(id, 0u);
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(test::WaitFor([&] { return sound().outputHeld(); }, test::kSoundWaitMs)) << round;
    const uintmax_t idle = captured();
    // Time for an output that was not held to show it: held, it writes at most the buffer that
    // was on its way, however long it rests.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(captured(), idle + 8192 * 8) << round;
    ASSERT_TRUE(sound().play(id, 0.0));
    ASSERT_TRUE(test::WaitFor([&] { return !sound().outputHeld(); }, test::kSoundWaitMs));
    ASSERT_TRUE(test::WaitFor([&] { return !sound().isPlaying(id); }, test::kSoundWaitMs));
    const uintmax_t after = captured();
    ASSERT_TRUE(
        test::WaitFor([&] { return captured() > after + 48000 * 8 / 10; }, test::kSoundWaitMs));
    std::vector<float> left = ReadLeft(path);
    ASSERT_GT(left.size(), idle / 8 + kFrames);
    left.erase(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(idle / 8));
    size_t first = 0;
    while (first < left.size() && left[first] == 0.0f) ++first;
    ASSERT_LT(first + kFrames, left.size()) << round;
    // At most one device buffer of silence before it.
    EXPECT_LE(first, 8192u) << round;
    for (size_t i = 0; i < kFrames; i += 479) {
      EXPECT_NEAR(left[first + i], static_cast<float>(8192 + i * 2) / 32768.0f, 1e-3f)
          << round << " frame " << i;
    }
    EXPECT_EQ(left[first + kFrames], 0.0f) << round;
  }
}

TEST(Sound3DCalculation, SourceOnTheRightOfTheListener) {
  F3DAUDIO_HANDLE instance{};
  ASSERT_EQ(F3DAudioInitialize8(3, 343.5f, instance), 0u);
  SoundEmitter emitter;
  emitter.positionX = 3;
  SoundListener listener;
  Sound3DResult dsp;
  ASSERT_TRUE(Calculate3D(&F3DAudioCalculate, instance, 3, emitter, listener, dsp));
  EXPECT_EQ(dsp.dstChannels, 2u);
  ASSERT_EQ(dsp.matrix.size(), 2u);
  EXPECT_NEAR(dsp.matrix[0], 0.0f, 1e-4);
  EXPECT_NEAR(dsp.matrix[1], 0.333f, 1e-3);
  EXPECT_NEAR(dsp.doppler, 1.0f, 1e-5);
  EXPECT_NEAR(dsp.lpfDirect, 0.75f, 1e-4);
  EXPECT_NEAR(2.0f * std::sin(0.5235988f * dsp.lpfDirect), 0.765f, 1e-3);

  F3DAUDIO_HANDLE surround{};
  ASSERT_EQ(F3DAudioInitialize8(0x3F, 343.5f, surround), 0u);
  ASSERT_TRUE(Calculate3D(&F3DAudioCalculate, surround, 0x3F, emitter, listener, dsp));
  EXPECT_EQ(dsp.dstChannels, 6u);
  EXPECT_EQ(dsp.matrix.size(), 6u);

  emitter.curveDistanceScaler = -1.0;
  EXPECT_FALSE(Calculate3D(&F3DAudioCalculate, instance, 3, emitter, listener, dsp));
}

}  // namespace
}  // namespace qil
