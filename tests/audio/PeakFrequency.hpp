// The frequency of a clip's strongest FFT bin, from 8,192 samples around its middle. Test code
// only.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "audio/CFFT.hpp"
#include "audio/Wave.hpp"

namespace qil::test {

inline double PeakFrequency(CFFT& fft, const Wave& wave) {
  const FFTResult r =
      fft.analyzeWave(wave, static_cast<int32_t>(wave.size() / 2 + 4096), FFTSampleLength::SL8K);
  const auto peak = std::max_element(r.buffer, r.buffer + r.size) - r.buffer;
  return static_cast<double>(peak) * r.resolution;
}

inline double PeakFrequency(const Wave& wave) {
  CFFT fft;
  EXPECT_TRUE(fft.init());
  return PeakFrequency(fft, wave);
}

}  // namespace qil::test
