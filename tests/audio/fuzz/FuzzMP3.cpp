// libFuzzer entry for the MP3 component on libmpg123 (loaded at run time; without it the run
// checks only that nothing decodes): any bytes give the empty clip or a clip at a rate the clip
// allows, and every frame of it is readable.
#include <cstdint>
#include <cstdlib>

#include "audio/CMP3.hpp"
#include "io/ByteArray.hpp"

// Keeps the reads of every sample.
volatile int64_t kept = 0;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qil::CMP3 mp3;
  static const bool available = mp3.init();
  qil::ByteArray reader(data, size);
  const qil::Wave wave = mp3.decode(reader);
  if (wave.empty()) {
    if (wave.samplingRate() != qil::Wave::kDefaultRate) std::abort();
    return 0;
  }
  if (!available) std::abort();
  if (wave.samplingRate() < qil::Wave::kMinRate || wave.samplingRate() > qil::Wave::kMaxRate)
    std::abort();
  int64_t sum = 0;
  for (const qil::WaveSample& s : wave) sum += s.left - s.right;
  kept = sum;
  return 0;
}
