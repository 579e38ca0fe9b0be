// The FFT component on known signals, against a direct DFT, and its clip windowing.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "audio/CFFT.hpp"
#include "audio/Wave.hpp"

namespace qil {
namespace {

constexpr double kPi = std::numbers::pi;

// `bin` counts the cycles in the n samples. A whole number closes the period exactly, so the
// energy stays in one bin instead of leaking into its neighbours.
std::vector<float> Sine(uint32_t n, double bin, double amplitude) {
  std::vector<float> x(n);
  for (uint32_t i = 0; i < n; ++i)
    x[i] = static_cast<float>(amplitude * std::sin(2 * kPi * bin * i / n));
  return x;
}

// Each test gets its own component, already initialised; the fatal assertion in SetUp keeps a test
// body from running when init fails.
class FFTTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fft.init()); }
  CFFT fft;
};

TEST_F(FFTTest, InputOfTheWrongSizeOrLengthGivesTheDefaultResult) {
  std::vector<float> x(1024);
  // Length code c asks for 256 << c samples, so code 2 needs 1024 and refuses 1000. Codes 7 and -1
  // lie outside the range 0 to 6 that the other tests use, and a count of 0 does not match the 256
  // of code 0.
  for (const auto& [count, length] :
       {std::pair<uint64_t, int32_t>{1000, 2}, {1024, 7}, {1024, -1}, {0, 0}}) {
    const FFTResult r = fft.analyzeSamples(x.data(), count, 48000, FFTSampleLength(length));
    EXPECT_EQ(r.size, 0u);
    EXPECT_EQ(r.samplingRate, 44100u);
    // 44100 / 8192: the default result keeps its own rate and resolution, whatever rate the caller
    // passed.
    EXPECT_DOUBLE_EQ(r.resolution, 5.38330078125);
    EXPECT_EQ(r.buffer, nullptr);
  }
  CFFT uninitialised;
  EXPECT_EQ(uninitialised.analyzeSamples(x.data(), 1024, 44100, FFTSampleLength::SL1K).buffer,
            nullptr);
}

TEST_F(FFTTest, ResultDescribesTheBins) {
  std::vector<float> x(8192);
  const FFTResult r = fft.analyzeSamples(x.data(), x.size(), 48000, FFTSampleLength::SL8K);
  // 48000 / 8192, the width of one bin in Hz; 8192 real samples give 4096 bins.
  EXPECT_DOUBLE_EQ(r.resolution, 5.859375);
  EXPECT_EQ(r.size, 4096u);
  EXPECT_EQ(r.samplingRate, 48000u);
  ASSERT_NE(r.buffer, nullptr);
}

// The doubling that turns half of a sine's energy into its amplitude also applies to bin 0, which
// has no mirrored half, so -0.75 reads as 1.5. The sign is lost in the magnitude.
TEST_F(FFTTest, ConstantGivesTwiceItsMagnitudeInBinZeroOnly) {
  for (const float c : {0.25f, -0.75f}) {
    std::vector<float> x(2048, c);
    const FFTResult r = fft.analyzeSamples(x.data(), x.size(), 44100, FFTSampleLength::SL2K);
    EXPECT_NEAR(r.buffer[0], 2 * std::fabs(c), 1e-5);
    for (uint32_t i = 1; i < r.size; ++i) ASSERT_NEAR(r.buffer[i], 0.0f, 1e-5) << i;
  }
}

TEST_F(FFTTest, SineOnABinGivesItsAmplitudeThere) {
  struct Case {
    int32_t length;
    double bin;
    double amplitude;
  };
  // The bins include the first above zero and the last one returned, at the shortest and the
  // longest transform: 127 of 128 for 256 samples, 8191 of 8192 for 16384.
  for (const Case& c :
       {Case{0, 1, 1.0}, Case{0, 127, 1.0}, Case{1, 37, 0.5}, Case{3, 500, 1.0}, Case{4, 41, 0.25},
        Case{6, 1, 1.0}, Case{6, 8191, 1.0}, Case{6, 3000, 0.8}}) {
    const uint32_t n = 256u << c.length;
    const std::vector<float> x = Sine(n, c.bin, c.amplitude);
    const FFTResult r = fft.analyzeSamples(x.data(), n, 44100, FFTSampleLength(c.length));
    ASSERT_EQ(r.size, n / 2);
    for (uint32_t i = 0; i < r.size; ++i) {
      // Comparing with a double is exact here because the bins are whole numbers.
      const double expected = i == c.bin ? c.amplitude : 0.0;
      ASSERT_NEAR(r.buffer[i], expected, 2e-4 * std::max(1.0, c.amplitude))
          << "N " << n << " bin " << i;
    }
  }
}

TEST_F(FFTTest, TwoTonesShowEachAmplitude) {
  std::vector<float> x = Sine(4096, 100, 0.6);
  const std::vector<float> y = Sine(4096, 900, 0.3);
  for (size_t i = 0; i < x.size(); ++i) x[i] += y[i];
  const FFTResult r = fft.analyzeSamples(x.data(), x.size(), 44100, FFTSampleLength::SL4K);
  EXPECT_NEAR(r.buffer[100], 0.6, 1e-4);
  EXPECT_NEAR(r.buffer[900], 0.3, 1e-4);
  // A bin between the tones stays empty, so neither tone leaks or mixes with the other.
  EXPECT_NEAR(r.buffer[500], 0.0, 1e-4);
}

// Noise fills all the bins at once, so an error that single tones would miss shows up against the
// plain sum over every sample. The fixed seed repeats the same input on each run.
TEST_F(FFTTest, MatchesADirectTransformOfNoise) {
  constexpr uint32_t n = 256;
  std::vector<float> x(n);
  uint32_t seed = 12345;
  for (float& v : x) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
  }
  const FFTResult r = fft.analyzeSamples(x.data(), n, 44100, FFTSampleLength::SL256);
  for (uint32_t k = 0; k < n / 2; ++k) {
    double re = 0, im = 0;
    for (uint32_t i = 0; i < n; ++i) {
      re += x[i] * std::cos(2 * kPi * k * i / n);
      im -= x[i] * std::sin(2 * kPi * k * i / n);
    }
    const double magnitude = 2 * std::sqrt(re * re + im * im) / n;
    ASSERT_NEAR(r.buffer[k], magnitude, 1e-5) << k;
  }
}

// A clip whose frame i holds the value i in both channels: bin 0 of the spectrum is then
// 2 * the mean of (2 i / 65536) over the frames taken, which tells where the window starts.
TEST_F(FFTTest, ClipWindowStartsBeforeThePositionAndPadsWithZeros) {
  Wave ramp(1000);
  for (uint64_t i = 0; i < ramp.size(); ++i) {
    ramp[i] = {static_cast<int16_t>(i), static_cast<int16_t>(i)};
  }
  const auto binZero = [](uint64_t start, uint64_t taken, uint32_t n) {
    double sum = 0;
    for (uint64_t i = start; i < start + taken; ++i) sum += 2.0 * i / 65536.0;
    // The sum is divided by the full n and not by `taken`, since the padded zeros count as samples
    // too.
    return 2 * sum / n;
  };
  struct Case {
    int32_t position;
    uint64_t start;
    uint64_t taken;
  };
  // The window starts 257 frames before the position, but not before frame 0: 300 gives 43, while
  // 256, 0 and -5 give 0. At 1200 it starts at 943 and only 57 frames remain of the 1000; one
  // frame more or less there moves bin 0 by about 2.2e-4, over the tolerance. At 5000 nothing is
  // left, yet 128 bins still come back.
  for (const Case& c : {Case{300, 43, 256}, Case{256, 0, 256}, Case{0, 0, 256}, Case{-5, 0, 256},
                        Case{1200, 943, 57}, Case{5000, 0, 0}}) {
    const FFTResult r = fft.analyzeWave(ramp, c.position, FFTSampleLength::SL256);
    ASSERT_EQ(r.size, 128u);
    EXPECT_NEAR(r.buffer[0], binZero(c.start, c.taken, 256), 1e-4) << c.position;
  }
  Wave shortClip(100);
  for (WaveSample& s : shortClip) s = {16384, 16384};
  shortClip.setSamplingRate(22050);
  const FFTResult r = fft.analyzeWave(shortClip, 0, FFTSampleLength::SL256);
  EXPECT_EQ(r.samplingRate, 22050u);
  // Both channels at 16384 mix to 32768 / 65536 = 0.5, and 100 of the 256 samples carry it: 2 *
  // 0.5 * 100 / 256 = 0.390625.
  EXPECT_NEAR(r.buffer[0], 2 * 0.5 * 100 / 256, 1e-5);
}

}  // namespace
}  // namespace qil
