// One sound of the sound component: its clip, its streaming source voice with the voice's
// callback (SoundStream), the fade state machine and its one-shot voices.
// Threads: everything but the callbacks runs under the component's mutex (main thread or the
// sound update thread); the callbacks run on the audio thread and take only the stream's own
// mutex, which is always the innermost lock and is never held across a voice call that waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "audio/OneShotVoice.hpp"
#include "audio/SoundTypes.hpp"
#include "audio/VoiceLayer.hpp"
#include "audio/Wave.hpp"
#include "audio/WaveStretcher.hpp"

namespace qil {

// The refill threshold differs between the two back ends.
enum class SoundBackEnd { XAudio28, XAudio27 };

// Milliseconds, wrapping at 2^32; the fades' clock.
using SoundClock = uint32_t (*)();

// The voice callback: queues about a tenth of a second ahead on every processing pass.
class SoundStream : public IVoiceCallback {
 public:
  SoundStream(Wave& source, Wave& ring, SoundBackEnd backEnd)
      : source_(source), ring_(ring), backEnd_(backEnd) {}

  void onProcessingPassStart(uint32_t bytesRequired) override;
  void onStreamEnd() override;
  void onVoiceError() override;

  // Shared with the audio thread: the positions and counters are atomics written under `mutex`.
  std::mutex mutex;  // guards the stretcher, the loop region and the refill's bookkeeping
  std::atomic<uint64_t> readPos{0};
  std::atomic<uint64_t> ringPos{0};
  std::atomic<uint64_t> submitted{0};
  std::atomic<uint64_t> played{0};
  std::atomic<bool> started{false};
  std::atomic<bool> paused{false};
  std::atomic<bool> ended{false};
  std::atomic<bool> stretching{false};
  // Under `mutex`.
  int64_t loopBegin = 0;
  int64_t loopEnd = 0;
  bool loop = false;
  bool eosQueued = false;
  WaveStretcher stretcher;
  double tempo = 1.0;
  double pitch = 0.0;
  // Component side only.
  SoundVolume volume;
  double speed = 1.0;
  SoundSpeedRange speedRange;
  ISourceVoice* voice = nullptr;  // written under `mutex`

 private:
  void queue(const void* frames, uint64_t count, uint32_t flags, uint32_t loopCount = 0);
  void endWithoutBuffer();
  void resetAfterEnd();
  void refillPlain(uint64_t want, uint64_t queued);
  void refillPlainLooping(uint64_t want);
  void refillStretched(uint64_t want, uint64_t queued);

  Wave& source_;
  Wave& ring_;
  SoundBackEnd backEnd_;
};

class SoundData {
 public:
  // Makes the voice (not started). A clip without frames or a refused voice leaves
  // voiceMade() false.
  SoundData(IVoiceFactory& factory, Wave&& clip, const SoundLoop& loop, double maxSpeed, bool is3D,
            SoundBackEnd backEnd, SoundClock clock);
  ~SoundData();
  SoundData(const SoundData&) = delete;
  SoundData& operator=(const SoundData&) = delete;

  bool voiceMade() const { return voiceMade_; }

  void requestPlay(double fadeSeconds) { request(SoundState::Playing, fadeSeconds); }
  void requestPause(double fadeSeconds) { request(SoundState::Paused, fadeSeconds); }
  void requestStop(double fadeSeconds) { request(SoundState::Stopped, fadeSeconds); }
  // One step of the state machine; always true.
  bool step();
  // True when a step would change nothing (state, phase, gain, voice) until the next request:
  // a sound settled in stop or pause, a playing sound whose clip has ended, a finished fade.
  bool atRest() const;

  void changeLoop(bool loop, int64_t begin, int64_t end);
  void seek(int64_t frame);
  void setTempo(double tempo);
  void setPitch(double semitones);
  void setVolume(const SoundVolume& pair);
  void setSpeed(double ratio);

  bool isPlaying() const { return stream_.started && !stream_.paused; }
  bool isPaused() const { return stream_.paused; }
  bool is3D() const { return is3D_; }
  uint64_t samplesPlayed() const { return stream_.played; }
  uint64_t streamPos() const { return stream_.readPos; }
  SoundLoopRange loopRange();
  bool isLoop();
  SoundVolume volume() const { return stream_.volume; }
  double speed() const { return stream_.speed; }
  SoundSpeedRange speedRange() const { return stream_.speedRange; }
  double tempo();
  double pitch();
  SoundState state() const { return state_; }
  SoundPhase phase() const { return phase_; }
  double gain() const { return gain_; }
  const Wave& clip() const { return clip_; }
  Wave& clip() { return clip_; }
  const VoiceFormat& format() const { return format_; }
  uint32_t voiceFlags() const { return is3D_ ? kVoiceUseFilter : 0; }
  float maxSpeed() const { return static_cast<float>(stream_.speedRange.max); }
  // The sound's own voice; null when its re-creation failed.
  ISourceVoice* voice() { return voice_.get(); }
  SoundStream& stream() { return stream_; }

  std::deque<OneShotVoice> oneShots;

 private:
  void request(SoundState base, double fadeSeconds);
  void playTail();
  void startVoice();
  void recreateVoice();
  void detachVoice();
  void applyGain();
  uint32_t elapsed() const;
  void restartWatch();
  void resetWatch();

  IVoiceFactory& factory_;
  Wave clip_;
  Wave ring_;
  SoundStream stream_;
  std::unique_ptr<ISourceVoice> voice_;
  VoiceFormat format_;
  SoundClock clock_;
  bool voiceMade_ = false;
  bool is3D_ = false;
  uint32_t watchStart_ = 0;
  uint32_t watchAccumulated_ = 0;
  bool watchStarted_ = false;
  bool watchPaused_ = true;
  double fadeMs_ = 0.0;
  double gain_ = 0.0;
  double lastVolume_ = 1.0;  // a new voice plays at volume 1
  SoundPhase phase_ = SoundPhase::Entering;
  SoundState state_ = SoundState::Stopped;
  bool rewindPending_ = false;
};

// The loop region of a new sound from its setting, on a clip of `frames` frames at `rate`.
SoundLoopRange LoopRegionFor(const SoundLoop& loop, uint64_t frames, uint32_t rate);

}  // namespace qil
