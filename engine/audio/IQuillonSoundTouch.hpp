// The time-stretch component (slot 10): tempo, pitch and rate changes of 16-bit stereo audio
// through the SoundTouch library's C interface, loaded on first use. Never initialised at
// start-up: the first isAvailable loads it. No lock: a stretcher's caller locks around it.
#pragma once

#include <cstdint>

#include "audio/Wave.hpp"
#include "base/Component.hpp"

namespace qil {

class CWaveStretcher;

class IQuillonSoundTouch : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::SoundTouch;

  // Loads the library once; the answer is kept for good.
  virtual bool isAvailable() = 0;
  // Converts a whole clip with an instance of its own. Tempo outside 0.1..10 is ignored; an
  // output rate outside 4000..192000 means the input rate. Without the library: output as it was.
  virtual void processWave(const Wave& input, Wave& output, uint32_t outputRate, double tempo,
                           double pitchSemitones) = 0;
  // Tempo clamped to 0.1..10, rate to 4000..192000; nothing without an instance.
  virtual void setParameters(CWaveStretcher& stretcher, double tempo, double pitchSemitones,
                             uint32_t rate) = 0;
  // Feeds frames in blocks of 4096; `final` flushes, once per instance.
  virtual bool putSamples(CWaveStretcher& stretcher, const WaveSample* frames, uint64_t count,
                          bool final) = 0;
  virtual uint32_t numSamples(CWaveStretcher& stretcher) = 0;
  // Drains up to `count` frames, two floats a frame; returns the frames given.
  virtual uint64_t receiveSamplesFloat(CWaveStretcher& stretcher, float* out, uint64_t count) = 0;
  virtual uint64_t receiveSamples(CWaveStretcher& stretcher, WaveSample* out, uint64_t count) = 0;
  // The table of the 15 loaded entry points (SoundTouchFunctions), or null before loading.
  virtual const void* getFunctions() = 0;
};

}  // namespace qil
