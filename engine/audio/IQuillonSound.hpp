// The sound component (slot 29): the audio engine, its mastering voice, 3D audio, the table of
// sounds (id 0 is the null sound made by init) and the update thread that steps their fades
// every 20 ms. The main thread calls the operations; the table and each sound's data are
// guarded by one mutex, which the audio thread's callbacks never take.
#pragma once

#include <cstdint>

#include "audio/SoundTypes.hpp"
#include "audio/Wave.hpp"
#include "base/Component.hpp"

namespace qil {

class IQuillonSound : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Sound;

  virtual bool init() = 0;
  // Clamped to 0..1.
  virtual void setMasterVolume(double volume) = 0;
  virtual double getMasterVolume() = 0;
  // Takes the clip's frames; id 0 (one log line) for an empty clip or a refused voice.
  virtual uint32_t create(Wave&& wave, const SoundLoop& loop, double maxSpeed, bool is3D) = 0;
  // Id 0, the null sound, stays.
  virtual void release(uint32_t id) = 0;
  virtual bool play(uint32_t id, const double& fadeSeconds) = 0;
  virtual void pause(uint32_t id, const double& fadeSeconds) = 0;
  virtual void stop(uint32_t id, const double& fadeSeconds) = 0;
  virtual bool isPlaying(uint32_t id) = 0;
  virtual bool isPaused(uint32_t id) = 0;
  virtual uint64_t getSamplesPlayed(uint32_t id) = 0;
  // The frame of the clip at which the stream reads next.
  virtual uint64_t getStreamPos(uint32_t id) = 0;
  // The sound's own clip, valid while the sound exists (an empty clip for an unknown id).
  virtual const Wave& getWave(uint32_t id) = 0;
  virtual bool isLoop(uint32_t id) = 0;
  virtual SoundLoopRange getLoop(uint32_t id) = 0;
  virtual void setLoop(uint32_t id, bool loop, int64_t begin, int64_t end) = 0;
  virtual void setPosSample(uint32_t id, int64_t frame) = 0;
  virtual void setVolume(uint32_t id, const SoundVolume& volume) = 0;
  virtual SoundVolume getVolume(uint32_t id) = 0;
  virtual void setSpeed(uint32_t id, double ratio) = 0;
  virtual double getSpeed(uint32_t id) = 0;
  virtual SoundSpeedRange getSpeedRange(uint32_t id) = 0;
  virtual void setTempo(uint32_t id, double tempo) = 0;
  virtual double getTempo(uint32_t id) = 0;
  virtual void setPitch(uint32_t id, double semitones) = 0;
  virtual double getPitch(uint32_t id) = 0;
  virtual bool playOneShot3D(uint32_t id, const SoundEmitter& emitter,
                             const SoundListener& listener) = 0;
  virtual bool playOneShot(uint32_t id, const SoundVolume& volume, double speed) = 0;
  virtual void pauseOneShots(uint32_t id) = 0;
  virtual void resumeOneShots(uint32_t id) = 0;
  virtual void stopOneShots(uint32_t id) = 0;
  virtual bool update3D(uint32_t id, const SoundEmitter& emitter,
                        const SoundListener& listener) = 0;
  virtual bool is3D(uint32_t id) = 0;
  // Copies `count` frames into the clip at `offset`; false (nothing copied) unless the range
  // lies inside the clip and `samples` is not null.
  virtual bool writeSamples(uint32_t id, uint64_t offset, const WaveSample* samples,
                            uint64_t count) = 0;
  // One state step of every sound; false once the component is shutting down.
  virtual bool updateVoices() = 0;
};

}  // namespace qil
