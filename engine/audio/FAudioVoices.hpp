// Source voices on FAudio, behind the voice layer. FAudio validates nothing at run time, so
// every call is checked here first against what the audio engine's contract allows.
// Voices are made and controlled on the caller's thread; callbacks come on FAudio's mixer thread.
#pragma once

#include <FAudio.h>  // FAudio, FAudioMasteringVoice, FAudioSourceVoice

#include <memory>

#include "audio/VoiceLayer.hpp"

namespace qil {

class FAudioVoiceFactory : public IVoiceFactory {
 public:
  // The engine and mastering voice stay owned by the caller and must outlive every voice.
  FAudioVoiceFactory(FAudio* engine, FAudioMasteringVoice* master, uint32_t masterChannels)
      : engine_(engine), master_(master), masterChannels_(masterChannels) {}

  std::unique_ptr<ISourceVoice> createSourceVoice(const VoiceFormat& format, uint32_t flags,
                                                  float maxFrequencyRatio,
                                                  IVoiceCallback* callback) override;

 private:
  FAudio* engine_;
  FAudioMasteringVoice* master_;
  uint32_t masterChannels_;
};

}  // namespace qil
