// 3D placement of a mono voice: the listener/emitter calculation through F3DAudio and the
// application of its result (send matrix, Doppler ratio, low-pass filter) to a voice.
// Under the sound component's mutex.
#pragma once

#include <F3DAudio.h>  // F3DAUDIO_HANDLE, the calculation's records

#include <cstdint>
#include <vector>

#include "audio/SoundTypes.hpp"
#include "audio/VoiceLayer.hpp"

namespace qil {

using F3DAudioCalculateFn = void (*)(const F3DAUDIO_HANDLE, const F3DAUDIO_LISTENER*,
                                     const F3DAUDIO_EMITTER*, uint32_t, F3DAUDIO_DSP_SETTINGS*);

inline constexpr uint32_t k3DCalculateFlags = F3DAUDIO_CALCULATE_MATRIX | F3DAUDIO_CALCULATE_DELAY |
                                              F3DAUDIO_CALCULATE_LPF_DIRECT |
                                              F3DAUDIO_CALCULATE_DOPPLER;

struct Sound3DResult {
  uint32_t srcChannels = 1;
  uint32_t dstChannels = 0;
  std::vector<float> matrix;
  float lpfDirect = 0.0f;
  float doppler = 1.0f;
};

// False (nothing computed) for a curve distance scaler that is not above 0 or not finite,
// which the calculation would divide by.
bool Calculate3D(F3DAudioCalculateFn calculate, const F3DAUDIO_HANDLE instance,
                 uint32_t channelMask, const SoundEmitter& emitter, const SoundListener& listener,
                 Sound3DResult& result);

// Send matrix, then frequency ratio, then low-pass filter; false at the first that fails.
bool Apply3D(ISourceVoice& voice, const Sound3DResult& result);

}  // namespace qil
