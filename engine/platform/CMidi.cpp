// The MIDI component: the output device and raw messages (the file player is MidiPlayer.cpp).
#include "platform/CMidi.hpp"

#include <algorithm>
#include <span>

#include "base/Logger.hpp"

namespace qil {
namespace {

String OpenFailureText(uint32_t result) {
  switch (result) {
    case os::kMidiError:
      return u"midiOutOpen Failed: MMSYSERR_ERROR";
    case os::kMidiBadDeviceId:
      return u"midiOutOpen Failed: 指定されたデバイス識別子は範囲外です。";
    case os::kMidiAllocated:
      return u"midiOutOpen Failed: Midi デバイスは他のアプリケーションに使用されています。";
    case os::kMidiNoMemory:
      return u"midiOutOpen Failed: システムはメモリを割り当てられないか、またはロックできません。";
    case os::kMidiInvalidParam:
      return u"midiOutOpen Failed: 指定されたポインタまたは構造体は無効です。";
    case os::kMidiNoDevice:
      return u"midiOutOpen Failed: Midi ポートが見つかりませんでした。";
    default:
      return u"midiOutOpen Failed: 不明なエラー: " + WidenASCII(std::to_string(result));
  }
}

// What the output tells of itself, from whichever thread finds it out: a degraded output is a
// warning, one that failed (every later message is refused) a failure.
void LogNotice(const os::MidiNotice& notice) {
  Logger::Write(notice.kind == os::MidiNotice::Kind::Failed ? LogLevel::Fail : LogLevel::Warning,
                FromUTF8(notice.text));
}

}  // namespace

CMidi::CMidi() = default;

CMidi::CMidi(std::unique_ptr<os::MidiSystem> system) : system_(std::move(system)) {}

CMidi::~CMidi() {
  if (deviceOpen_) close();
}

bool CMidi::openDevice() {
  if (deviceOpen_) return true;
  if (!system_) system_ = os::CreateMidiSystem();
  if (system_->numDevs() == 0) {
    Logger::WriteOnce(LogLevel::Fail, 0, u"使用できる MIDI 出力デバイスがありません。");
    return false;
  }
  const uint32_t result = system_->open(&device_, LogNotice);
  if (result != os::kMidiNoError || !device_) {
    device_.reset();
    Logger::Write(LogLevel::Fail, OpenFailureText(result));
    return false;
  }
  deviceOpen_ = true;
  return true;
}

bool CMidi::send(const Array<uint8_t>& bytes) {
  if (!openDevice() || fileLoaded_) return false;
  if (bytes.empty()) return false;
  if (bytes[0] == midi_file::kSystemExclusive) {
    // The output has consumed the data when longMsg returns: the call is synchronous.
    return device_->longMsg(std::span(bytes.data(), bytes.size())) == os::kMidiNoError;
  }
  if (bytes.size() > 3) return false;
  uint32_t word = bytes[0];
  if (bytes.size() > 1) word |= uint32_t(bytes[1]) << 8;
  if (bytes.size() > 2) word |= uint32_t(bytes[2]) << 16;
  return device_->shortMsg(word) == os::kMidiNoError;
}

void CMidi::close() {
  stopAndFree();
  device_.reset();
  deviceOpen_ = false;
}

Optional<double> CMidi::takeVolumeChange() {
  if (!volumeChanged_.exchange(false)) return {};
  return volume_.load();
}

void CMidi::setVolume(double volume) {
  const double clamped = std::clamp(volume, 0.0, 1.0);
  if (volume_.exchange(clamped) != clamped) volumeChanged_ = true;
}

void CMidi::setSpeed(double speed) {
  speed_ = std::clamp(speed, 0.1, 10.0);
}

void CMidi::setTranspose(double semitones) {
  transpose_ = std::clamp(semitones, -12.0, 12.0);
}

}  // namespace qil
