// The time-stretch component on SoundTouch's C interface (libSoundTouchDll.so.1), loaded through
// the run-time loader at the first isAvailable in the process, once for every component. Any
// thread; a stretcher's caller locks around it.
#pragma once

#include <string>

#include "audio/IQuillonSoundTouch.hpp"
#include "audio/SoundTouchFunctions.hpp"
#include "text/Optional.hpp"

namespace qil {

// A received float sample as 16 bits: × 32768, truncated toward zero, clamped.
int16_t SoundTouchSampleToInt16(float value);

class CSoundTouch : public IQuillonSoundTouch {
 public:
  // The library's soname; tests point it elsewhere before a component's first isAvailable (each
  // name is opened once per process).
  static inline std::string libraryName = "libSoundTouchDll.so.1";

  CSoundTouch() = default;

  bool isAvailable() override;
  void processWave(const Wave& input, Wave& output, uint32_t outputRate, double tempo,
                   double pitchSemitones) override;
  void setParameters(CWaveStretcher& stretcher, double tempo, double pitchSemitones,
                     uint32_t rate) override;
  bool putSamples(CWaveStretcher& stretcher, const WaveSample* frames, uint64_t count,
                  bool final) override;
  uint32_t numSamples(CWaveStretcher& stretcher) override;
  uint64_t receiveSamplesFloat(CWaveStretcher& stretcher, float* out, uint64_t count) override;
  uint64_t receiveSamples(CWaveStretcher& stretcher, WaveSample* out, uint64_t count) override;
  const void* getFunctions() override;

  // Tests: answers isAvailable with true and calls `functions` instead of the library.
  void useFunctionsForTest(const SoundTouchFunctions& functions);

 private:
  template <class Store>
  uint64_t receive(CWaveStretcher& stretcher, uint64_t count, Store store);

  SoundTouchFunctions functions_{};
  Optional<bool> availability_;
};

}  // namespace qil
