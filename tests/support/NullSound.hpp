// A sound component that does nothing and starts successfully, for test engines built without
// an audio device: every sound id is unknown to it.
#pragma once

#include "audio/IQuillonSound.hpp"
#include "audio/IQuillonSoundTouch.hpp"

namespace qil {

// Lets an engine run its sound code with no voices behind it. Creating gives id 0, playing reports
// failure, and each query gives the same answer whichever id is passed. Setters are dropped, so
// levels read back as neutral values and not as what was set.
class NullSound : public IQuillonSound {
 public:
  bool init() override { return true; }
  void setMasterVolume(double) override {}
  double getMasterVolume() override { return 1.0; }
  // The wave is taken by rvalue reference but not moved from, so a named wave passed in with
  // std::move keeps its samples.
  uint32_t create(Wave&&, const SoundLoop&, double, bool) override { return 0; }
  void release(uint32_t) override {}
  bool play(uint32_t, const double&) override { return false; }
  void pause(uint32_t, const double&) override {}
  void stop(uint32_t, const double&) override {}
  bool isPlaying(uint32_t) override { return false; }
  bool isPaused(uint32_t) override { return false; }
  // Does not advance, so a loop waiting for playback to reach a position would not end.
  uint64_t getSamplesPlayed(uint32_t) override { return 0; }
  uint64_t getStreamPos(uint32_t) override { return 0; }
  const Wave& getWave(uint32_t) override { return empty_; }
  bool isLoop(uint32_t) override { return false; }
  SoundLoopRange getLoop(uint32_t) override { return {}; }
  void setLoop(uint32_t, bool, int64_t, int64_t) override {}
  void setPosSample(uint32_t, int64_t) override {}
  void setVolume(uint32_t, const SoundVolume&) override {}
  SoundVolume getVolume(uint32_t) override { return {}; }
  void setSpeed(uint32_t, double) override {}
  // Speed and tempo are factors, where 1.0 means unchanged; pitch below is neutral at 0.0.
  double getSpeed(uint32_t) override { return 1.0; }
  SoundSpeedRange getSpeedRange(uint32_t) override { return {}; }
  void setTempo(uint32_t, double) override {}
  double getTempo(uint32_t) override { return 1.0; }
  void setPitch(uint32_t, double) override {}
  double getPitch(uint32_t) override { return 0.0; }
  bool playOneShot3D(uint32_t, const SoundEmitter&, const SoundListener&) override { return false; }
  bool playOneShot(uint32_t, const SoundVolume&, double) override { return false; }
  void pauseOneShots(uint32_t) override {}
  void resumeOneShots(uint32_t) override {}
  void stopOneShots(uint32_t) override {}
  bool update3D(uint32_t, const SoundEmitter&, const SoundListener&) override { return false; }
  bool is3D(uint32_t) override { return false; }
  // The samples are neither read nor kept, and the caller learns that nothing was queued.
  bool writeSamples(uint32_t, uint64_t, const WaveSample*, uint64_t) override { return false; }
  bool updateVoices() override { return false; }

 private:
  // Gives getWave an object to refer to for as long as the component lives.
  Wave empty_;
};

// A time stretcher without its library: nothing is ever available.
class NullSoundTouch : public IQuillonSoundTouch {
 public:
  bool isAvailable() override { return false; }
  // The output wave is not written, so it keeps what the caller had in it and does not become a
  // copy of the input.
  void processWave(const Wave&, Wave&, uint32_t, double, double) override {}
  void setParameters(CWaveStretcher&, double, double, uint32_t) override {}
  bool putSamples(CWaveStretcher&, const WaveSample*, uint64_t, bool) override { return false; }
  uint32_t numSamples(CWaveStretcher&) override { return 0; }
  // Zero samples for any request, so a loop that reads until nothing is left ends on its first
  // pass.
  uint64_t receiveSamplesFloat(CWaveStretcher&, float*, uint64_t) override { return 0; }
  uint64_t receiveSamples(CWaveStretcher&, WaveSample*, uint64_t) override { return 0; }
  // Null stands for the missing function table, in line with isAvailable being false.
  const void* getFunctions() override { return nullptr; }
};

}  // namespace qil
