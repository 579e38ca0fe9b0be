// The one-shot record's operations.
#include "audio/OneShotVoice.hpp"

#include <algorithm>
#include <cmath>

#include "base/Logger.hpp"

namespace qil {

bool SetPairVolume(ISourceVoice& voice, const SoundVolume& pair) {
  const float values[2] = {static_cast<float>(pair.left), static_cast<float>(pair.right)};
  // A mono voice gets only the left value, since the count drops to 1.
  return voice.setChannelVolumes(std::min<uint32_t>(2, voice.channels()), values);
}

bool OneShotVoice::finished() {
  return !voice || voice->state().buffersQueued == 0;
}

bool OneShotVoice::start() {
  // A queue that has run dry clears the flag, so a voice that played out can be started again
  // instead of being refused as still running.
  if (finished()) started = false;
  if (started || !voice) return false;
  if (!voice->start()) {
    Logger::Write(LogLevel::Fail, u"Sound: Start failed");
    return false;
  }
  started = true;
  return true;
}

void OneShotVoice::pause() {
  started = false;
  if (voice) voice->stop();
}

void OneShotVoice::setSpeed(double ratio) {
  if (std::isnan(ratio)) return;
  ratio = std::clamp(ratio, speedRange.min, speedRange.max);
  // The comparison uses the clamped ratio: with a maximum of 2.0, asking for 3.0 and then 5.0
  // reaches the voice once.
  if (ratio == speed) return;
  speed = ratio;
  if (voice) voice->setFrequencyRatio(static_cast<float>(ratio));
}

void OneShotVoice::setVolume(const SoundVolume& pair) {
  const SoundVolume clamped{std::clamp(pair.left, 0.0, 1.0), std::clamp(pair.right, 0.0, 1.0)};
  if (clamped.left == volume.left && clamped.right == volume.right) return;
  volume = clamped;
  if (voice) SetPairVolume(*voice, volume);
}

bool OneShotVoice::submit(const VoiceBuffer& buffer) {
  // Cleared even if the submit fails, so the next start() calls the voice again rather than
  // returning early.
  started = false;
  if (!voice || !voice->submit(buffer)) {
    Logger::Write(LogLevel::Fail, u"Sound: SubmitSourceBuffer failed");
    return false;
  }
  return true;
}

}  // namespace qil
