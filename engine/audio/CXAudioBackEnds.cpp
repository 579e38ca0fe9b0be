// The two back ends' start-up, the factory that picks one, and the browser launch of the
// version-7 back end's failure path.
#include <bit>
#include <chrono>
#include <cstdio>
#include <string>

#include "audio/CXAudio.hpp"
#include "base/Logger.hpp"
#include "os/dialogs/Dialogs.hpp"
#include "os/shell/BrowserOpener.hpp"
#include "text/Time.hpp"

namespace qil {

namespace {

using CreateFn = uint32_t (*)(FAudio**, uint32_t, FAudioProcessor);
using Initialize8Fn = uint32_t (*)(uint32_t, float, F3DAUDIO_HANDLE);
using Initialize7Fn = void (*)(uint32_t, float, F3DAUDIO_HANDLE);

// World units per second. Both back ends hand it to their 3D initialisation, so one unit of a
// sound's position counts as a metre in either.
constexpr float kSpeedOfSound = 343.5f;

// Each library's reason once per library on stderr; the engine's log has only the back ends' own
// lines, written at each start.
void NameEngine8Failure(const os::LoadFailure& failure) {
  std::fprintf(stderr, "audio: FAudio is not available, the sound cannot start: %s\n",
               failure.reason.c_str());
}

void NameX3D7Failure(const os::LoadFailure& failure) {
  std::fprintf(stderr,
               "audio: FAudio's 3D functions are not available, sounds play without 3D: %s\n",
               failure.reason.c_str());
}

void NameProbeFailure(const os::LoadFailure& failure) {
  std::fprintf(stderr, "audio: the version-8 back end is not available, version 7 is used: %s\n",
               failure.reason.c_str());
}

// A mastering voice that could not be made: the line, and no voice.
bool MasterMade(uint32_t result, FAudioMasteringVoice*& master) {
  // `master` is a reference to the same pointer the creation call in the first argument fills. It
  // is read only in here, after that call has run, whatever order the arguments are evaluated in;
  // passed by value, it could still be the old null.
  if (result == 0 && master) return true;
  master = nullptr;
  Logger::Write(
      LogLevel::Fail,
      u"XAudio2: マスターボイスの作成に失敗しました。サウンドデバイスが有効か確認してください。");
  return false;
}

// The mastering voice is created with the default channel count, so the real one is read back from
// it: 2 for a stereo output, 6 for 5.1.
uint32_t MasterChannels(FAudioMasteringVoice* master) {
  FAudioVoiceDetails details{};
  FAudioVoice_GetVoiceDetails(master, &details);
  return details.InputChannels;
}

String DisplayName(const FAudioDeviceDetails& details) {
  String name;
  // The name is UTF-16 in signed units, ended by a zero or by the end of the array. The unit
  // 0x97F3 arrives as -26637, and the casts give the same bits back.
  for (int16_t unit : details.DisplayName) {
    if (unit == 0) break;
    name += static_cast<char16_t>(static_cast<uint16_t>(unit));
  }
  return name;
}

}  // namespace

struct FAudioLibraries::Engine8Functions {
  CreateFn create = nullptr;
  Initialize8Fn x3dInitialize = nullptr;
  F3DAudioCalculateFn x3dCalculate = nullptr;
};

struct FAudioLibraries::X3D7Functions {
  Initialize7Fn x3dInitialize = nullptr;
  F3DAudioCalculateFn x3dCalculate = nullptr;
};

FAudioLibraries::FAudioLibraries(const FAudioNames& names) {
  // The binder runs when the library is first opened, after this constructor has returned, so it
  // captures a copy of the names. A reference would dangle: Process() passes a temporary.
  auto bind8 = [names](os::FunctionBinder& bind, Engine8Functions& f) {
    bind(names.create.c_str(), f.create);
    bind.optional(names.x3dInitialize8.c_str(), f.x3dInitialize);
    bind.optional(names.x3dCalculate8.c_str(), f.x3dCalculate);
  };
  engine8_ = std::make_unique<os::RuntimeLibrary<Engine8Functions>>(
      std::vector<os::LibraryFile>{os::LibraryFile(names.engine8)}, bind8, NameEngine8Failure);
  auto bind7 = [names](os::FunctionBinder& bind, X3D7Functions& f) {
    bind.optional(names.x3dInitialize7.c_str(), f.x3dInitialize);
    bind.optional(names.x3dCalculate7.c_str(), f.x3dCalculate);
  };
  x3d7_ = std::make_unique<os::RuntimeLibrary<X3D7Functions>>(
      std::vector<os::LibraryFile>{os::LibraryFile(names.x3d7)}, bind7, NameX3D7Failure);
}

// Defaulted here and not in the header, because deleting the two libraries needs their function
// tables as complete types, and those are defined only in this file.
FAudioLibraries::~FAudioLibraries() = default;

os::RuntimeLibrary<FAudioLibraries::Engine8Functions>& FAudioLibraries::engine8() {
  return *engine8_;
}

os::RuntimeLibrary<FAudioLibraries::X3D7Functions>& FAudioLibraries::x3d7() {
  return *x3d7_;
}

const std::shared_ptr<FAudioLibraries>& FAudioLibraries::Process() {
  static const std::shared_ptr<FAudioLibraries> libraries =
      std::make_shared<FAudioLibraries>(FAudioNames{});
  return libraries;
}

CXAudio28::CXAudio28(std::shared_ptr<FAudioLibraries> libraries)
    : CXAudioBase(SoundBackEnd::XAudio28), libraries_(std::move(libraries)) {}

CXAudio27::CXAudio27(std::shared_ptr<FAudioLibraries> libraries)
    : CXAudioBase(SoundBackEnd::XAudio27), libraries_(std::move(libraries)) {}

bool CXAudio28::init() {
  // Opened once for every back end that holds the libraries: a later start gets the first one's
  // outcome.
  os::RuntimeLibrary<FAudioLibraries::Engine8Functions>& library = libraries_->engine8();
  const FAudioLibraries::Engine8Functions* entry = library.get();
  // Two failures are told apart for the log. A library that does not open stops here; one that
  // opens but lacks the creation function is first logged as loaded, then fails on the missing
  // function.
  if (!entry && library.failure()->kind == os::LoadFailure::Kind::Open) {
    Logger::Write(LogLevel::Fail, u"xaudio2_8.dll のロードに失敗しました。");
    return false;
  }
  Logger::Write(LogLevel::Info, u"xaudio2_8.dll をロードしました。");
  if (!entry) {
    Logger::Write(LogLevel::Fail, u"XAudio2Create のロードに失敗しました。");
    return false;
  }
  const CreateFn create = entry->create;
  Initialize8Fn x3dInitialize = entry->x3dInitialize;
  x3dCalculate_ = entry->x3dCalculate;
  if (!x3dInitialize)
    Logger::Write(LogLevel::Warning, u"X3DAudioInitialize のロードに失敗しました。");
  if (!x3dCalculate_) {
    Logger::Write(LogLevel::Warning, u"X3DAudioInitialize のロードに失敗しました。");
  }
  if (create(&engine_, 0, 1) != 0 || !engine_) {
    engine_ = nullptr;
    Logger::Write(LogLevel::Fail, u"XAudio2 の初期化に失敗しました。");
    return false;
  }
  // Must stay ahead of the mastering voice, which opens an output of its own. Taken later, the
  // list would contain that output too, and finishInit could not tell which one was added.
  const std::vector<uint32_t> outputs = os::OpenAudioOutputs();
  if (!MasterMade(FAudio_CreateMasteringVoice8(engine_, &master_, FAUDIO_DEFAULT_CHANNELS,
                                               FAUDIO_DEFAULT_SAMPLERATE, 0, nullptr, nullptr,
                                               FAudioStreamCategory_GameEffects),
                  master_)) {
    return false;
  }
  FAudioMasteringVoice_GetChannelMask(master_, &channelMask_);
  masterChannels_ = MasterChannels(master_);
  // A missing function and a failing one end alike: x3dInitialize is null, which clears
  // x3dCalculate_ below. The start goes on either way, only without 3D.
  if (x3dInitialize && x3dInitialize(channelMask_, kSpeedOfSound, x3d_) != 0) {
    Logger::Write(LogLevel::Warning, u"XAudio2: 3D オーディオの初期化に失敗しました。");
    x3dInitialize = nullptr;
  }
  // The calculation reads the instance that the initialisation fills: without it, no 3D.
  if (!x3dInitialize) x3dCalculate_ = nullptr;
  return finishInit(u"XAudio2: Null Sound の作成に失敗しました。", outputs);
}

bool CXAudio27::init() {
  // The order matters: the COM-style engine is only constructed by the first call and needs its
  // own initialise call, which the short circuit skips when there is no engine.
  if (FAudioCOMConstructEXT(&engine_, 7) != 0 || !engine_ ||
      FAudio_Initialize(engine_, 0, FAUDIO_DEFAULT_PROCESSOR) != 0) {
    const char16_t* text =
        u"XAudio2 の初期化に失敗しました。最新の DirectX "
        u"ランタイムをインストールすることで解決する場合があります。";
    Logger::Write(LogLevel::Fail, text);
    os::Dialogs().messageBox("初期化エラー", ToUTF8(String(text)), 0);
    LaunchBrowser(runtimePage);
    return false;
  }
  const std::vector<uint32_t> outputs = os::OpenAudioOutputs();
  if (!MasterMade(FAudio_CreateMasteringVoice(engine_, &master_, FAUDIO_DEFAULT_CHANNELS,
                                              FAUDIO_DEFAULT_SAMPLERATE, 0, 0, nullptr),
                  master_)) {
    return false;
  }
  masterChannels_ = MasterChannels(master_);
  Initialize7Fn x3dInitialize = nullptr;
  // The table is null when the library cannot be used. Both 3D functions then stay null and the
  // start continues, since only the engine, the mastering voice and the device details are
  // required up to finishInit.
  if (const FAudioLibraries::X3D7Functions* x3d = libraries_->x3d7().get()) {
    x3dInitialize = x3d->x3dInitialize;
    x3dCalculate_ = x3d->x3dCalculate;
  }
  if (!x3dInitialize)
    Logger::Write(LogLevel::Warning, u"X3DAudioInitialize のロードに失敗しました。");
  FAudioDeviceDetails details{};
  // Here the channel mask comes from the details of device 0, not from the mastering voice as in
  // CXAudio28, so a failed query ends the start.
  if (FAudio_GetDeviceDetails(engine_, 0, &details) != 0) {
    Logger::Write(LogLevel::Fail, u"XAudio2: オーディオデバイス情報の取得に失敗しました。");
    return false;
  }
  Logger::Write(LogLevel::Info, u"サウンドデバイス: " + DisplayName(details));
  channelMask_ = details.OutputFormat.dwChannelMask;
  if (x3dInitialize) {
    // The version-7 function returns nothing, so unlike in CXAudio28 there is no result to test.
    x3dInitialize(channelMask_, kSpeedOfSound, x3d_);
  } else {
    x3dCalculate_ = nullptr;  // it would read an instance never filled
  }
  return finishInit(u"XAudio2: Null Sound の作成に失敗しました。", outputs);
}

std::shared_ptr<SoundProbe> MakeSoundProbe(std::string place) {
  return std::make_shared<SoundProbe>(
      std::vector<os::LibraryFile>{os::LibraryFile(std::move(place))}, nullptr, NameProbeFailure);
}

std::unique_ptr<IQuillonComponent> MakeSoundComponent() {
  static const std::shared_ptr<SoundProbe> probe = MakeSoundProbe(FAudioNames::kLibraryFile);
  return MakeSoundComponentProbing(*probe);
}

std::unique_ptr<IQuillonComponent> MakeSoundComponentProbing(SoundProbe& probe) {
  // The probe binds no functions, so the choice rests on the library opening. One that opens but
  // lacks the creation function still gives CXAudio28, whose init then fails; nothing here falls
  // back to version 7 at that point.
  if (probe.available()) return MakeComponent<CXAudio28>();
  return MakeComponent<CXAudio27>();
}

bool LaunchBrowser(const std::string& url) {
  // Static, so that the throttle's memory of the last launch is shared by all calls.
  static os::BrowserOpener opener(&Time::Milliseconds);
  // The address is tested first, so a refused one never reaches the throttle.
  if (!os::BrowserOpener::IsWebUrl(url) || !opener.throttle()) return false;
  // Not waited for: the opener is reaped whenever it ends.
  return opener.open(url, std::chrono::milliseconds(0));
}

}  // namespace qil
