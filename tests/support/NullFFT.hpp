// An FFT component that analyses nothing, for test engines.
#pragma once

#include "audio/IQuillonFFT.hpp"

namespace qil {

// A do-nothing component for test engines.
class NullFFT : public IQuillonFFT {
 public:
  bool init() override { return true; }
  FFTResult analyzeSamples(const float*, uint64_t, uint32_t, FFTSampleLength) override {
    return {};
  }
  FFTResult analyzeWave(const Wave&, int32_t, FFTSampleLength) override { return {}; }
  FFTResult analyzeSound(const Sound&, FFTSampleLength) override { return {}; }
};

}  // namespace qil
