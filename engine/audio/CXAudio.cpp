// The sound component's shared operations: the sound table, requests, setters, one-shots and
// 3D, the update thread and shut-down.
#include "audio/CXAudio.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>

#include "base/Logger.hpp"
#include "text/Time.hpp"

namespace qil {

namespace {

constexpr size_t kMaxOneShots = 20;

void Prune(SoundData& data) {
  auto& list = data.oneShots;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [](OneShotVoice& r) {
                              if (!r.finished()) return false;
                              r.destroy();
                              return true;
                            }),
             list.end());
}

VoiceBuffer WholeClip(const Wave& clip) {
  VoiceBuffer b;
  b.flags = kEndOfStream;
  const uint64_t bytes = clip.size() * sizeof(WaveSample);
  // A clip too large for one buffer is refused by the voice layer.
  b.audioBytes = bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
  b.audioData = clip.data();
  return b;
}

}  // namespace

CXAudioBase::CXAudioBase(SoundBackEnd backEnd) : m_backEnd(backEnd) {}

CXAudioBase::~CXAudioBase() {
  m_running.exchange(false);
  {
    // Taken once, so a thread about to wait sees the flag or gets the notification.
    std::lock_guard<std::mutex> lock(m_mutex);
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sounds = HandleManager<SoundData>(u"Sound");
  }
  if (m_master) FAudioVoice_DestroyVoice(m_master);
  if (m_engine) FAudio_Release(m_engine);
}

bool CXAudioBase::finishInit(const char16_t* nullSoundFailure,
                             const std::vector<uint32_t>& outputsBefore) {
  m_factory = std::make_unique<FAudioVoiceFactory>(m_engine, m_master, m_masterChannels);
  Wave tone(
      0.5, [](double t) { return 0.5 * std::sin(t * 440.0 * std::numbers::pi * 2.0); }, 44100);
  auto data = makeSound(std::move(tone), SoundLoop{}, 1.0, false);
  if (!data) {
    Logger::Write(LogLevel::Fail, nullSoundFailure);
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sounds.setNull(std::move(data));
  }
  // The output the mastering voice opened: the one id that was not open before it.
  std::vector<uint32_t> added;
  for (const uint32_t id : os::OpenAudioOutputs()) {
    if (std::find(outputsBefore.begin(), outputsBefore.end(), id) == outputsBefore.end()) {
      added.push_back(id);
    }
  }
  if (added.size() == 1) m_outputHold = std::make_unique<os::AudioOutputHold>(added.front());
  m_thread = std::thread([this] { runUpdates(); });
  return true;
}

void CXAudioBase::runUpdates() {
  using Clock = std::chrono::steady_clock;
  const auto wanted = [this] { return m_stepsWanted || !m_running.load(); };
  const auto holdOutput = [this](bool on) {
    if (!m_outputHold || m_outputHold->held() == on) return;
    if (on) {
      m_outputHold->hold();
    } else {
      m_outputHold->release();
    }
    m_outputHeld = on;
  };
  while (updateVoices()) {
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      // A held output mixes nothing: it is let go before anything can sound, and the voice
      // started meanwhile is mixed from its first sample on.
      if (sounding()) holdOutput(false);
      if (!wanted()) {
        // While every sound is at rest a step changes nothing: the thread waits for a
        // request or a new sound instead of waking every 20 ms. Once nothing has sounded for
        // a while (one-shots play on without steps), the output is held too.
        Clock::time_point quietSince = Clock::now();
        while (m_outputHold && !m_outputHold->held() && !wanted()) {
          if (sounding()) {
            quietSince = Clock::now();
          } else if (Clock::now() - quietSince >= std::chrono::milliseconds(kOutputRestMs)) {
            holdOutput(true);
            break;
          }
          m_wake.wait_for(lock, std::chrono::milliseconds(100), wanted);
        }
        m_wake.wait(lock, wanted);
        if (sounding()) holdOutput(false);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  holdOutput(false);
}

bool CXAudioBase::sounding() {
  for (const auto& [id, data] : m_sounds) {
    if (data->isPlaying()) return true;
    for (OneShotVoice& shot : data->oneShots) {
      if (!shot.finished()) return true;
    }
  }
  return false;
}

bool CXAudioBase::outputHeld() {
  return m_outputHeld.load();
}

std::shared_ptr<SoundData> CXAudioBase::makeSound(Wave&& wave, const SoundLoop& loop,
                                                  double maxSpeed, bool is3D) {
  if (!m_factory) return nullptr;
  auto data = std::make_shared<SoundData>(*m_factory, std::move(wave), loop, maxSpeed, is3D,
                                          m_backEnd, clock ? clock : &Time::Milliseconds);
  if (!data->voiceMade()) return nullptr;
  return data;
}

void CXAudioBase::useVoicesForTest(std::unique_ptr<IVoiceFactory> factory,
                                   F3DAudioCalculateFn calculate, uint32_t channelMask) {
  m_factory = std::move(factory);
  m_x3dCalculate = calculate;
  m_channelMask = channelMask;
}

std::shared_ptr<SoundData> CXAudioBase::find(uint32_t id) {
  return m_sounds.get(id);
}

std::shared_ptr<SoundData> CXAudioBase::soundForTest(uint32_t id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return find(id);
}

size_t CXAudioBase::soundCount() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sounds.size();
}

void CXAudioBase::setMasterVolume(double volume) {
  if (std::isnan(volume)) return;
  volume = std::clamp(volume, 0.0, 1.0);
  if (volume == m_masterVolume) return;
  m_masterVolume = volume;
  if (m_master) FAudioVoice_SetVolume(m_master, static_cast<float>(volume), 0);
}

uint32_t CXAudioBase::create(Wave&& wave, const SoundLoop& loop, double maxSpeed, bool is3D) {
  if (wave.empty()) {
    Logger::Write(LogLevel::Fail, u"XAudio2: 空の Wave から Sound を作成することはできません。");
    return 0;
  }
  auto data = makeSound(std::move(wave), loop, maxSpeed, is3D);
  if (!data) {
    Logger::Write(LogLevel::Fail, u"XAudio2: Sound の作成に失敗しました。");
    return 0;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  wantSteps();
  return m_sounds.add(std::move(data));
}

void CXAudioBase::wantSteps() {
  m_stepsWanted = true;
  m_wake.notify_one();
}

bool CXAudioBase::updatesResting() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return !m_stepsWanted;
}

void CXAudioBase::release(uint32_t id) {
  std::shared_ptr<SoundData> dropped;
  std::lock_guard<std::mutex> lock(m_mutex);
  dropped = find(id);
  m_sounds.erase(id);
}

#define QIL_WITH_SOUND(fallback)              \
  std::lock_guard<std::mutex> lock(m_mutex);  \
  std::shared_ptr<SoundData> data = find(id); \
  if (!data) return fallback

bool CXAudioBase::play(uint32_t id, const double& fadeSeconds) {
  QIL_WITH_SOUND(false);
  data->requestPlay(fadeSeconds);
  wantSteps();
  return true;
}

void CXAudioBase::pause(uint32_t id, const double& fadeSeconds) {
  QIL_WITH_SOUND();
  data->requestPause(fadeSeconds);
  wantSteps();
}

void CXAudioBase::stop(uint32_t id, const double& fadeSeconds) {
  QIL_WITH_SOUND();
  data->requestStop(fadeSeconds);
  wantSteps();
}

bool CXAudioBase::isPlaying(uint32_t id) {
  QIL_WITH_SOUND(false);
  return data->isPlaying();
}

bool CXAudioBase::isPaused(uint32_t id) {
  QIL_WITH_SOUND(false);
  return data->isPaused();
}

uint64_t CXAudioBase::getSamplesPlayed(uint32_t id) {
  QIL_WITH_SOUND(0);
  return data->samplesPlayed();
}

uint64_t CXAudioBase::getStreamPos(uint32_t id) {
  QIL_WITH_SOUND(0);
  return data->streamPos();
}

const Wave& CXAudioBase::getWave(uint32_t id) {
  static const Wave kEmpty;
  QIL_WITH_SOUND(kEmpty);
  return data->clip();
}

bool CXAudioBase::isLoop(uint32_t id) {
  QIL_WITH_SOUND(false);
  return data->isLoop();
}

SoundLoopRange CXAudioBase::getLoop(uint32_t id) {
  QIL_WITH_SOUND(SoundLoopRange{});
  return data->loopRange();
}

void CXAudioBase::setLoop(uint32_t id, bool loop, int64_t begin, int64_t end) {
  QIL_WITH_SOUND();
  data->changeLoop(loop, begin, end);
  wantSteps();
}

void CXAudioBase::setPosSample(uint32_t id, int64_t frame) {
  QIL_WITH_SOUND();
  data->seek(frame);
  wantSteps();
}

void CXAudioBase::setVolume(uint32_t id, const SoundVolume& volume) {
  QIL_WITH_SOUND();
  data->setVolume(volume);
}

SoundVolume CXAudioBase::getVolume(uint32_t id) {
  QIL_WITH_SOUND(SoundVolume{});
  return data->volume();
}

void CXAudioBase::setSpeed(uint32_t id, double ratio) {
  QIL_WITH_SOUND();
  data->setSpeed(ratio);
}

double CXAudioBase::getSpeed(uint32_t id) {
  QIL_WITH_SOUND(1.0);
  return data->speed();
}

SoundSpeedRange CXAudioBase::getSpeedRange(uint32_t id) {
  QIL_WITH_SOUND(SoundSpeedRange{});
  return data->speedRange();
}

void CXAudioBase::setTempo(uint32_t id, double tempo) {
  QIL_WITH_SOUND();
  data->setTempo(tempo);
}

double CXAudioBase::getTempo(uint32_t id) {
  QIL_WITH_SOUND(1.0);
  return data->tempo();
}

void CXAudioBase::setPitch(uint32_t id, double semitones) {
  QIL_WITH_SOUND();
  data->setPitch(semitones);
}

double CXAudioBase::getPitch(uint32_t id) {
  QIL_WITH_SOUND(0.0);
  return data->pitch();
}

bool CXAudioBase::is3D(uint32_t id) {
  QIL_WITH_SOUND(false);
  return data->is3D();
}

bool CXAudioBase::writeSamples(uint32_t id, uint64_t offset, const WaveSample* samples,
                               uint64_t count) {
  QIL_WITH_SOUND(false);
  Wave& clip = data->clip();
  // Written so that no sum can wrap.
  if (!samples || offset >= clip.size() || count > clip.size() - offset) return false;
  if (count > 0) std::memcpy(clip.data() + offset, samples, count * sizeof(WaveSample));
  return true;
}

bool CXAudioBase::updateVoices() {
  std::lock_guard<std::mutex> lock(m_mutex);
  bool rest = true;
  for (const auto& [id, data] : m_sounds) {
    data->step();
    rest = rest && data->atRest();
  }
  m_stepsWanted = !rest;
  return m_running.load();
}

// ---- one-shots and 3D ----------------------------------------------------------------------

bool CXAudioBase::playOneShotWith(SoundData& data, const VoiceFormat& format, uint32_t flags,
                                  float maxRatio, double maxSpeed, OneShotVoice** made) {
  Prune(data);
  for (OneShotVoice& r : data.oneShots) r.start();
  if (data.oneShots.size() >= kMaxOneShots) {
    data.oneShots.front().destroy();
    data.oneShots.pop_front();
  }
  std::unique_ptr<ISourceVoice> voice =
      m_factory ? m_factory->createSourceVoice(format, flags, maxRatio, nullptr) : nullptr;
  if (!voice) {
    Logger::Write(LogLevel::Fail, u"Sound: CreateSourceVoice failed");
    return false;
  }
  OneShotVoice& record = data.oneShots.emplace_back();
  record.voice = std::move(voice);
  record.speedRange.max = maxSpeed;
  *made = &record;
  return record.submit(WholeClip(data.clip()));
}

bool CXAudioBase::playOneShot(uint32_t id, const SoundVolume& volume, double speed) {
  QIL_WITH_SOUND(false);
  const double maxSpeed = std::isnan(speed) ? 1.0 : std::max(speed, 1.0);
  // A 3D sound's clip holds mono floats: its one-shots use that format.
  OneShotVoice* record = nullptr;
  if (!playOneShotWith(*data, data->format(), 0, static_cast<float>(maxSpeed), maxSpeed, &record)) {
    return false;
  }
  record->setVolume(volume);
  record->setSpeed(speed);
  record->start();
  wantSteps();
  return true;
}

bool CXAudioBase::playOneShot3D(uint32_t id, const SoundEmitter& emitter,
                                const SoundListener& listener) {
  QIL_WITH_SOUND(false);
  if (!data->is3D() || !m_x3dCalculate) return false;
  Sound3DResult dsp;
  if (!Calculate3D(m_x3dCalculate, m_x3d, m_channelMask, emitter, listener, dsp)) return false;
  OneShotVoice* record = nullptr;
  if (!playOneShotWith(*data, data->format(), kVoiceUseFilter, 2.0f, 2.0, &record)) return false;
  record->setVolume(SoundVolume{1.0, 1.0});
  record->setSpeed(1.0);
  Apply3D(*record->voice, dsp);
  record->start();
  wantSteps();
  return true;
}

void CXAudioBase::pauseOneShots(uint32_t id) {
  QIL_WITH_SOUND();
  Prune(*data);
  for (OneShotVoice& r : data->oneShots) r.pause();
}

void CXAudioBase::resumeOneShots(uint32_t id) {
  QIL_WITH_SOUND();
  Prune(*data);
  for (OneShotVoice& r : data->oneShots) r.start();
  wantSteps();
}

void CXAudioBase::stopOneShots(uint32_t id) {
  QIL_WITH_SOUND();
  Prune(*data);
  for (OneShotVoice& r : data->oneShots) r.destroy();
  data->oneShots.clear();
}

bool CXAudioBase::update3D(uint32_t id, const SoundEmitter& emitter,
                           const SoundListener& listener) {
  QIL_WITH_SOUND(false);
  if (!data->is3D() || !m_x3dCalculate || !data->voice()) return false;
  Sound3DResult dsp;
  if (!Calculate3D(m_x3dCalculate, m_x3d, m_channelMask, emitter, listener, dsp)) return false;
  return Apply3D(*data->voice(), dsp);
}

#undef QIL_WITH_SOUND

}  // namespace qil
