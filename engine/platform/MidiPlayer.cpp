// The MIDI component's file player: opening a standard MIDI file, the player thread that sends
// its events on time with pause, seek, loop, volume, speed and transpose, and the hand-over
// between the main thread and the player (a mutex and a condition variable, so that no pause,
// resume or stop is lost and nothing waits for ever).
#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "base/Logger.hpp"
#include "platform/CMidi.hpp"
#include "text/Time.hpp"

namespace qil {
namespace {

constexpr double kTransposeStep = 682.625;  // 8192 / 12: a pitch-bend range of +-12 semitones
constexpr uint16_t kBendCentre = 8192;
constexpr uint8_t kDefaultChannelVolume = 100;

uint32_t BendValue(uint16_t bend, double transpose) {
  return uint32_t(std::clamp(double(bend) + transpose * kTransposeStep, 0.0, double(0x3FFF)));
}

bool ReadWholeFile(const String& path, std::vector<uint8_t>& bytes) {
  const std::filesystem::path file(ToUTF8(path));
  std::error_code error;
  // Only regular files: a pipe or a device would block or never end.
  if (!std::filesystem::is_regular_file(file, error)) return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) return false;
  in.seekg(0);
  bytes.resize(size_t(size));
  in.read(reinterpret_cast<char*>(bytes.data()), size);
  return bool(in) || in.gcount() == size;
}

}  // namespace

bool CMidi::loadFile(const String& path) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes)) {
    Logger::Write(LogLevel::Fail, u"MIDI ファイルのオープンに失敗しました。");
    return false;
  }
  switch (midi_file::Load(bytes, song_)) {
    case midi_file::LoadResult::Loaded:
      break;
    case midi_file::LoadResult::NotMidi:
      return false;
    case midi_file::LoadResult::BadTrack:
    case midi_file::LoadResult::NoEvents:
      // A song with nothing to play counts as a bad track: the player needs a first event.
      Logger::Write(LogLevel::Fail, u"MIDI ファイルに不正なトラックが存在します。");
      return false;
  }
  division_ = song_.division;
  length_ = midi_file::BuildNoteLists(song_, notes_);
  return true;
}

bool CMidi::open(const String& path) {
  stopAndFree();
  if (!openDevice()) return false;
  if (!loadFile(path)) {
    song_ = MidiSong{};
    division_ = 0;
    return false;
  }
  fileLoaded_ = true;
  tempo_ = midi_file::kDefaultTempo;
  transpose_ = 0;
  position_ = 0;
  volume_ = 1;
  volumeChanged_ = true;
  speed_ = 1;
  return true;
}

double CMidi::ticksToMicroseconds(uint32_t ticks) {
  return midi_file::TicksToMicroseconds(ticks, tempo_, division_);
}

bool CMidi::play(bool loop) {
  if (player_.joinable()) {
    std::unique_lock lock(playerMutex_);
    if (!paused_) return false;
    paused_ = false;
    playRequest_ = loop ? 2 : -1;
    resumeRequested_ = true;
    playerSignal_.notify_all();
    playerSignal_.wait(lock, [this] { return !playerSuspended_; });
    return true;
  }
  if (!fileLoaded_) return false;
  // Playing before the thread starts, so that its loop sees it.
  playing_ = true;
  paused_ = false;
  playRequest_ = loop ? 2 : 1;
  try {
    player_ = std::thread([this] { playerThread(); });
  } catch (const std::system_error&) {
    playing_ = false;
    playRequest_ = 0;
    Logger::Write(LogLevel::Fail, u"MIDI プレーヤーのスレッドを開始できませんでした。");
    return false;
  }
  return true;
}

void CMidi::pause() {
  if (!player_.joinable()) return;
  std::unique_lock lock(playerMutex_);
  paused_ = true;
  playerSignal_.notify_all();
  playerSignal_.wait(lock, [this] { return playerSuspended_; });
}

void CMidi::stop() {
  if (!player_.joinable()) return;
  position_ = 0;
  pause();
}

void CMidi::stopAndFree() {
  if (player_.joinable()) {
    {
      std::lock_guard lock(playerMutex_);
      paused_ = false;
      playing_ = false;
      resumeRequested_ = true;
      playerSignal_.notify_all();
    }
    player_.join();
    allNotesOff();
  }
  playing_ = false;
  paused_ = false;
  playerSuspended_ = false;
  resumeRequested_ = false;
  playRequest_ = 0;
  song_ = MidiSong{};
  volume_ = 1;
  speed_ = 1;
  position_ = 0;
  length_ = 0;
  for (auto& list : notes_) list.clear();
  transpose_ = 0;
  division_ = 0;
  fileLoaded_ = false;
}

int64_t CMidi::elapsedLocked() {
  if (!clock_.running) return 0;
  if (clock_.paused) return clock_.accumulated;
  const int64_t now = Time::Nanoseconds();
  clock_.accumulated += int64_t(double(now - clock_.start) * clock_.speed);
  clock_.start = now;
  return clock_.accumulated;
}

void CMidi::resetClock(bool run) {
  std::lock_guard lock(clockMutex_);
  clock_.accumulated = 0;
  clock_.running = run;
  clock_.paused = !run;
  clock_.start = Time::Nanoseconds();
}

double CMidi::getElapsedMicrosec() {
  std::lock_guard lock(clockMutex_);
  return double(elapsedLocked() / 1000);
}

void CMidi::sendShort(uint8_t status, uint8_t data1, uint8_t data2) {
  if (device_) device_->shortMsg(uint32_t(status) | uint32_t(data1) << 8 | uint32_t(data2) << 16);
}

void CMidi::allNotesOff() {
  for (uint8_t channel = 0; channel < 16; ++channel) {
    for (uint8_t note = 0; note < 128; ++note) sendShort(0x80 | channel, note, 0);
  }
}

bool CMidi::suspendPlayer() {
  std::unique_lock lock(playerMutex_);
  playerSuspended_ = true;
  playerSignal_.notify_all();
  playerSignal_.wait(lock, [this] { return resumeRequested_ || !playing_; });
  resumeRequested_ = false;
  playerSuspended_ = false;
  playerSignal_.notify_all();
  return playing_;
}

void CMidi::playerThread() {
  std::array<uint16_t, 16> bend;
  bend.fill(kBendCentre);
  std::array<uint8_t, 16> volume;
  volume.fill(kDefaultChannelVolume);
  std::array<std::array<uint8_t, 128>, 16> chase{};
  double s = 0;  // song time of the current event in this pass, microseconds
  size_t current = song_.events.size();  // none
  bool seeking = false;
  double factor = 1;
  double appliedTranspose = 0;
  double speed = speed_;
  {
    std::lock_guard lock(clockMutex_);
    clock_.speed = speed;
    clock_.accumulated = 0;
    clock_.running = true;
    clock_.paused = false;
    clock_.start = Time::Nanoseconds();
  }
  const std::vector<MidiEvent>& events = song_.events;
  auto restartFromTop = [&] {
    for (auto& channel : chase) channel.fill(0);
    current = 0;
    seeking = true;
    s = 0;
  };
  while (playing_) {
    // 1. A new speed: the time so far counts at the old one.
    if (speed_ != speed) {
      std::lock_guard lock(clockMutex_);
      const double next = speed_;
      if (next != clock_.speed) {
        if (clock_.running) {
          elapsedLocked();
        } else {
          clock_.accumulated = 0;
        }
        clock_.speed = next;
      }
      speed = next;
    }
    // 2. The start of a pass, or the end of the song.
    if (current >= events.size()) {
      if (playRequest_ > 0) {
        current = 0;
        resetClock(true);
        position_ = 0;
      } else {
        resetClock(false);
        position_ = 0;
        allNotesOff();
        paused_ = true;
        if (!suspendPlayer()) break;
        restartFromTop();
        resetClock(true);
      }
      int32_t once = 1;
      if (!playRequest_.compare_exchange_strong(once, 0)) {
        int32_t resume = -1;
        playRequest_.compare_exchange_strong(resume, 0);
      }
      s = 0;
    }
    // 3. Paused: silence, then wait for play (which seeks back to the position).
    if (paused_) {
      {
        std::lock_guard lock(clockMutex_);
        elapsedLocked();
        clock_.paused = true;
      }
      allNotesOff();
      if (!suspendPlayer()) break;
      restartFromTop();
      continue;
    }
    const MidiEvent& event = events[current];
    // 4. Wait until the event is due.
    if (event.delta != 0) {
      const double d = ticksToMicroseconds(event.delta);
      s += d;
      if (!seeking) {
        position_ = position_ + d;
        int64_t elapsed;
        {
          std::lock_guard lock(clockMutex_);
          elapsed = elapsedLocked();
        }
        const double waitUs = std::max(0.0, (s - double(elapsed) / 1000) / speed);
        if (waitUs > 0) {
          std::unique_lock lock(playerMutex_);
          const bool interrupted =
              playerSignal_.wait_for(lock, std::chrono::duration<double, std::micro>(waitUs),
                                     [this] { return paused_ || !playing_; });
          // Paused or stopped during the wait: the event is not sent; play seeks again.
          if (interrupted) continue;
        }
      }
    }
    // 5. A new master volume.
    if (const Optional<double> v = takeVolumeChange()) {
      factor = v.value();
      for (uint8_t c = 0; c < 16; ++c) sendShort(0xB0 | c, 7, uint8_t(volume[c] * factor));
    }
    // 6. A new transpose, through every channel's pitch bend.
    const double transpose = transpose_;
    if (transpose != appliedTranspose) {
      for (uint8_t c = 0; c < 16; ++c) {
        const uint32_t value = BendValue(bend[c], transpose);
        sendShort(0xE0 | c, value & 0x7F, uint8_t(value >> 7));
      }
      appliedTranspose = transpose;
    }
    // 7. The event itself.
    if (event.status == 0xFF) {
      if (event.metaType == 0x51 && event.length == 3) {
        const uint8_t* d = song_.dataOf(event);
        tempo_ = uint32_t(d[0]) << 16 | uint32_t(d[1]) << 8 | d[2];
      }
    } else if (event.status == 0xF0) {
      if (device_) device_->longMsg(std::span(song_.dataOf(event), event.length));
    } else if (event.status == 0xF7) {
      // An escape packet continues a message the file split; the output takes whole messages.
    } else {
      const uint8_t m = event.status;
      uint8_t a = event.data1;
      uint8_t b = event.data2;
      const uint8_t kind = m & 0xF0;
      const uint8_t channel = m & 0x0F;
      bool send = true;
      if (kind == 0xB0 && a == 7) {
        volume[channel] = b;
        b = uint8_t(b * factor);
      } else if (kind == 0xE0) {
        bend[channel] = uint16_t(((b << 7) & 0x3FFF) | (a & 0x7F));
        const uint32_t value = BendValue(bend[channel], transpose);
        a = value & 0x7F;
        b = uint8_t(value >> 7);
      }
      if (seeking && kind == 0x80) {
        chase[channel][a & 0x7F] = 0;
        send = false;
      } else if (seeking && kind == 0x90) {
        chase[channel][a & 0x7F] = b;
        send = false;
      }
      if (send) sendShort(m, a, b);
    }
    // 8. The seek has reached the position: sound what should be sounding, and go on from
    // there in time.
    if (seeking && s >= position_) {
      for (uint8_t c = 0; c < 16; ++c) {
        for (uint8_t n = 0; n < 128; ++n) {
          if (chase[c][n] != 0) sendShort(0x90 | c, n, chase[c][n]);
        }
      }
      std::lock_guard lock(clockMutex_);
      clock_.running = clock_.running || position_ != 0;
      clock_.accumulated = int64_t(position_ * 1000);
      clock_.start = Time::Nanoseconds();
      if (clock_.running && clock_.paused) {
        clock_.paused = false;
        clock_.start = Time::Nanoseconds();
      }
      seeking = false;
    }
    // 9. On to the next event.
    ++current;
  }
  resetClock(false);
}

}  // namespace qil
