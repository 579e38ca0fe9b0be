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
      : m_source(source), m_ring(ring), m_backEnd(backEnd) {}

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

  Wave& m_source;
  Wave& m_ring;
  SoundBackEnd m_backEnd;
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

  bool voiceMade() const { return m_voiceMade; }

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

  bool isPlaying() const { return m_stream.started && !m_stream.paused; }
  bool isPaused() const { return m_stream.paused; }
  bool is3D() const { return m_is3D; }
  uint64_t samplesPlayed() const { return m_stream.played; }
  uint64_t streamPos() const { return m_stream.readPos; }
  SoundLoopRange loopRange();
  bool isLoop();
  SoundVolume volume() const { return m_stream.volume; }
  double speed() const { return m_stream.speed; }
  SoundSpeedRange speedRange() const { return m_stream.speedRange; }
  double tempo();
  double pitch();
  SoundState state() const { return m_state; }
  SoundPhase phase() const { return m_phase; }
  double gain() const { return m_gain; }
  const Wave& clip() const { return m_clip; }
  Wave& clip() { return m_clip; }
  const VoiceFormat& format() const { return m_format; }
  uint32_t voiceFlags() const { return m_is3D ? kVoiceUseFilter : 0; }
  float maxSpeed() const { return static_cast<float>(m_stream.speedRange.max); }
  // The sound's own voice; null when its re-creation failed.
  ISourceVoice* voice() { return m_voice.get(); }
  SoundStream& stream() { return m_stream; }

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

  IVoiceFactory& m_factory;
  Wave m_clip;
  Wave m_ring;
  SoundStream m_stream;
  std::unique_ptr<ISourceVoice> m_voice;
  VoiceFormat m_format;
  SoundClock m_clock;
  bool m_voiceMade = false;
  bool m_is3D = false;
  uint32_t m_watchStart = 0;
  uint32_t m_watchAccumulated = 0;
  bool m_watchStarted = false;
  bool m_watchPaused = true;
  double m_fadeMs = 0.0;
  double m_gain = 0.0;
  double m_lastVolume = 1.0;  // a new voice plays at volume 1
  SoundPhase m_phase = SoundPhase::Entering;
  SoundState m_state = SoundState::Stopped;
  bool m_rewindPending = false;
};

// The loop region of a new sound from its setting, on a clip of `frames` frames at `rate`.
SoundLoopRange LoopRegionFor(const SoundLoop& loop, uint64_t frames, uint32_t rate);

}  // namespace qil
