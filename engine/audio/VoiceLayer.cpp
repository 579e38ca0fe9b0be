// The preconditions of source voices and their buffers, as the audio engine's contract states
// them; the FAudio voices refuse anything that fails them.
#include "audio/VoiceLayer.hpp"

#include <cmath>

namespace qil {

// Checks the numbers of a format, a frequency ratio and a buffer, changing nothing and answering
// only yes or no. The format has to pass first: the buffer check divides by its block size, which
// an accepted format keeps at one byte or more.
bool IsValidVoiceFormat(const VoiceFormat& f) {
  if (f.channels < 1 || f.channels > 64) return false;
  if (f.samplesPerSec < 1000 || f.samplesPerSec > 200000) return false;
  if (f.formatTag == kWaveFormatPCM) {
    if (f.bitsPerSample != 8 && f.bitsPerSample != 16 && f.bitsPerSample != 24 &&
        f.bitsPerSample != 32)
      return false;
  } else if (f.formatTag == kWaveFormatFloat) {
    if (f.bitsPerSample != 32) return false;
  } else {
    return false;
  }
  if (f.blockAlign != f.channels * (f.bitsPerSample / 8)) return false;
  return f.avgBytesPerSec == f.samplesPerSec * f.blockAlign;
}

bool IsValidMaxFrequencyRatio(float ratio) {
  return std::isfinite(ratio) && ratio >= kMinFrequencyRatio && ratio <= kMaxFrequencyRatio;
}

bool IsValidVoiceBuffer(const VoiceBuffer& b, const VoiceFormat& f) {
  if (!b.audioData || b.audioBytes == 0 || b.audioBytes > 0x80000000u) return false;
  if (b.audioBytes % f.blockAlign != 0) return false;
  if (b.flags & ~kEndOfStream) return false;
  const uint64_t frames = b.audioBytes / f.blockAlign;
  // The sum is taken in 64 bits, so a begin and a length near 2^32 cannot wrap to a small end and
  // pass.
  const uint64_t playEnd = static_cast<uint64_t>(b.playBegin) + b.playLength;
  if (b.playBegin >= frames || playEnd > frames) return false;
  if (b.loopCount == 0) return b.loopBegin == 0 && b.loopLength == 0;
  if (b.loopCount > kMaxLoopCount && b.loopCount != 255) return false;
  const uint64_t playStop = b.playLength ? playEnd : frames;
  // A zero length runs to the end: with 1000 frames, play begin 200, loop begin 300 and both
  // lengths 0, the loop covers 300 to 1000.
  const uint64_t loopEnd =
      static_cast<uint64_t>(b.loopBegin) + (b.loopLength ? b.loopLength : playStop - b.loopBegin);
  return b.loopBegin >= b.playBegin && b.loopBegin < playStop && loopEnd <= playStop;
}

}  // namespace qil
