// The sound component on FAudio, in two back ends that do the same work: CXAudio28 on FAudio's
// current engine (the library opened at run time, as the newer runtime is loaded), CXAudio27 on
// its COM-style version-7 mode. Output goes through SDL audio (SDL_AUDIODRIVER picks the driver).
// init runs on the window thread; the other operations on the main thread, under mutex_.
#pragma once

#include <F3DAudio.h>  // F3DAUDIO_HANDLE
#include <FAudio.h>    // FAudio, FAudioMasteringVoice

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/FAudioVoices.hpp"
#include "audio/IQuillonSound.hpp"
#include "audio/Sound3D.hpp"
#include "audio/SoundData.hpp"
#include "base/HandleManager.hpp"
#include "os/audio/OutputHold.hpp"
#include "os/loader/RuntimeLibrary.hpp"

namespace qil {

class CXAudioBase : public IQuillonSound {
 public:
  ~CXAudioBase() override;

  void setMasterVolume(double volume) override;
  double getMasterVolume() override { return masterVolume_; }
  uint32_t create(Wave&& wave, const SoundLoop& loop, double maxSpeed, bool is3D) override;
  void release(uint32_t id) override;
  bool play(uint32_t id, const double& fadeSeconds) override;
  void pause(uint32_t id, const double& fadeSeconds) override;
  void stop(uint32_t id, const double& fadeSeconds) override;
  bool isPlaying(uint32_t id) override;
  bool isPaused(uint32_t id) override;
  uint64_t getSamplesPlayed(uint32_t id) override;
  uint64_t getStreamPos(uint32_t id) override;
  const Wave& getWave(uint32_t id) override;
  bool isLoop(uint32_t id) override;
  SoundLoopRange getLoop(uint32_t id) override;
  void setLoop(uint32_t id, bool loop, int64_t begin, int64_t end) override;
  void setPosSample(uint32_t id, int64_t frame) override;
  void setVolume(uint32_t id, const SoundVolume& volume) override;
  SoundVolume getVolume(uint32_t id) override;
  void setSpeed(uint32_t id, double ratio) override;
  double getSpeed(uint32_t id) override;
  SoundSpeedRange getSpeedRange(uint32_t id) override;
  void setTempo(uint32_t id, double tempo) override;
  double getTempo(uint32_t id) override;
  void setPitch(uint32_t id, double semitones) override;
  double getPitch(uint32_t id) override;
  bool playOneShot3D(uint32_t id, const SoundEmitter& emitter,
                     const SoundListener& listener) override;
  bool playOneShot(uint32_t id, const SoundVolume& volume, double speed) override;
  void pauseOneShots(uint32_t id) override;
  void resumeOneShots(uint32_t id) override;
  void stopOneShots(uint32_t id) override;
  bool update3D(uint32_t id, const SoundEmitter& emitter, const SoundListener& listener) override;
  bool is3D(uint32_t id) override;
  bool writeSamples(uint32_t id, uint64_t offset, const WaveSample* samples,
                    uint64_t count) override;
  bool updateVoices() override;

  // Test view: the number of sounds in the table, the null sound included.
  size_t soundCount();
  // Test view: the output channel mask read at start.
  uint32_t channelMask() const { return channelMask_; }
  // Test view: every sound is at rest, so the update thread waits for a request.
  bool updatesResting();
  // Test view: the output is held (nothing has sounded for kOutputRestMs), so it mixes nothing.
  bool outputHeld();
  // Test view: the data of a sound, or null.
  std::shared_ptr<SoundData> soundForTest(uint32_t id);
  // The fades' clock; tests set it before init.
  SoundClock clock = nullptr;
  // Tests: voices from `factory` and 3D through `calculate` with `channelMask`, without init
  // (no engine, no null sound, no update thread).
  void useVoicesForTest(std::unique_ptr<IVoiceFactory> factory, F3DAudioCalculateFn calculate,
                        uint32_t channelMask);

 protected:
  explicit CXAudioBase(SoundBackEnd backEnd);
  // Milliseconds without a sounding voice before the update thread holds the output.
  static constexpr int kOutputRestMs = 2000;

  // Steps 10 to 12 of the start: the null sound, then the update thread. `outputsBefore` are
  // the SDL outputs open before the mastering voice was made: the one it added is held while
  // nothing sounds.
  bool finishInit(const char16_t* nullSoundFailure, const std::vector<uint32_t>& outputsBefore);
  // The update thread's loop.
  void runUpdates();
  // Under mutex_: some voice plays or may still queue samples.
  bool sounding();
  std::shared_ptr<SoundData> find(uint32_t id);
  std::shared_ptr<SoundData> makeSound(Wave&& wave, const SoundLoop& loop, double maxSpeed,
                                       bool is3D);
  // Under mutex_.
  void wantSteps();
  bool playOneShotWith(SoundData& data, const VoiceFormat& format, uint32_t flags, float maxRatio,
                       double maxSpeed, OneShotVoice** made);

  SoundBackEnd backEnd_;
  FAudio* engine_ = nullptr;
  FAudioMasteringVoice* master_ = nullptr;
  uint32_t channelMask_ = 0;
  uint32_t masterChannels_ = 0;
  F3DAUDIO_HANDLE x3d_{};
  F3DAudioCalculateFn x3dCalculate_ = nullptr;
  std::unique_ptr<IVoiceFactory> factory_;
  double masterVolume_ = 1.0;
  std::mutex mutex_;
  HandleManager<SoundData> sounds_{u"Sound"};
  std::atomic<bool> running_{true};
  // Under mutex_: some sound may change at its next step. Requests, new sounds, seeks and
  // loop changes set it and wake the update thread; an update that leaves every sound at rest
  // clears it.
  bool stepsWanted_ = true;
  std::condition_variable wake_;
  // The mastering voice's output, held by the update thread while nothing sounds; null when it
  // could not be told apart from other outputs.
  std::unique_ptr<os::AudioOutputHold> outputHold_;
  std::atomic<bool> outputHeld_{false};
  std::thread thread_;
};

// The files of the back ends' run-time libraries and the entry points they are looked up by.
struct FAudioNames {
  static constexpr const char* kLibraryFile = "libFAudio.so.0";
  std::string engine8 = kLibraryFile;
  std::string create = "FAudioCreate";
  std::string x3dInitialize8 = "F3DAudioInitialize8";
  std::string x3dCalculate8 = "F3DAudioCalculate";
  std::string x3d7 = kLibraryFile;
  std::string x3dInitialize7 = "F3DAudioInitialize";
  std::string x3dCalculate7 = "F3DAudioCalculate";
};

// The back ends' run-time libraries: the version-8 engine's (its creation needed, its 3D entry
// points optional) and the version-7 engine's 3D library (both entry points optional). Each is
// opened by the first init that needs it, once for every back end that holds them; why one
// cannot be used is named once on stderr. Any thread.
class FAudioLibraries {
 public:
  // Their tables (CXAudioBackEnds.cpp).
  struct Engine8Functions;
  struct X3D7Functions;

  // Nothing is opened yet.
  explicit FAudioLibraries(const FAudioNames& names);
  ~FAudioLibraries();
  // The process's, by the names as they come.
  static const std::shared_ptr<FAudioLibraries>& Process();

  os::RuntimeLibrary<Engine8Functions>& engine8();
  os::RuntimeLibrary<X3D7Functions>& x3d7();

 private:
  std::unique_ptr<os::RuntimeLibrary<Engine8Functions>> engine8_;
  std::unique_ptr<os::RuntimeLibrary<X3D7Functions>> x3d7_;
};

class CXAudio28 : public CXAudioBase {
 public:
  // On `libraries`: init opens the version-8 engine's.
  explicit CXAudio28(std::shared_ptr<FAudioLibraries> libraries = FAudioLibraries::Process());
  bool init() override;

 private:
  std::shared_ptr<FAudioLibraries> libraries_;
};

class CXAudio27 : public CXAudioBase {
 public:
  // The page offered when the engine cannot be made.
  static inline std::string runtimePage = "https://www.microsoft.com/download/details.aspx?id=35";

  // On `libraries`: init opens the version-7 engine's 3D library.
  explicit CXAudio27(std::shared_ptr<FAudioLibraries> libraries = FAudioLibraries::Process());
  bool init() override;

 private:
  std::shared_ptr<FAudioLibraries> libraries_;
};

// What the factory probes: a library opened only to see that it is there.
struct SoundProbeFunctions {};
using SoundProbe = os::RuntimeLibrary<SoundProbeFunctions>;
// The probe of the library at `place`; why it is not there is named once on stderr.
std::shared_ptr<SoundProbe> MakeSoundProbe(std::string place);
// CXAudio28 when the process's probe finds the version-8 engine's library (FAudioNames's
// engine8; it looks once per process), else CXAudio27.
std::unique_ptr<IQuillonComponent> MakeSoundComponent();
// The same by `probe`.
std::unique_ptr<IQuillonComponent> MakeSoundComponentProbing(SoundProbe& probe);

// Opens an http:// or https:// page with the desktop's browser (xdg-open, no shell), at most
// once a second; true when the opener started.
bool LaunchBrowser(const std::string& url);

}  // namespace qil
