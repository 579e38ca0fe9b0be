// A sound's voice, its fade state machine and the stream refill on the audio thread.
#include "audio/SoundData.hpp"

#include <algorithm>
#include <cmath>

#include "base/Logger.hpp"

namespace qil {

namespace {

// Holds for both layouts FormatFor makes, two 16-bit channels or one 32-bit float channel, so
// bytes and frames convert the same way for flat and 3D sounds.
constexpr uint32_t kBytesPerFrame = 4;
// A loop region this many times shorter than the wanted frames is queued as one buffer that
// repeats it, so a short loop never floods the voice's queue.
constexpr uint64_t kLapsPerBuffer = 4;

VoiceFormat FormatFor(uint32_t rate, bool is3D) {
  VoiceFormat f;
  f.formatTag = is3D ? kWaveFormatFloat : kWaveFormatPCM;
  f.channels = is3D ? 1 : 2;
  f.bitsPerSample = is3D ? 32 : 16;
  f.samplesPerSec = rate;
  f.avgBytesPerSec = rate * 4;
  f.blockAlign = 4;
  return f;
}

}  // namespace

SoundLoopRange LoopRegionFor(const SoundLoop& loop, uint64_t frames, uint32_t rate) {
  if (!loop.enabled) return {0, 0};
  int64_t begin = loop.beginSample;
  int64_t end = loop.endSample;
  // Seconds replace the sample positions only when both ends are given; one alone is ignored.
  if (loop.beginSeconds.hasValue() && loop.endSeconds.hasValue()) {
    auto toFrame = [rate](double seconds) {
      const double v = static_cast<double>(rate) * seconds;
      // Written as a negation so that NaN also becomes 0. The two limits keep the cast within
      // int64_t, where an out-of-range conversion would be undefined.
      if (!(v > -9.2e18)) return int64_t{0};
      return v >= 9.2e18 ? int64_t{INT64_MAX} : static_cast<int64_t>(v);
    };
    begin = toFrame(loop.beginSeconds.value());
    end = toFrame(loop.endSeconds.value());
  }
  const int64_t last = frames > 0 ? static_cast<int64_t>(frames) - 1 : 0;
  begin = std::clamp<int64_t>(begin, 0, last);
  end = std::clamp<int64_t>(end, 0, last);
  // The end is exclusive. With 1000 frames, 200..500 stays as it is, while 200..100 becomes
  // 200..1000. An empty clip gives 0..0.
  if (end <= begin) end = static_cast<int64_t>(frames);
  return {begin, end};
}

// ---- the stream, on the audio thread -------------------------------------------------------

void SoundStream::queue(const void* frames, uint64_t count, uint32_t flags, uint32_t loopCount) {
  VoiceBuffer b;
  b.flags = flags;
  b.audioBytes = static_cast<uint32_t>(count * kBytesPerFrame);
  b.audioData = frames;
  b.playLength = static_cast<uint32_t>(count);
  if (loopCount > 0) {
    b.loopLength = static_cast<uint32_t>(count);
    b.loopCount = loopCount;
  }
  voice->submit(b);
  // Counts frames as they will be heard, laps included: 100 frames with a loopCount of 3 add 400.
  // The difference from samplesPlayed is what the voice still holds.
  submitted += count * (static_cast<uint64_t>(loopCount) + 1);
  if (flags & kEndOfStream) eosQueued = true;
}

// Tops the voice's queue up towards a tenth of a second. The mutex is held for the whole pass, so
// the refill methods must not lock it again.
void SoundStream::onProcessingPassStart(uint32_t bytesRequired) {
  std::lock_guard<std::mutex> lock(mutex);
  if (ended || !voice) return;
  played = voice->state().samplesPlayed;
  const uint64_t sent = submitted;
  const uint64_t queued = sent > played ? sent - played : 0;
  // At 44100 Hz this is 4410 frames.
  const uint64_t target = source_.samplingRate() / 10;
  uint64_t want = bytesRequired / kBytesPerFrame;
  // The voice is not short of data in this pass, so topping up can wait while enough is queued:
  // more than 2205 of 4410 frames on XAudio28, more than 3969 on XAudio27.
  if (bytesRequired == 0) {
    if (backEnd_ == SoundBackEnd::XAudio28 && queued > target / 2) return;
    if (backEnd_ == SoundBackEnd::XAudio27 &&
        static_cast<double>(queued) > 0.9 * static_cast<double>(target)) {
      return;
    }
  }
  // With 1000 of 4410 frames queued, at least 3410 are wanted, even if the voice asked for fewer.
  if (queued < target) want = std::max(want, target - queued);
  want = std::min<uint64_t>(want, ring_.size());
  // Without the stretching library the stretcher gives nothing: play the clip as it is.
  if (stretching && stretcher.hasInstance()) {
    refillStretched(want, queued);
  } else if (loop) {
    refillPlainLooping(want);
  } else {
    refillPlain(want, queued);
  }
}

void SoundStream::refillPlain(uint64_t want, uint64_t queued) {
  const uint64_t total = source_.size();
  const uint64_t pos = std::min<uint64_t>(readPos, total);
  const uint64_t n = std::min(want, total - pos);
  if (n == 0) {
    // Positioned at the very end (a seek there): nothing more will come.
    if (queued == 0 && !eosQueued) endWithoutBuffer();
    return;
  }
  // Buffers point straight into the clip, which must stay unchanged while they are queued. The
  // piece that reaches the last frame carries the end flag: at 8000 of 10000 frames with 4410
  // wanted, 2000 are queued and flagged.
  queue(source_.data() + pos, n, pos + n == total ? kEndOfStream : 0);
  readPos = pos + n;
}

void SoundStream::refillPlainLooping(uint64_t want) {
  const auto begin = static_cast<uint64_t>(loopBegin);
  const auto end = static_cast<uint64_t>(loopEnd);
  // An empty region would never reduce `want`, and the loop below would not finish.
  if (end <= begin || end > source_.size()) return;
  const uint64_t lap = end - begin;
  uint64_t pos = readPos;
  while (want > 0) {
    if (pos >= end) pos = begin;
    // A repeating buffer covers the whole region, so it can only begin at the region's start. For
    // a lap of 1000 and 4410 wanted, one buffer plays 4 laps (loopCount 3) and the other 410
    // frames follow as a plain piece.
    if (pos == begin && want >= kLapsPerBuffer * lap) {
      // loopCount counts the repeats after the first pass, hence one more lap than kMaxLoopCount.
      const uint64_t laps = std::min<uint64_t>(want / lap, kMaxLoopCount + 1);
      queue(source_.data() + begin, lap, 0, static_cast<uint32_t>(laps - 1));
      want -= laps * lap;
      continue;
    }
    const uint64_t c = std::min(want, end - pos);
    queue(source_.data() + pos, c, 0);
    want -= c;
    pos += c;
    if (pos >= end) pos = begin;
  }
  readPos = pos;
}

void SoundStream::refillStretched(uint64_t want, uint64_t queued) {
  const uint64_t total = source_.size();
  // A loop whose region does not fit the clip is played as a plain clip, once to its end.
  const bool looping = loop && loopEnd > loopBegin && static_cast<uint64_t>(loopEnd) <= total;
  const auto begin = static_cast<uint64_t>(loopBegin);
  const auto end = static_cast<uint64_t>(loopEnd);
  // The feed stops after this many input frames a pass, however little comes out.
  const uint64_t feedLimit = 12 * want + 16384;
  uint64_t fed = 0;
  uint64_t available = stretcher.numSamples();
  // A flushed stretcher takes no more input; this pass only drains what it still holds.
  bool last = !looping && stretcher.isFlushed();
  uint64_t pos = readPos;
  while (!last && available < want && fed < feedLimit) {
    if (looping) {
      if (pos >= end) pos = begin;
      const uint64_t k = std::min(want, end - pos);
      stretcher.putSamples(source_.data() + pos, k, false);
      pos += k;
      fed += k;
      if (pos >= end) pos = begin;
    } else {
      pos = std::min(pos, total);
      const uint64_t k = std::min(want, total - pos);
      if (k == 0) break;
      // The piece that reaches the clip's end also flushes the stretcher, which may happen once
      // per instance.
      last = pos + k == total;
      stretcher.putSamples(source_.data() + pos, k, last);
      pos += k;
      fed += k;
    }
    available = stretcher.numSamples();
  }
  readPos = pos;
  // Never overwrite ring frames that queued buffers still point to.
  const uint64_t ringSize = ring_.size();
  uint64_t space = ringSize > queued ? ringSize - queued : 0;
  uint64_t ring = ringPos;
  while (available > 0 && space > 0) {
    // A buffer must be contiguous, so it stops at the ring's end. At position 44000 of 44100, 410
    // frames go out as 100 and then 310 from the ring's start.
    const uint64_t m = std::min({available, space, ringSize - ring});
    const uint64_t got = stretcher.receiveSamples(ring_.data() + ring, m);
    if (got == 0) break;
    available -= got;
    space -= got;
    // Only the last frames out of a flushed stretcher carry the end flag. If the ring has no space
    // left first, the next pass finds the stretcher flushed and carries on draining.
    const bool eos = last && available == 0;
    queue(ring_.data() + ring, got, eos ? kEndOfStream : 0);
    ring = (ring + got) % ringSize;
  }
  ringPos = ring;
  // The flush left no frames to carry the end flag and the voice holds nothing, so no end callback
  // would come.
  if (last && available == 0 && !eosQueued && queued == 0) endWithoutBuffer();
}

// The caller holds the mutex. Besides rewinding, this raises `ended`, which stops further refills
// until startVoice() clears it and which playTail() turns into the Ended phase.
void SoundStream::resetAfterEnd() {
  started = false;
  paused = false;
  ended = true;
  readPos = 0;
  ringPos = 0;
  submitted = 0;
  played = 0;
  eosQueued = false;
  const uint32_t rate = source_.samplingRate();
  stretcher.reset(rate);
  // The fresh instance starts at tempo 1 and pitch 0: the sound keeps its own.
  stretcher.setParameters(tempo, pitch, rate);
}

void SoundStream::endWithoutBuffer() {
  resetAfterEnd();
}

void SoundStream::onStreamEnd() {
  std::lock_guard<std::mutex> lock(mutex);
  resetAfterEnd();
}

void SoundStream::onVoiceError() {
  Logger::WriteOnce(LogLevel::Error, 0, u"OnVoiceError");
}

// ---- the sound, under the component's mutex ------------------------------------------------

SoundData::SoundData(IVoiceFactory& factory, Wave&& clip, const SoundLoop& loop, double maxSpeed,
                     bool is3D, SoundBackEnd backEnd, SoundClock clock)
    : factory_(factory),
      clip_(std::move(clip)),
      stream_(clip_, ring_, backEnd),
      clock_(clock),
      is3D_(is3D) {
  // An empty clip never gets a voice; the methods below test for that before using it.
  if (clip_.empty()) return;
  if (is3D) clip_.convertToMonoFloat();
  const uint32_t rate = clip_.samplingRate();
  format_ = FormatFor(rate, is3D);
  const SoundLoopRange region = LoopRegionFor(loop, clip_.size(), rate);
  {
    std::lock_guard<std::mutex> lock(stream_.mutex);
    stream_.loop = loop.enabled;
    stream_.loopBegin = region.begin;
    stream_.loopEnd = region.end;
    stream_.stretcher = WaveStretcher(rate);
    stream_.stretcher.setParameters(1.0, 0.0, rate);
  }
  // Keeps the maximum at or above the minimum, as the clamp in setSpeed() requires: 0 becomes
  // 1/1024 and 5000 becomes 1024.
  stream_.speedRange = {1.0 / 1024.0, std::clamp(maxSpeed, 1.0 / 1024.0, 1024.0)};
  // NaN passes through the clamp unchanged and is replaced here, before the voice is made with it.
  if (std::isnan(maxSpeed)) stream_.speedRange.max = 1.0;
  voice_ = factory_.createSourceVoice(format_, voiceFlags(),
                                      static_cast<float>(stream_.speedRange.max), &stream_);
  if (!voice_) {
    Logger::Write(LogLevel::Fail, u"Sound: CreateSourceVoice failed");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(stream_.mutex);
    stream_.voice = voice_.get();
  }
  // One second of frames. Queued buffers point into the ring, so it must not be resized once the
  // voice plays.
  ring_.resize(rate);
  voiceMade_ = true;
}

SoundData::~SoundData() {
  if (voice_) {
    voice_->stop();
    voice_->flush();
    detachVoice();
    voice_.reset();
  }
  oneShots.clear();
}

void SoundData::detachVoice() {
  // The callback reads the pointer under the stream's mutex and returns once it is null.
  std::lock_guard<std::mutex> lock(stream_.mutex);
  // The lock must be released before the voice is destroyed. Destruction waits for a running
  // callback, which may itself be waiting for this mutex.
  stream_.voice = nullptr;
}

uint32_t SoundData::elapsed() const {
  if (!watchStarted_) return 0;
  if (watchPaused_) return watchAccumulated_;
  return static_cast<uint32_t>(clock_() - watchStart_ + watchAccumulated_);
}

void SoundData::restartWatch() {
  watchAccumulated_ = 0;
  watchStart_ = clock_();
  watchStarted_ = true;
  watchPaused_ = false;
}

void SoundData::resetWatch() {
  watchAccumulated_ = 0;
  watchStarted_ = false;
  watchPaused_ = true;
}

void SoundData::request(SoundState base, double fadeSeconds) {
  const double ms = fadeSeconds * 1000.0;
  // Negative and NaN durations become 0, a change without a fade.
  const double duration = ms > 0.0 ? ms : 0.0;
  // Relies on each fading state being numbered one above its base: Playing with 0.5 seconds
  // becomes FadingIn over 500 ms.
  const auto target = static_cast<SoundState>(static_cast<int32_t>(base) + (ms > 0.0 ? 1 : 0));
  // Only a settled sound ignores a repeated play; one in the Ended phase passes and starts again.
  if (base == SoundState::Playing &&
      (state_ == SoundState::Playing || state_ == SoundState::FadingIn) &&
      phase_ == SoundPhase::Settled) {
    return;
  }
  if (base == SoundState::Paused &&
      (state_ == SoundState::Paused || state_ == SoundState::FadingToPause)) {
    return;
  }
  state_ = target;
  fadeMs_ = duration;
  phase_ = SoundPhase::Entering;
  resetWatch();
  // Takes the first step at once, so the change does not wait for the next update.
  step();
}

void SoundData::applyGain() {
  // Squared for the voice: halfway through a fade-in the gain of 0.5 gives a volume of 0.25.
  const double volume = gain_ * gain_;
  if (volume == lastVolume_ || !voice_) return;
  voice_->setVolume(static_cast<float>(volume));
  lastVolume_ = volume;
}

bool SoundData::step() {
  auto fadeFraction = [this] {
    if (fadeMs_ <= 0.0) return 1.0;
    return std::min(static_cast<double>(elapsed()) / fadeMs_, 1.0);
  };
  switch (state_) {
    case SoundState::Playing:
      if (watchStarted_) resetWatch();
      gain_ = 1.0;
      playTail();
      break;
    case SoundState::FadingIn:
      // The fade is timed from the first step in this state, since request() has reset the watch.
      if (!watchStarted_) restartWatch();
      gain_ = fadeFraction();
      playTail();
      break;
    case SoundState::Paused:
      if (watchStarted_) resetWatch();
      gain_ = 0.0;
      if (phase_ == SoundPhase::Entering) {
        phase_ = SoundPhase::Settled;
        if (stream_.started && voice_) {
          voice_->stop();
          stream_.paused = true;
        }
      }
      break;
    case SoundState::FadingToPause:
    case SoundState::FadingToStop: {
      if (!watchStarted_) restartWatch();
      // Never rises above the present gain. A sound at 0.4 given a 1000 ms fade out holds 0.4
      // until 600 ms, then falls with the line.
      gain_ = std::min(gain_, 1.0 - fadeFraction());
      const bool toStop = state_ == SoundState::FadingToStop;
      if (phase_ == SoundPhase::Entering) {
        // If play is requested before this fade ends, the voice has not been recreated, so
        // playTail() must rewind to the start. A completed fade rewinds in recreateVoice() and
        // clears the mark.
        if (toStop) rewindPending_ = true;
        phase_ = SoundPhase::Fading;
      } else if (phase_ == SoundPhase::Fading && static_cast<double>(elapsed()) >= fadeMs_) {
        phase_ = SoundPhase::Settled;
        if (toStop) {
          recreateVoice();
          rewindPending_ = false;
        } else if (stream_.started && voice_) {
          voice_->stop();
          stream_.paused = true;
        }
      }
      break;
    }
    case SoundState::Stopped:
      if (watchStarted_) resetWatch();
      gain_ = 0.0;
      if (phase_ == SoundPhase::Entering) {
        phase_ = SoundPhase::Settled;
        // A stop replaces the voice, which drops its queued buffers and puts the stream back at
        // frame 0.
        recreateVoice();
      }
      break;
  }
  applyGain();
  return true;
}

// True when a further step would change nothing.
bool SoundData::atRest() const {
  switch (state_) {
    case SoundState::Playing:
      return phase_ == SoundPhase::Ended && !watchStarted_;
    case SoundState::FadingIn:
      // A clip shorter than its fade ends first; the gain must still reach 1 before the sound is
      // at rest.
      return phase_ == SoundPhase::Ended && gain_ >= 1.0;
    case SoundState::Paused:
    case SoundState::Stopped:
      return phase_ == SoundPhase::Settled && !watchStarted_;
    case SoundState::FadingToPause:
    case SoundState::FadingToStop:
      return phase_ == SoundPhase::Settled;
  }
  return false;
}

void SoundData::playTail() {
  if (phase_ == SoundPhase::Entering) {
    if (rewindPending_) {
      rewindPending_ = false;
      seek(0);
    }
    phase_ = SoundPhase::Settled;
    startVoice();
  } else if (phase_ == SoundPhase::Settled && stream_.ended) {
    phase_ = SoundPhase::Ended;
  }
}

void SoundData::startVoice() {
  if (!voice_) return;
  // A running voice is left alone. One that played out passes, because resetAfterEnd() cleared
  // `started`.
  if (stream_.started && !stream_.paused) return;
  stream_.started = true;
  stream_.paused = false;
  // Must be cleared before the voice starts: while it is set, the audio callback returns at once
  // and nothing is queued.
  stream_.ended = false;
  if (!voice_->start()) {
    Logger::Write(LogLevel::Fail, u"Sound: Start failed");
    stream_.started = false;
  }
}

void SoundData::recreateVoice() {
  // A voice that is not started is kept, along with its volume, speed, tempo and pitch.
  if (!stream_.started || !voice_) return;
  voice_->stop();
  voice_->flush();
  detachVoice();
  voice_.reset();  // waits for a callback that is running
  voice_ = factory_.createSourceVoice(format_, voiceFlags(),
                                      static_cast<float>(stream_.speedRange.max), &stream_);
  if (!voice_) {
    Logger::Write(LogLevel::Fail, u"Sound: CreateSourceVoice failed");
    stream_.started = false;
    stream_.paused = false;
    return;
  }
  // A new source voice plays at volume 1. Recording that makes applyGain() send any other gain
  // instead of taking it as already set.
  lastVolume_ = 1.0;
  stream_.started = false;
  stream_.paused = false;
  stream_.ended = false;
  {
    std::lock_guard<std::mutex> lock(stream_.mutex);
    stream_.readPos = 0;
    stream_.ringPos = 0;
    stream_.submitted = 0;
    stream_.played = 0;
    stream_.eosQueued = false;
    stream_.stretcher.reset(clip_.samplingRate());
    // Tempo, pitch and stretching do not survive the new voice; a caller who wants them must set
    // them again.
    stream_.tempo = 1.0;
    stream_.pitch = 0.0;
    stream_.stretching = false;
  }
  // These match the new voice's own defaults. With the old values kept, setVolume() and setSpeed()
  // would take a repeated value as already applied and skip it.
  stream_.volume = SoundVolume{1.0, 1.0};
  stream_.speed = 1.0;
  std::lock_guard<std::mutex> lock(stream_.mutex);
  // Set last, since the callback returns while the pointer is null and so cannot see the stream
  // half reset.
  stream_.voice = voice_.get();
}

void SoundData::changeLoop(bool loop, int64_t begin, int64_t end) {
  const auto frames = static_cast<int64_t>(clip_.size());
  const int64_t last = frames > 0 ? frames - 1 : 0;
  const int64_t b = std::clamp<int64_t>(begin, 0, last);
  int64_t e = end < b ? b : std::min(end, frames);
  // An end at or before the beginning means the clip's end: with 1000 frames, 300..100 becomes
  // 300..1000.
  if (e == b) e = frames;
  {
    std::lock_guard<std::mutex> lock(stream_.mutex);
    stream_.loop = loop;
    stream_.loopBegin = b;
    stream_.loopEnd = e;
  }
  // Drops buffers queued for the old region, so a started sound goes back to frame 0 with default
  // settings.
  recreateVoice();
}

void SoundData::seek(int64_t frame) {
  std::lock_guard<std::mutex> lock(stream_.mutex);
  // A position past the region lands on its last frame: 700 in a loop of 200..500 becomes 499. One
  // before the region is kept and plays as a lead-in.
  if (stream_.loop && frame >= stream_.loopEnd) frame = stream_.loopEnd - 1;
  frame = std::max<int64_t>(std::min<int64_t>(frame, static_cast<int64_t>(clip_.size())), 0);
  // Only the read position moves; frames already queued play first.
  stream_.readPos = static_cast<uint64_t>(frame);
}

void SoundData::setTempo(double tempo) {
  // The stretcher takes 16-bit stereo, while a 3D sound's clip is mono float.
  if (is3D_) return;
  tempo = std::clamp(tempo, 0.1, 10.0);
  std::lock_guard<std::mutex> lock(stream_.mutex);
  // setParameters() sets tempo and pitch together, so the stored pitch is passed along to keep it.
  stream_.stretcher.setParameters(tempo, stream_.pitch, clip_.samplingRate());
  stream_.tempo = tempo;
  // Stays set even at tempo 1 and pitch 0, until recreateVoice() clears it.
  stream_.stretching = true;
}

void SoundData::setPitch(double semitones) {
  if (is3D_) return;
  std::lock_guard<std::mutex> lock(stream_.mutex);
  stream_.stretcher.setParameters(stream_.tempo, semitones, clip_.samplingRate());
  stream_.pitch = semitones;
  stream_.stretching = true;
}

void SoundData::setVolume(const SoundVolume& pair) {
  const SoundVolume clamped{std::clamp(pair.left, 0.0, 1.0), std::clamp(pair.right, 0.0, 1.0)};
  if (clamped.left == stream_.volume.left && clamped.right == stream_.volume.right) return;
  stream_.volume = clamped;
  if (voice_) SetPairVolume(*voice_, clamped);
}

void SoundData::setSpeed(double ratio) {
  if (std::isnan(ratio)) return;
  // The upper limit is also the maximum ratio the voice was created with.
  ratio = std::clamp(ratio, stream_.speedRange.min, stream_.speedRange.max);
  if (ratio == stream_.speed) return;
  if (voice_) voice_->setFrequencyRatio(static_cast<float>(ratio));
  stream_.speed = ratio;
}

SoundLoopRange SoundData::loopRange() {
  std::lock_guard<std::mutex> lock(stream_.mutex);
  return {stream_.loopBegin, stream_.loopEnd};
}

bool SoundData::isLoop() {
  std::lock_guard<std::mutex> lock(stream_.mutex);
  return stream_.loop;
}

double SoundData::tempo() {
  std::lock_guard<std::mutex> lock(stream_.mutex);
  return stream_.tempo;
}

double SoundData::pitch() {
  std::lock_guard<std::mutex> lock(stream_.mutex);
  return stream_.pitch;
}

}  // namespace qil
