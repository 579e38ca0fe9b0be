// The FFT component: a real-input transform through a complex FFT of half the size, with the
// twiddle table of the largest size built once by init and read with a stride for the others.
// Nothing is allocated per analysis.
#pragma once

#include <memory>

#include "audio/IQuillonFFT.hpp"

namespace qil {

class CFFT : public IQuillonFFT {
 public:
  static constexpr uint32_t kMaxLength = 16384;

  CFFT();
  ~CFFT() override;

  bool init() override;
  FFTResult analyzeSamples(const float* samples, uint64_t count, uint32_t samplingRate,
                           FFTSampleLength length) override;
  FFTResult analyzeWave(const Wave& wave, int32_t position, FFTSampleLength length) override;
  FFTResult analyzeSound(const Sound& sound, FFTSampleLength length) override;

  // N for a valid length, else 0.
  static uint32_t LengthOf(FFTSampleLength length);

 private:
  // Reads real_[0..n), writes the n/2 magnitudes; returns them.
  const float* transform(uint32_t n);
  FFTResult analyzeFrames(const Wave& wave, int32_t position, FFTSampleLength length,
                          bool monoFloat);

  struct Work;
  std::unique_ptr<Work> work_;
};

}  // namespace qil
