// A sound's voice, its fade state machine and the stream refill on the audio thread.
#include "audio/SoundData.hpp"

#include <algorithm>
#include <cmath>

#include "base/Logger.hpp"

namespace qil {

namespace {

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
  if (loop.beginSeconds.hasValue() && loop.endSeconds.hasValue()) {
    auto toFrame = [rate](double seconds) {
      const double v = static_cast<double>(rate) * seconds;
      if (!(v > -9.2e18)) return int64_t{0};
      return v >= 9.2e18 ? int64_t{INT64_MAX} : static_cast<int64_t>(v);
    };
    begin = toFrame(loop.beginSeconds.value());
    end = toFrame(loop.endSeconds.value());
  }
  const int64_t last = frames > 0 ? static_cast<int64_t>(frames) - 1 : 0;
  begin = std::clamp<int64_t>(begin, 0, last);
  end = std::clamp<int64_t>(end, 0, last);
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
  submitted += count * (static_cast<uint64_t>(loopCount) + 1);
  if (flags & kEndOfStream) eosQueued = true;
}

void SoundStream::onProcessingPassStart(uint32_t bytesRequired) {
  std::lock_guard<std::mutex> lock(mutex);
  if (ended || !voice) return;
  played = voice->state().samplesPlayed;
  const uint64_t sent = submitted;
  const uint64_t queued = sent > played ? sent - played : 0;
  const uint64_t target = m_source.samplingRate() / 10;
  uint64_t want = bytesRequired / kBytesPerFrame;
  if (bytesRequired == 0) {
    if (m_backEnd == SoundBackEnd::XAudio28 && queued > target / 2) return;
    if (m_backEnd == SoundBackEnd::XAudio27 &&
        static_cast<double>(queued) > 0.9 * static_cast<double>(target)) {
      return;
    }
  }
  if (queued < target) want = std::max(want, target - queued);
  want = std::min<uint64_t>(want, m_ring.size());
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
  const uint64_t total = m_source.size();
  const uint64_t pos = std::min<uint64_t>(readPos, total);
  const uint64_t n = std::min(want, total - pos);
  if (n == 0) {
    // Positioned at the very end (a seek there): nothing more will come.
    if (queued == 0 && !eosQueued) endWithoutBuffer();
    return;
  }
  queue(m_source.data() + pos, n, pos + n == total ? kEndOfStream : 0);
  readPos = pos + n;
}

void SoundStream::refillPlainLooping(uint64_t want) {
  const auto begin = static_cast<uint64_t>(loopBegin);
  const auto end = static_cast<uint64_t>(loopEnd);
  if (end <= begin || end > m_source.size()) return;
  const uint64_t lap = end - begin;
  uint64_t pos = readPos;
  while (want > 0) {
    if (pos >= end) pos = begin;
    if (pos == begin && want >= kLapsPerBuffer * lap) {
      const uint64_t laps = std::min<uint64_t>(want / lap, kMaxLoopCount + 1);
      queue(m_source.data() + begin, lap, 0, static_cast<uint32_t>(laps - 1));
      want -= laps * lap;
      continue;
    }
    const uint64_t c = std::min(want, end - pos);
    queue(m_source.data() + pos, c, 0);
    want -= c;
    pos += c;
    if (pos >= end) pos = begin;
  }
  readPos = pos;
}

void SoundStream::refillStretched(uint64_t want, uint64_t queued) {
  const uint64_t total = m_source.size();
  const bool looping = loop && loopEnd > loopBegin && static_cast<uint64_t>(loopEnd) <= total;
  const auto begin = static_cast<uint64_t>(loopBegin);
  const auto end = static_cast<uint64_t>(loopEnd);
  // The feed stops after this many input frames a pass, however little comes out.
  const uint64_t feedLimit = 12 * want + 16384;
  uint64_t fed = 0;
  uint64_t available = stretcher.numSamples();
  bool last = !looping && stretcher.isFlushed();
  uint64_t pos = readPos;
  while (!last && available < want && fed < feedLimit) {
    if (looping) {
      if (pos >= end) pos = begin;
      const uint64_t k = std::min(want, end - pos);
      stretcher.putSamples(m_source.data() + pos, k, false);
      pos += k;
      fed += k;
      if (pos >= end) pos = begin;
    } else {
      pos = std::min(pos, total);
      const uint64_t k = std::min(want, total - pos);
      if (k == 0) break;
      last = pos + k == total;
      stretcher.putSamples(m_source.data() + pos, k, last);
      pos += k;
      fed += k;
    }
    available = stretcher.numSamples();
  }
  readPos = pos;
  // Never overwrite ring frames that queued buffers still point to.
  const uint64_t ringSize = m_ring.size();
  uint64_t space = ringSize > queued ? ringSize - queued : 0;
  uint64_t ring = ringPos;
  while (available > 0 && space > 0) {
    const uint64_t m = std::min({available, space, ringSize - ring});
    const uint64_t got = stretcher.receiveSamples(m_ring.data() + ring, m);
    if (got == 0) break;
    available -= got;
    space -= got;
    const bool eos = last && available == 0;
    queue(m_ring.data() + ring, got, eos ? kEndOfStream : 0);
    ring = (ring + got) % ringSize;
  }
  ringPos = ring;
  if (last && available == 0 && !eosQueued && queued == 0) endWithoutBuffer();
}

void SoundStream::resetAfterEnd() {
  started = false;
  paused = false;
  ended = true;
  readPos = 0;
  ringPos = 0;
  submitted = 0;
  played = 0;
  eosQueued = false;
  const uint32_t rate = m_source.samplingRate();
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
    : m_factory(factory),
      m_clip(std::move(clip)),
      m_stream(m_clip, m_ring, backEnd),
      m_clock(clock),
      m_is3D(is3D) {
  if (m_clip.empty()) return;
  if (is3D) m_clip.convertToMonoFloat();
  const uint32_t rate = m_clip.samplingRate();
  m_format = FormatFor(rate, is3D);
  const SoundLoopRange region = LoopRegionFor(loop, m_clip.size(), rate);
  {
    std::lock_guard<std::mutex> lock(m_stream.mutex);
    m_stream.loop = loop.enabled;
    m_stream.loopBegin = region.begin;
    m_stream.loopEnd = region.end;
    m_stream.stretcher = WaveStretcher(rate);
    m_stream.stretcher.setParameters(1.0, 0.0, rate);
  }
  m_stream.speedRange = {1.0 / 1024.0, std::clamp(maxSpeed, 1.0 / 1024.0, 1024.0)};
  if (std::isnan(maxSpeed)) m_stream.speedRange.max = 1.0;
  m_voice = m_factory.createSourceVoice(m_format, voiceFlags(),
                                        static_cast<float>(m_stream.speedRange.max), &m_stream);
  if (!m_voice) {
    Logger::Write(LogLevel::Fail, u"Sound: CreateSourceVoice failed");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_stream.mutex);
    m_stream.voice = m_voice.get();
  }
  m_ring.resize(rate);
  m_voiceMade = true;
}

SoundData::~SoundData() {
  if (m_voice) {
    m_voice->stop();
    m_voice->flush();
    detachVoice();
    m_voice.reset();
  }
  oneShots.clear();
}

void SoundData::detachVoice() {
  // The callback reads the pointer under the stream's mutex and returns once it is null.
  std::lock_guard<std::mutex> lock(m_stream.mutex);
  m_stream.voice = nullptr;
}

uint32_t SoundData::elapsed() const {
  if (!m_watchStarted) return 0;
  if (m_watchPaused) return m_watchAccumulated;
  return static_cast<uint32_t>(m_clock() - m_watchStart + m_watchAccumulated);
}

void SoundData::restartWatch() {
  m_watchAccumulated = 0;
  m_watchStart = m_clock();
  m_watchStarted = true;
  m_watchPaused = false;
}

void SoundData::resetWatch() {
  m_watchAccumulated = 0;
  m_watchStarted = false;
  m_watchPaused = true;
}

void SoundData::request(SoundState base, double fadeSeconds) {
  const double ms = fadeSeconds * 1000.0;
  const double duration = ms > 0.0 ? ms : 0.0;
  const auto target = static_cast<SoundState>(static_cast<int32_t>(base) + (ms > 0.0 ? 1 : 0));
  if (base == SoundState::Playing &&
      (m_state == SoundState::Playing || m_state == SoundState::FadingIn) &&
      m_phase == SoundPhase::Settled) {
    return;
  }
  if (base == SoundState::Paused &&
      (m_state == SoundState::Paused || m_state == SoundState::FadingToPause)) {
    return;
  }
  m_state = target;
  m_fadeMs = duration;
  m_phase = SoundPhase::Entering;
  resetWatch();
  step();
}

void SoundData::applyGain() {
  const double volume = m_gain * m_gain;
  if (volume == m_lastVolume || !m_voice) return;
  m_voice->setVolume(static_cast<float>(volume));
  m_lastVolume = volume;
}

bool SoundData::step() {
  auto fadeFraction = [this] {
    if (m_fadeMs <= 0.0) return 1.0;
    return std::min(static_cast<double>(elapsed()) / m_fadeMs, 1.0);
  };
  switch (m_state) {
    case SoundState::Playing:
      if (m_watchStarted) resetWatch();
      m_gain = 1.0;
      playTail();
      break;
    case SoundState::FadingIn:
      if (!m_watchStarted) restartWatch();
      m_gain = fadeFraction();
      playTail();
      break;
    case SoundState::Paused:
      if (m_watchStarted) resetWatch();
      m_gain = 0.0;
      if (m_phase == SoundPhase::Entering) {
        m_phase = SoundPhase::Settled;
        if (m_stream.started && m_voice) {
          m_voice->stop();
          m_stream.paused = true;
        }
      }
      break;
    case SoundState::FadingToPause:
    case SoundState::FadingToStop: {
      if (!m_watchStarted) restartWatch();
      m_gain = std::min(m_gain, 1.0 - fadeFraction());
      const bool toStop = m_state == SoundState::FadingToStop;
      if (m_phase == SoundPhase::Entering) {
        if (toStop) m_rewindPending = true;
        m_phase = SoundPhase::Fading;
      } else if (m_phase == SoundPhase::Fading && static_cast<double>(elapsed()) >= m_fadeMs) {
        m_phase = SoundPhase::Settled;
        if (toStop) {
          recreateVoice();
          m_rewindPending = false;
        } else if (m_stream.started && m_voice) {
          m_voice->stop();
          m_stream.paused = true;
        }
      }
      break;
    }
    case SoundState::Stopped:
      if (m_watchStarted) resetWatch();
      m_gain = 0.0;
      if (m_phase == SoundPhase::Entering) {
        m_phase = SoundPhase::Settled;
        recreateVoice();
      }
      break;
  }
  applyGain();
  return true;
}

bool SoundData::atRest() const {
  switch (m_state) {
    case SoundState::Playing:
      return m_phase == SoundPhase::Ended && !m_watchStarted;
    case SoundState::FadingIn:
      return m_phase == SoundPhase::Ended && m_gain >= 1.0;
    case SoundState::Paused:
    case SoundState::Stopped:
      return m_phase == SoundPhase::Settled && !m_watchStarted;
    case SoundState::FadingToPause:
    case SoundState::FadingToStop:
      return m_phase == SoundPhase::Settled;
  }
  return false;
}

void SoundData::playTail() {
  if (m_phase == SoundPhase::Entering) {
    if (m_rewindPending) {
      m_rewindPending = false;
      seek(0);
    }
    m_phase = SoundPhase::Settled;
    startVoice();
  } else if (m_phase == SoundPhase::Settled && m_stream.ended) {
    m_phase = SoundPhase::Ended;
  }
}

void SoundData::startVoice() {
  if (!m_voice) return;
  if (m_stream.started && !m_stream.paused) return;
  m_stream.started = true;
  m_stream.paused = false;
  m_stream.ended = false;
  if (!m_voice->start()) {
    Logger::Write(LogLevel::Fail, u"Sound: Start failed");
    m_stream.started = false;
  }
}

void SoundData::recreateVoice() {
  if (!m_stream.started || !m_voice) return;
  m_voice->stop();
  m_voice->flush();
  detachVoice();
  m_voice.reset();  // waits for a callback that is running
  m_voice = m_factory.createSourceVoice(m_format, voiceFlags(),
                                        static_cast<float>(m_stream.speedRange.max), &m_stream);
  if (!m_voice) {
    Logger::Write(LogLevel::Fail, u"Sound: CreateSourceVoice failed");
    m_stream.started = false;
    m_stream.paused = false;
    return;
  }
  m_lastVolume = 1.0;
  m_stream.started = false;
  m_stream.paused = false;
  m_stream.ended = false;
  {
    std::lock_guard<std::mutex> lock(m_stream.mutex);
    m_stream.readPos = 0;
    m_stream.ringPos = 0;
    m_stream.submitted = 0;
    m_stream.played = 0;
    m_stream.eosQueued = false;
    m_stream.stretcher.reset(m_clip.samplingRate());
    m_stream.tempo = 1.0;
    m_stream.pitch = 0.0;
    m_stream.stretching = false;
  }
  m_stream.volume = SoundVolume{1.0, 1.0};
  m_stream.speed = 1.0;
  std::lock_guard<std::mutex> lock(m_stream.mutex);
  m_stream.voice = m_voice.get();
}

void SoundData::changeLoop(bool loop, int64_t begin, int64_t end) {
  const auto frames = static_cast<int64_t>(m_clip.size());
  const int64_t last = frames > 0 ? frames - 1 : 0;
  const int64_t b = std::clamp<int64_t>(begin, 0, last);
  int64_t e = end < b ? b : std::min(end, frames);
  if (e == b) e = frames;
  {
    std::lock_guard<std::mutex> lock(m_stream.mutex);
    m_stream.loop = loop;
    m_stream.loopBegin = b;
    m_stream.loopEnd = e;
  }
  recreateVoice();
}

void SoundData::seek(int64_t frame) {
  std::lock_guard<std::mutex> lock(m_stream.mutex);
  if (m_stream.loop && frame >= m_stream.loopEnd) frame = m_stream.loopEnd - 1;
  frame = std::max<int64_t>(std::min<int64_t>(frame, static_cast<int64_t>(m_clip.size())), 0);
  m_stream.readPos = static_cast<uint64_t>(frame);
}

void SoundData::setTempo(double tempo) {
  if (m_is3D) return;
  tempo = std::clamp(tempo, 0.1, 10.0);
  std::lock_guard<std::mutex> lock(m_stream.mutex);
  m_stream.stretcher.setParameters(tempo, m_stream.pitch, m_clip.samplingRate());
  m_stream.tempo = tempo;
  m_stream.stretching = true;
}

void SoundData::setPitch(double semitones) {
  if (m_is3D) return;
  std::lock_guard<std::mutex> lock(m_stream.mutex);
  m_stream.stretcher.setParameters(m_stream.tempo, semitones, m_clip.samplingRate());
  m_stream.pitch = semitones;
  m_stream.stretching = true;
}

void SoundData::setVolume(const SoundVolume& pair) {
  const SoundVolume clamped{std::clamp(pair.left, 0.0, 1.0), std::clamp(pair.right, 0.0, 1.0)};
  if (clamped.left == m_stream.volume.left && clamped.right == m_stream.volume.right) return;
  m_stream.volume = clamped;
  if (m_voice) SetPairVolume(*m_voice, clamped);
}

void SoundData::setSpeed(double ratio) {
  if (std::isnan(ratio)) return;
  ratio = std::clamp(ratio, m_stream.speedRange.min, m_stream.speedRange.max);
  if (ratio == m_stream.speed) return;
  if (m_voice) m_voice->setFrequencyRatio(static_cast<float>(ratio));
  m_stream.speed = ratio;
}

SoundLoopRange SoundData::loopRange() {
  std::lock_guard<std::mutex> lock(m_stream.mutex);
  return {m_stream.loopBegin, m_stream.loopEnd};
}

bool SoundData::isLoop() {
  std::lock_guard<std::mutex> lock(m_stream.mutex);
  return m_stream.loop;
}

double SoundData::tempo() {
  std::lock_guard<std::mutex> lock(m_stream.mutex);
  return m_stream.tempo;
}

double SoundData::pitch() {
  std::lock_guard<std::mutex> lock(m_stream.mutex);
  return m_stream.pitch;
}

}  // namespace qil
