// One one-shot voice of a sound: an extra source voice that plays the sound's whole clip once
// with its own volume and speed. Owned by its sound's list; used under the component's mutex.
#pragma once

#include <memory>

#include "audio/SoundTypes.hpp"
#include "audio/VoiceLayer.hpp"

namespace qil {

struct OneShotVoice {
  SoundVolume volume;
  double speed = 1.0;
  SoundSpeedRange speedRange{1.0 / 1024.0, 2.0};
  std::unique_ptr<ISourceVoice> voice;
  bool started = false;

  void destroy() { voice.reset(); }
  // No voice, or no buffer left queued.
  bool finished();
  bool start();
  void pause();
  void setSpeed(double ratio);
  void setVolume(const SoundVolume& pair);
  bool submit(const VoiceBuffer& buffer);
};

// Sets the channel volumes of `voice` from a stereo pair, never more values than it has channels.
bool SetPairVolume(ISourceVoice& voice, const SoundVolume& pair);

}  // namespace qil
