// The streaming time stretcher: one SoundTouch instance with its 4096-frame conversion buffer,
// fed with WaveSample frames and drained as 16-bit or float frames. Copies share one
// CWaveStretcher; the last one destroys the instance. No lock of its own: callers lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/Wave.hpp"

namespace qil {

class CWaveStretcher {
 public:
  static constexpr uint32_t kBlockFrames = 4096;

  CWaveStretcher() = default;
  ~CWaveStretcher();
  CWaveStretcher(const CWaveStretcher&) = delete;
  CWaveStretcher& operator=(const CWaveStretcher&) = delete;

  // Null when the library is absent or before an instance is made.
  void* instance = nullptr;
  uint32_t sampleRate = 44100;
  // kBlockFrames interleaved stereo float frames; empty until a rate is given.
  std::vector<float> buffer;
  bool flushed = false;
};

class WaveStretcher {
 public:
  // No instance, no buffer: every operation reports nothing.
  WaveStretcher();
  // An instance for `rate` when the library is there; the buffer in any case.
  explicit WaveStretcher(uint32_t rate);

  // A fresh, unflushed instance for `rate` (tempo 1, pitch 0) when the library is there.
  void reset(uint32_t rate);
  void setParameters(double tempo, double pitchSemitones, uint32_t rate);
  bool putSamples(const WaveSample* frames, uint64_t count, bool final);
  uint32_t numSamples();
  uint64_t receiveSamplesFloat(float* out, uint64_t count);
  uint64_t receiveSamples(WaveSample* out, uint64_t count);
  bool isFlushed() const { return data_->flushed; }
  uint32_t sampleRate() const { return data_->sampleRate; }
  bool hasInstance() const { return data_->instance != nullptr; }

 private:
  std::shared_ptr<CWaveStretcher> data_;
};

}  // namespace qil
