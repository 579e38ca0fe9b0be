// The time-stretch component on the real library: whole-clip tempo, pitch and rate changes,
// the streaming stretcher's flush rule and conversions; and without the library or with a
// missing entry point.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "SoundTestEngine.hpp"
#include "StderrLines.hpp"
#include "audio/CSoundTouch.hpp"
#include "audio/SoundTouchFunctions.hpp"
#include "audio/WaveStretcher.hpp"
#include "support/CapturingLogger.hpp"

namespace qil {
namespace {

Wave Sine(double seconds, double hz, uint32_t rate = 44100) {
  return Wave(
      seconds, [hz](double t) { return 0.5 * std::sin(t * hz * std::numbers::pi * 2.0); }, rate);
}

// The strongest frequency of the left channel in a band, 5 Hz apart (Goertzel's recurrence over
// 8192 frames from the middle of the clip).
double PeakFrequency(const Wave& wave, double from, double to) {
  const size_t n = std::min<size_t>(wave.size(), 8192);
  const size_t start = (wave.size() - n) / 2;
  double best = 0, bestHz = 0;
  for (double hz = from; hz <= to; hz += 5.0) {
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * hz / wave.samplingRate());
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < n; ++i) {
      const double s0 = static_cast<double>(wave[start + i].left) + coefficient * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    if (power > best) {
      best = power;
      bestHz = hz;
    }
  }
  return bestHz;
}

class SoundTouchLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!soundTouch().isAvailable()) GTEST_SKIP() << "libSoundTouchDll.so.1 is not installed";
  }
  CSoundTouch& soundTouch() {
    return *static_cast<CSoundTouch*>(engine.engine().get<IQuillonSoundTouch>());
  }
  qil::test::LoggerEngine engine{test::SoundTouchTable()};
};

TEST_F(SoundTouchLibrary, ProcessWaveChangesTempoPitchAndRate) {
  const Wave input = Sine(1.0, 440.0);
  struct Case {
    uint32_t rate;
    double tempo, pitch;
    double frames;
    uint32_t outRate;
    double hz;
  };
  const Case cases[] = {
      {44100, 2.0, 0.0, 22050, 44100, 440},   // faster, same pitch
      {44100, 1.0, 12.0, 44100, 44100, 880},  // an octave up, same length
      {22050, 1.0, 0.0, 22050, 22050, 440},   // resampled
      {0, 1.0, 0.0, 44100, 44100, 440},       // rate 0: the input's
      {44100, 20.0, 0.0, 44100, 44100, 440},  // tempo out of range: ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rate << " " << c.tempo << " " << c.pitch);
    Wave output;
    soundTouch().processWave(input, output, c.rate, c.tempo, c.pitch);
    EXPECT_EQ(output.samplingRate(), c.outRate);
    EXPECT_NEAR(static_cast<double>(output.size()), c.frames, c.frames * 0.02);
    EXPECT_NEAR(PeakFrequency(output, 300, 1000), c.hz, 15.0);
  }
  Wave empty(5);
  soundTouch().processWave(Wave(), empty, 22050, 1.0, 0.0);
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.samplingRate(), 22050u);
}

TEST_F(SoundTouchLibrary, StretcherFlushesOncePerInstanceAndConvertsOutput) {
  WaveStretcher stretcher(44100);
  ASSERT_TRUE(stretcher.hasInstance());
  stretcher.setParameters(20.0, 0.0, 44100);  // clamped to 10: still a working instance
  const Wave input = Sine(0.25, 440.0);
  EXPECT_TRUE(stretcher.putSamples(input.data(), input.size(), false));
  EXPECT_TRUE(stretcher.putSamples(input.data(), 0, true));
  EXPECT_TRUE(stretcher.isFlushed());
  EXPECT_FALSE(stretcher.putSamples(input.data(), 10, true));
  const uint32_t ready = stretcher.numSamples();
  EXPECT_GT(ready, 0u);
  std::vector<float> floats(2 * ready);
  EXPECT_EQ(stretcher.receiveSamplesFloat(floats.data(), ready), ready);
  EXPECT_EQ(stretcher.numSamples(), 0u);
  stretcher.reset(44100);
  EXPECT_FALSE(stretcher.isFlushed());
  EXPECT_TRUE(stretcher.putSamples(input.data(), input.size(), true));
  std::vector<WaveSample> frames(stretcher.numSamples());
  EXPECT_EQ(stretcher.receiveSamples(frames.data(), frames.size()), frames.size());
}

TEST(SoundTouchConversion, FloatOutputTruncatesAndClampsTo16Bits) {
  struct Case {
    float in;
    int16_t out;
  };
  const Case cases[] = {{1.0f, 32767},  {-1.0f, -32768}, {0.99999f, 32767},
                        {2.0f, 32767},  {-2.0f, -32768}, {0.5f, 16384},
                        {-0.00002f, 0}, {1e-5f, 0},      {std::nanf(""), -32768}};
  for (const Case& c : cases) EXPECT_EQ(SoundTouchSampleToInt16(c.in), c.out) << c.in;
}

// A stand-in library that records the blocks it is given.
std::vector<unsigned> g_blocks;
int g_flushes = 0;
float g_firstSample = 0;
SoundTouchFunctions RecordingFunctions() {
  SoundTouchFunctions f{};
  f.putSamples = [](void*, const float* samples, unsigned frames) {
    if (g_blocks.empty()) g_firstSample = samples[0];
    g_blocks.push_back(frames);
    return 1;
  };
  f.flush = [](void*) {
    ++g_flushes;
    return 1;
  };
  return f;
}

TEST(SoundTouchBlocks, PutSamplesFeedsBlocksOf4096AndFlushesOnTheFinalCall) {
  CSoundTouch st;
  st.useFunctionsForTest(RecordingFunctions());
  CWaveStretcher data;
  int token = 0;
  data.instance = &token;
  std::vector<WaveSample> frames(10000, WaveSample{-16384, 0});
  g_blocks.clear();
  g_flushes = 0;
  EXPECT_TRUE(st.putSamples(data, frames.data(), frames.size(), false));
  EXPECT_THAT(g_blocks, ::testing::ElementsAre(4096u, 4096u, 1808u));
  EXPECT_FLOAT_EQ(g_firstSample, -0.5f);
  EXPECT_EQ(g_flushes, 0);
  EXPECT_TRUE(st.putSamples(data, frames.data(), 0, true));
  EXPECT_EQ(g_flushes, 1);
  EXPECT_FALSE(st.putSamples(data, frames.data(), 5, true));
  EXPECT_EQ(g_blocks.size(), 3u);
  data.instance = nullptr;  // nothing to destroy
}

// A library that is not there, and one that is there but is not SoundTouch (its entry points
// are missing): one line each in the log of each component, tried once for the components that
// share it and its reason named once on stderr, and every operation does nothing.
TEST(SoundTouchMissing, UnusableLibraryLogsOnceAndEveryOperationDoesNothing) {
  struct Case {
    const char* library;
    const char* line;
    LogLevel level;
    const char* named;
  };
  const Case cases[] = {
      {"libNoSuchSoundTouch.so.1", "Engine/dll(x64)/SoundTouch/SoundTouch.dll は使用しません。",
       LogLevel::Info, "libNoSuchSoundTouch.so.1"},
      {"libm.so.6", "SoundTouch.dll 関数のロードに失敗しました。", LogLevel::Fail,
       "libm.so.6 has no function soundtouch_createInstance"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    const ComponentFactory soundTouch =
        test::FactoryOf<CSoundTouch>(CSoundTouch::MakeLibrary(c.library));
    test::StderrLines stderrLines;
    // A second engine's component gets the first one's answer and logs its own line.
    for (int start = 0; start < 2; ++start) {
      qil::test::LoggerEngine again{test::SoundTouchTable(soundTouch)};
      EXPECT_FALSE(again.engine().get<IQuillonSoundTouch>()->isAvailable()) << start;
      EXPECT_THAT(again.logger().utf8Texts(), ::testing::ElementsAre(c.line)) << start;
    }
    qil::test::LoggerEngine engine{test::SoundTouchTable(soundTouch)};
    auto& st = *engine.engine().get<IQuillonSoundTouch>();
    EXPECT_FALSE(st.isAvailable());
    EXPECT_FALSE(st.isAvailable());
    EXPECT_THAT(engine.logger().utf8Texts(), ::testing::ElementsAre(c.line));
    EXPECT_EQ(engine.logger().lines()[0].level, c.level);
    EXPECT_THAT(stderrLines.take("audio: SoundTouch is not available, sounds are not stretched: "),
                ::testing::ElementsAre(::testing::HasSubstr(c.named)));
    EXPECT_EQ(st.getFunctions(), nullptr);
    Wave output(3);
    st.processWave(Sine(0.1, 440), output, 22050, 2.0, 0.0);
    EXPECT_EQ(output.size(), 3u);
    WaveStretcher stretcher(44100);
    EXPECT_FALSE(stretcher.hasInstance());
    WaveSample frames[4] = {};
    EXPECT_FALSE(stretcher.putSamples(frames, 4, false));
    EXPECT_EQ(stretcher.numSamples(), 0u);
    EXPECT_EQ(stretcher.receiveSamples(frames, 4), 0u);
    WaveStretcher none;
    EXPECT_EQ(none.sampleRate(), 44100u);
    EXPECT_EQ(none.numSamples(), 0u);
    EXPECT_TRUE(none.putSamples(frames, 0, true) == false);
  }
}

}  // namespace
}  // namespace qil
