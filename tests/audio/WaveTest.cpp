// The audio clip: synthesis, rate clamps, resizing, moves and the mono-float form.
#include "audio/Wave.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace qil {
namespace {

// The frame count comes from the length times the rate as passed, while only the stored rate is
// clamped to 4000..192000. So one second at 1000 gives 1000 frames stored at 4000. A zero,
// negative or NaN length gives no frames but still keeps its rate.
TEST(Wave, SynthesisCountsFramesWithThePassedRateAndClampsTheStoredOne) {
  struct Case {
    double length;
    uint32_t rate;
    uint64_t frames;
    uint32_t storedRate;
  };
  const Case cases[] = {
      {0.5, 44100, 22050, 44100},    {1.0, 1000, 1000, 4000},
      {1.0, 500000, 500000, 192000}, {0.0, 44100, 0, 44100},
      {-1.0, 44100, 0, 44100},       {std::numeric_limits<double>::quiet_NaN(), 48000, 0, 48000},
      {-1e-9, 44100, 0, 44100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "length " << c.length << " rate " << c.rate);
    Wave wave(
        c.length, [](double) { return 0.0; }, c.rate);
    EXPECT_EQ(wave.size(), c.frames);
    EXPECT_EQ(wave.samplingRate(), c.storedRate);
  }
}

// The passed rate of 1000 fixes the number of calls, but time advances by the clamped rate's step
// of 1/4000 s, so the last call gets 999/4000 = 0.24975, not 0.999. A zero length must not call
// the generator at all.
TEST(Wave, SynthesisCallsTheGeneratorOncePerFrameInOrderAtTheClampedStep) {
  std::vector<double> times;
  Wave wave(
      1.0,
      [&](double t) {
        times.push_back(t);
        return 0.0;
      },
      1000);
  ASSERT_EQ(times.size(), 1000u);
  for (size_t i = 0; i < times.size(); ++i) {
    ASSERT_DOUBLE_EQ(times[i], static_cast<double>(i) * (1.0 / 4000.0));
  }
  int calls = 0;
  Wave none(
      0.0,
      [&](double) {
        ++calls;
        return 0.0;
      },
      44100);
  EXPECT_EQ(calls, 0);
}

// A value is scaled by 32767, cut toward zero and then reduced to its low 16 bits. 0.5 gives
// 16383.5 and so 16383; 1.5 gives 49150, which wraps to 49150 - 65536 = -16386; 2.0 gives 65534,
// which wraps to -2.
TEST(Wave, SynthesisTruncatesAndWrapsWithoutSaturating) {
  struct Case {
    double value;
    int16_t expected;
  };
  const Case cases[] = {{1.0, 32767},   {-1.0, -32767}, {1.5, -16386}, {0.5, 16383},
                        {-0.5, -16383}, {0.0, 0},       {2.0, -2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Wave wave(
        1.0 / 4000.0 * 2.0, [&](double) { return c.value; }, 4000);
    ASSERT_EQ(wave.size(), 2u);
    EXPECT_EQ(wave[0].left, c.expected);
    EXPECT_EQ(wave[0].right, c.expected);
  }
}

// Frame 25 lies at 440 * 25 / 44100 = 0.249 of a cycle, next to the peak, so it reaches 0.5 *
// 32767 cut to 16383. Frame 100 is just short of one full cycle, hence the small negative value.
TEST(Wave, NullSoundToneHasKnownFrames) {
  Wave wave(
      0.5, [](double t) { return 0.5 * std::sin(t * 440.0 * std::numbers::pi * 2.0); }, 44100);
  ASSERT_EQ(wave.size(), 22050u);
  EXPECT_EQ(wave[0].left, 0);
  EXPECT_EQ(wave[1].left, 1026);
  EXPECT_EQ(wave[25].left, 16383);
  EXPECT_EQ(wave[100].left, -233);
  EXPECT_EQ(wave[100].right, -233);
}

TEST(Wave, SetSamplingRateClamps) {
  struct Case {
    uint32_t in;
    uint32_t out;
  };
  const Case cases[] = {{0, 4000},        {3999, 4000},     {4000, 4000},         {22050, 22050},
                        {192000, 192000}, {192001, 192000}, {0xFFFFFFFFu, 192000}};
  for (const Case& c : cases) {
    Wave wave;
    wave.setSamplingRate(c.in);
    EXPECT_EQ(wave.samplingRate(), c.out) << c.in;
  }
}

TEST(Wave, ConstructorsClearAndMoveKeepTheirRates) {
  EXPECT_EQ(Wave().samplingRate(), 44100u);
  EXPECT_TRUE(Wave().empty());
  Wave silent(3);
  EXPECT_EQ(silent.samplingRate(), 44100u);
  ASSERT_EQ(silent.size(), 3u);
  EXPECT_EQ(silent[2].left, 0);

  Wave source(10);
  source.setSamplingRate(22050);
  Wave moved(std::move(source));
  EXPECT_EQ(moved.size(), 10u);
  EXPECT_EQ(moved.samplingRate(), 22050u);
  // A move takes the frames but leaves the source its rate, whereas clear() below also puts the
  // rate back to 44100.
  EXPECT_EQ(source.size(), 0u);  // NOLINT(bugprone-use-after-move): the moved-from state is defined
  EXPECT_EQ(source.samplingRate(), 22050u);

  moved.clear();
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(moved.samplingRate(), 44100u);
}

TEST(Wave, ResizeFillsNewFramesAndKeepsOldOnes) {
  Wave wave;
  wave.resize(3);
  ASSERT_EQ(wave.size(), 3u);
  EXPECT_EQ(wave[2].left, 0);
  EXPECT_EQ(wave[2].right, 0);

  Wave one(1);
  one[0] = WaveSample{7, 8};
  // The fill value goes to frames 1 and 2 only; frame 0 must keep 7 and 8.
  one.resize(3, WaveSample{5, -5});
  ASSERT_EQ(one.size(), 3u);
  EXPECT_EQ(one[0].left, 7);
  EXPECT_EQ(one[0].right, 8);
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(one[i].left, 5);
    EXPECT_EQ(one[i].right, -5);
  }
  one.resize(1);
  EXPECT_EQ(one.size(), 1u);
  EXPECT_EQ(one.end() - one.begin(), 1);
}

// Two 16-bit channels take the same four bytes as one float, so the conversion works in place and
// size() stays 3. Each float is (left + right) / 65536: the largest pair gives 65534 / 65536, just
// under 1, and the smallest gives exactly -1.
TEST(Wave, ConvertToMonoFloatRewritesEachFrameAsTheMean) {
  Wave wave(3);
  wave[0] = WaveSample{32767, 32767};
  wave[1] = WaveSample{-32768, -32768};
  wave[2] = WaveSample{100, -100};
  wave.setSamplingRate(48000);
  wave.convertToMonoFloat();
  ASSERT_EQ(wave.size(), 3u);
  EXPECT_EQ(wave.samplingRate(), 48000u);
  const auto* floats = reinterpret_cast<const float*>(wave.data());
  EXPECT_FLOAT_EQ(floats[0], 65534.0f / 65536.0f);
  EXPECT_FLOAT_EQ(floats[1], -1.0f);
  EXPECT_FLOAT_EQ(floats[2], 0.0f);
}

}  // namespace
}  // namespace qil
