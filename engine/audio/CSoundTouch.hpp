// The time-stretch component on SoundTouch's C interface (libSoundTouchDll.so.1), loaded through
// the run-time loader once per library, for every component on it; the process's own library is
// opened by the first isAvailable. Any thread; a stretcher's caller locks around it.
#pragma once

#include <memory>
#include <string>

#include "audio/IQuillonSoundTouch.hpp"
#include "audio/SoundTouchFunctions.hpp"
#include "os/loader/RuntimeLibrary.hpp"
#include "text/Optional.hpp"

namespace qil {

// A received float sample as 16 bits: × 32768, truncated toward zero, clamped.
int16_t SoundTouchSampleToInt16(float value);

class CSoundTouch : public IQuillonSoundTouch {
 public:
  static constexpr const char* kLibraryName = "libSoundTouchDll.so.1";
  using Library = os::RuntimeLibrary<SoundTouchFunctions>;

  // SoundTouch's C interface at `place` (a name for the system's search, or a path); why it
  // cannot be used is named once on stderr.
  static std::shared_ptr<Library> MakeLibrary(std::string place);

  // On the process's library (kLibraryName), which every such component shares.
  CSoundTouch();
  // On `library`: the first isAvailable opens it, once for every component that holds it.
  explicit CSoundTouch(std::shared_ptr<Library> library);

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
  static const std::shared_ptr<Library>& ProcessLibrary();
  template <class Store>
  uint64_t receive(CWaveStretcher& stretcher, uint64_t count, Store store);

  std::shared_ptr<Library> library_;
  SoundTouchFunctions functions_{};
  Optional<bool> availability_;
};

}  // namespace qil
