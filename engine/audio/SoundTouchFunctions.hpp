// The 15 entry points of SoundTouch's C interface that the time-stretch component loads, in
// the order of its function table (each looked up by its name, soundtouch_ followed by the
// member's). Float samples, interleaved; the handle is opaque.
#pragma once

namespace qil {

struct SoundTouchFunctions {
  void* (*createInstance)();
  void (*destroyInstance)(void* h);
  void (*setRate)(void* h, float rate);
  void (*setTempo)(void* h, float tempo);
  void (*setPitchSemiTones)(void* h, float semitones);
  int (*setChannels)(void* h, unsigned int channels);
  int (*setSampleRate)(void* h, unsigned int rate);
  int (*putSamples)(void* h, const float* samples, unsigned int frames);
  int (*setSetting)(void* h, int id, int value);
  int (*getSetting)(void* h, int id);
  unsigned int (*numUnprocessedSamples)(void* h);
  unsigned int (*receiveSamples)(void* h, float* out, unsigned int maxFrames);
  unsigned int (*numSamples)(void* h);
  int (*flush)(void* h);
  int (*isEmpty)(void* h);
};

}  // namespace qil
