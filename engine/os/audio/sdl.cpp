// The audio outputs and their hold on SDL2's audio devices.
#include <SDL.h>  // SDL_GetAudioDeviceStatus, SDL_LockAudioDevice, SDL_PauseAudioDevice

#include <cstring>

#include "os/audio/OutputHold.hpp"

namespace qil::os {

namespace {

// SDL keeps at most this many devices open; ids count from 1.
constexpr uint32_t kMaxDeviceId = 64;

// Drivers whose callbacks come on a thread of the driver's own, which a held device lock
// would stall for every stream of the process.
bool DriverHasOwnThread() {
  const char* driver = SDL_GetCurrentAudioDriver();
  if (!driver) return false;
  for (const char* own : {"pipewire", "jack", "coreaudio", "emscripten", "aaudio", "haiku"}) {
    if (std::strcmp(driver, own) == 0) return true;
  }
  return false;
}

}  // namespace

std::vector<uint32_t> OpenAudioOutputs() {
  std::vector<uint32_t> ids;
  if (SDL_WasInit(SDL_INIT_AUDIO) == 0) return ids;
  for (uint32_t id = 1; id <= kMaxDeviceId; ++id) {
    // A closed or unknown id reads as stopped; an open output plays or is paused.
    if (SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_STOPPED) ids.push_back(id);
  }
  return ids;
}

AudioOutputHold::~AudioOutputHold() {
  release();
}

void AudioOutputHold::hold() {
  if (held_) return;
  paused_ = DriverHasOwnThread();
  if (paused_) {
    SDL_PauseAudioDevice(device_, 1);
  } else {
    SDL_LockAudioDevice(device_);
  }
  held_ = true;
}

void AudioOutputHold::release() {
  if (!held_) return;
  if (paused_) {
    SDL_PauseAudioDevice(device_, 0);
  } else {
    SDL_UnlockAudioDevice(device_);
  }
  held_ = false;
}

}  // namespace qil::os
