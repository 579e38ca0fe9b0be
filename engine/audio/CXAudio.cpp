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

// Keeps sounds in a table by id and turns callers' requests into work for one update thread. A
// request looks up its sound under mutex_, changes it and, where steps are needed, sets
// stepsWanted_ and wakes the thread. The thread steps every sound about every 20 ms until all are
// at rest, then sleeps, and after a quiet spell holds the audio output until something sounds
// again. One-shots are extra voices kept with their sound, and play without steps. finishInit
// supplies the voice factory and starts the thread; the destructor ends the thread before voices
// and engine go.
constexpr size_t kMaxOneShots = 20;

// Runs before one-shots are counted or changed, as nothing here removes a voice at the moment it
// ends.
void Prune(SoundData& data) {
  auto& list = data.oneShots;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [](OneShotVoice& r) {
                              if (!r.finished()) return false;
                              // Destroyed inside the predicate, which remove_if runs once per
                              // record, before later records are moved over this one.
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
  // Points into the clip's own frames, so the clip has to stay in place while the buffer plays.
  b.audioData = clip.data();
  return b;
}

}  // namespace

CXAudioBase::CXAudioBase(SoundBackEnd backEnd) : backEnd_(backEnd) {}

CXAudioBase::~CXAudioBase() {
  // Cleared before the notification, so the woken thread finds its wait condition true and leaves
  // its loop.
  running_.exchange(false);
  {
    // Taken once, so a thread about to wait sees the flag or gets the notification.
    std::lock_guard<std::mutex> lock(mutex_);
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Drops the sounds while the mastering voice and engine still exist, since their source voices
    // depend on both.
    sounds_ = HandleManager<SoundData>(u"Sound");
  }
  if (master_) FAudioVoice_DestroyVoice(master_);
  if (engine_) FAudio_Release(engine_);
}

// The order matters: makeSound needs the factory, and the thread starts last, when the null sound
// and outputHold_ are in place.
bool CXAudioBase::finishInit(const char16_t* nullSoundFailure,
                             const std::vector<uint32_t>& outputsBefore) {
  factory_ = std::make_unique<FAudioVoiceFactory>(engine_, master_, masterChannels_);
  // A 440 Hz sine at half amplitude becomes the table's null entry. Making it also tests that
  // voices can be created; if not, start-up fails here.
  Wave tone(
      0.5, [](double t) { return 0.5 * std::sin(t * 440.0 * std::numbers::pi * 2.0); }, 44100);
  auto data = makeSound(std::move(tone), SoundLoop{}, 1.0, false);
  if (!data) {
    Logger::Write(LogLevel::Fail, nullSoundFailure);
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sounds_.setNull(std::move(data));
  }
  // The output the mastering voice opened: the one id that was not open before it.
  std::vector<uint32_t> added;
  for (const uint32_t id : os::OpenAudioOutputs()) {
    if (std::find(outputsBefore.begin(), outputsBefore.end(), id) == outputsBefore.end()) {
      added.push_back(id);
    }
  }
  // With no new output, or several, ours cannot be told apart, so outputHold_ stays null and the
  // output is never held.
  if (added.size() == 1) outputHold_ = std::make_unique<os::AudioOutputHold>(added.front());
  thread_ = std::thread([this] { runUpdates(); });
  return true;
}

void CXAudioBase::runUpdates() {
  using Clock = std::chrono::steady_clock;
  // Reads stepsWanted_, so it is called with mutex_ held, as the condition variable's waits do.
  const auto wanted = [this] { return stepsWanted_ || !running_.load(); };
  const auto holdOutput = [this](bool on) {
    // Does nothing when there is no output to hold or it is already in the wanted state, so
    // callers need not check first.
    if (!outputHold_ || outputHold_->held() == on) return;
    if (on) {
      outputHold_->hold();
    } else {
      outputHold_->release();
    }
    // A copy that outputHeld() reads without taking mutex_.
    outputHeld_ = on;
  };
  // updateVoices releases the lock before the block below takes it again; a request slipping in
  // between leaves stepsWanted_ set, so wanted() sees it and the thread does not sleep.
  while (updateVoices()) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // A held output mixes nothing: it is let go before anything can sound, and the voice
      // started meanwhile is mixed from its first sample on.
      if (sounding()) holdOutput(false);
      if (!wanted()) {
        // While every sound is at rest a step changes nothing: the thread waits for a
        // request or a new sound instead of waking every 20 ms. Once nothing has sounded for
        // a while (one-shots play on without steps), the output is held too.
        Clock::time_point quietSince = Clock::now();
        // Polls every 100 ms because a one-shot that ends notifies nobody. Each look that finds
        // something sounding restarts the quiet time, so the hold comes no sooner than
        // kOutputRestMs after the last of them.
        while (outputHold_ && !outputHold_->held() && !wanted()) {
          if (sounding()) {
            quietSince = Clock::now();
          } else if (Clock::now() - quietSince >= std::chrono::milliseconds(kOutputRestMs)) {
            holdOutput(true);
            break;
          }
          wake_.wait_for(lock, std::chrono::milliseconds(100), wanted);
        }
        // Waits without a time limit, as only a request or shut-down can matter now; returns at
        // once if wanted() is already true.
        wake_.wait(lock, wanted);
        if (sounding()) holdOutput(false);
      }
    }
    // Sleeps outside the locked block, so callers can reach the sounds between steps.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Lets go of the output on the way out, so a hold does not outlast the thread.
  std::lock_guard<std::mutex> lock(mutex_);
  holdOutput(false);
}

// Needs mutex_ held. One-shots are asked separately because a sound's isPlaying is not relied on
// to cover them.
bool CXAudioBase::sounding() {
  for (const auto& [id, data] : sounds_) {
    if (data->isPlaying()) return true;
    for (OneShotVoice& shot : data->oneShots) {
      if (!shot.finished()) return true;
    }
  }
  return false;
}

bool CXAudioBase::outputHeld() {
  return outputHeld_.load();
}

// Takes no lock and adds nothing to the table. Gives null without a factory or when the sound's
// voice could not be made.
std::shared_ptr<SoundData> CXAudioBase::makeSound(Wave&& wave, const SoundLoop& loop,
                                                  double maxSpeed, bool is3D) {
  if (!factory_) return nullptr;
  auto data = std::make_shared<SoundData>(*factory_, std::move(wave), loop, maxSpeed, is3D,
                                          backEnd_, clock ? clock : &Time::Milliseconds);
  if (!data->voiceMade()) return nullptr;
  return data;
}

// Puts in place what requests need to make voices, without starting the update thread.
void CXAudioBase::useVoicesForTest(std::unique_ptr<IVoiceFactory> factory,
                                   F3DAudioCalculateFn calculate, uint32_t channelMask) {
  factory_ = std::move(factory);
  x3dCalculate_ = calculate;
  channelMask_ = channelMask;
}

// Needs mutex_ held and does not lock it itself: a std::mutex cannot be taken twice by one thread.
std::shared_ptr<SoundData> CXAudioBase::find(uint32_t id) {
  return sounds_.get(id);
}

std::shared_ptr<SoundData> CXAudioBase::soundForTest(uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  return find(id);
}

size_t CXAudioBase::soundCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sounds_.size();
}

void CXAudioBase::setMasterVolume(double volume) {
  // Tested first because clamp would pass NaN on.
  if (std::isnan(volume)) return;
  volume = std::clamp(volume, 0.0, 1.0);
  if (volume == masterVolume_) return;
  masterVolume_ = volume;
  if (master_) FAudioVoice_SetVolume(master_, static_cast<float>(volume), 0);
}

uint32_t CXAudioBase::create(Wave&& wave, const SoundLoop& loop, double maxSpeed, bool is3D) {
  if (wave.empty()) {
    Logger::Write(LogLevel::Fail, u"XAudio2: 空の Wave から Sound を作成することはできません。");
    return 0;
  }
  // Made before the lock is taken, so building the voice does not hold up other callers or the
  // update thread.
  auto data = makeSound(std::move(wave), loop, maxSpeed, is3D);
  if (!data) {
    Logger::Write(LogLevel::Fail, u"XAudio2: Sound の作成に失敗しました。");
    return 0;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  wantSteps();
  return sounds_.add(std::move(data));
}

// Needs mutex_ held, so the flag cannot change between the thread's check and its wait. The update
// thread is the one waiter, so notify_one is enough.
void CXAudioBase::wantSteps() {
  stepsWanted_ = true;
  wake_.notify_one();
}

bool CXAudioBase::updatesResting() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !stepsWanted_;
}

void CXAudioBase::release(uint32_t id) {
  // Declared before the lock, so it is destroyed after the unlock: if this is the last reference,
  // the sound is torn down without blocking others.
  std::shared_ptr<SoundData> dropped;
  std::lock_guard<std::mutex> lock(mutex_);
  dropped = find(id);
  sounds_.erase(id);
}

// Locks for the rest of the calling method and declares data, which is never null past this point.
// An unknown id returns fallback, left empty in void methods.
#define QIL_WITH_SOUND(fallback)              \
  std::lock_guard<std::mutex> lock(mutex_);   \
  std::shared_ptr<SoundData> data = find(id); \
  if (!data) return fallback

// True says that the id was found, not that the sound is already audible.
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
  // Static because a reference is returned; a local empty clip would be gone by then.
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

// Overwrites frames in place and never grows the clip: with 100 frames, offset 90 accepts 10
// frames and refuses 11, and offset 100 is refused even for count 0.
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
  std::lock_guard<std::mutex> lock(mutex_);
  bool rest = true;
  for (const auto& [id, data] : sounds_) {
    // A separate statement so that every sound is stepped; the && below may skip atRest but must
    // not skip a step.
    data->step();
    rest = rest && data->atRest();
  }
  // Overwriting the flag loses no request: requests set it under the same lock, so any earlier one
  // was covered by this pass. One sound not at rest keeps the steps going.
  stepsWanted_ = !rest;
  return running_.load();
}

// ---- one-shots and 3D ----------------------------------------------------------------------

bool CXAudioBase::playOneShotWith(SoundData& data, const VoiceFormat& format, uint32_t flags,
                                  float maxRatio, double maxSpeed, OneShotVoice** made) {
  // Finished voices go first, so they do not count towards the limit.
  Prune(data);
  // Starts the remaining one-shots too, so a new one also resumes those paused by pauseOneShots.
  for (OneShotVoice& r : data.oneShots) r.start();
  // At 20 live voices the oldest, at the front, is cut off to make room for the new one.
  if (data.oneShots.size() >= kMaxOneShots) {
    data.oneShots.front().destroy();
    data.oneShots.pop_front();
  }
  std::unique_ptr<ISourceVoice> voice =
      factory_ ? factory_->createSourceVoice(format, flags, maxRatio, nullptr) : nullptr;
  if (!voice) {
    Logger::Write(LogLevel::Fail, u"Sound: CreateSourceVoice failed");
    return false;
  }
  OneShotVoice& record = data.oneShots.emplace_back();
  record.voice = std::move(voice);
  // Set before the caller's setSpeed, so the record knows the highest ratio its voice was created
  // for.
  record.speedRange.max = maxSpeed;
  *made = &record;
  return record.submit(WholeClip(data.clip()));
}

bool CXAudioBase::playOneShot(uint32_t id, const SoundVolume& volume, double speed) {
  QIL_WITH_SOUND(false);
  // A speed of 0.5 gives 1.0 and 2.5 gives 2.5. NaN is caught separately because std::max(NaN,
  // 1.0) returns NaN.
  const double maxSpeed = std::isnan(speed) ? 1.0 : std::max(speed, 1.0);
  // A 3D sound's clip holds mono floats: its one-shots use that format.
  OneShotVoice* record = nullptr;
  if (!playOneShotWith(*data, data->format(), 0, static_cast<float>(maxSpeed), maxSpeed, &record)) {
    return false;
  }
  // Volume and speed are set before start, so no sample is heard with the defaults.
  record->setVolume(volume);
  record->setSpeed(speed);
  record->start();
  // The one-shot needs no steps itself; this wakes the thread so that it lets go of a held output.
  wantSteps();
  return true;
}

bool CXAudioBase::playOneShot3D(uint32_t id, const SoundEmitter& emitter,
                                const SoundListener& listener) {
  QIL_WITH_SOUND(false);
  if (!data->is3D() || !x3dCalculate_) return false;
  Sound3DResult dsp;
  // Calculated before a voice is made, so a failure here leaves the running one-shots alone.
  if (!Calculate3D(x3dCalculate_, x3d_, channelMask_, emitter, listener, dsp)) return false;
  OneShotVoice* record = nullptr;
  if (!playOneShotWith(*data, data->format(), kVoiceUseFilter, 2.0f, 2.0, &record)) return false;
  record->setVolume(SoundVolume{1.0, 1.0});
  record->setSpeed(1.0);
  // Comes after the plain volume and speed, so the 3D result is applied last, and before start, so
  // it holds from the first sample.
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
  // Wakes the thread for the same reason as in playOneShot: the output may be held while the
  // voices start again.
  wantSteps();
}

void CXAudioBase::stopOneShots(uint32_t id) {
  QIL_WITH_SOUND();
  Prune(*data);
  // Each voice is destroyed explicitly before the records are cleared, as Prune does.
  for (OneShotVoice& r : data->oneShots) r.destroy();
  data->oneShots.clear();
}

// Acts on the sound's main voice; one-shots keep the placement they were started with. False when
// the sound is not 3D or has no voice.
bool CXAudioBase::update3D(uint32_t id, const SoundEmitter& emitter,
                           const SoundListener& listener) {
  QIL_WITH_SOUND(false);
  if (!data->is3D() || !x3dCalculate_ || !data->voice()) return false;
  Sound3DResult dsp;
  if (!Calculate3D(x3dCalculate_, x3d_, channelMask_, emitter, listener, dsp)) return false;
  return Apply3D(*data->voice(), dsp);
}

#undef QIL_WITH_SOUND

}  // namespace qil
