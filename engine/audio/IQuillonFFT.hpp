// The FFT component (slot 13): magnitude spectra of float samples, of a stretch of a clip, or of
// the stretch of a playing sound around its stream position. Each analysis overwrites the
// previous result's buffer. Main thread.
#pragma once

#include <cstdint>

#include "base/Component.hpp"

namespace qil {

class Wave;
class Sound;

// The transform size N = 256 << value.
enum class FFTSampleLength : int32_t {
  SL256 = 0,
  SL512 = 1,
  SL1K = 2,
  SL2K = 3,
  SL4K = 4,
  SL8K = 5,
  SL16K = 6,
};

struct FFTResult {
  // Width of one bin in Hz: samplingRate / N.
  double resolution = 44100.0 / 8192.0;
  // Number of magnitudes, N / 2.
  uint32_t size = 0;
  uint32_t samplingRate = 44100;
  // Bins 0..size-1, valid until the next analysis.
  const float* buffer = nullptr;
};

class IQuillonFFT : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::FFT;
  virtual bool init() = 0;
  // count must equal N; otherwise the default result.
  virtual FFTResult analyzeSamples(const float* samples, uint64_t count, uint32_t samplingRate,
                                   FFTSampleLength length) = 0;
  // The N frames that end just before position - 1 (from frame 0 for a position of N or
  // less), as the mono mean, zero-padded past the clip's end.
  virtual FFTResult analyzeWave(const Wave& wave, int32_t position, FFTSampleLength length) = 0;
  // analyzeWave of the sound's clip at its stream position + N / 2.
  virtual FFTResult analyzeSound(const Sound& sound, FFTSampleLength length) = 0;
};

}  // namespace qil
