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
  // Rewound once the player is held: until then it moves the position on with each event, and
  // a rewind before that could be lost.
  pause();
  position_ = 0;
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
  for (uint8_t channel = 0; channel < midi_file::kChannels; ++channel) {
    for (uint8_t note = 0; note < midi_file::kNotes; ++note) {
      sendShort(midi_file::kNoteOff | channel, note, 0);
    }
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

// What the player has told each channel, the notes a seek found sounding, and where the song
// stands in the current pass.
struct CMidi::PlayerState {
  std::array<uint16_t, midi_file::kChannels> bend;
  std::array<uint8_t, midi_file::kChannels> volume;
  std::array<std::array<uint8_t, midi_file::kNotes>, midi_file::kChannels> chase{};
  double songTime = 0;  // of the current event in this pass, microseconds
  size_t current = 0;   // the current event; the song's size for none
  bool seeking = false;
  double factor = 1;  // the master volume applied to every channel volume
  double appliedTranspose = 0;
  double speed = 1;

  void restartFromTop() {
    for (auto& channel : chase) channel.fill(0);
    current = 0;
    seeking = true;
    songTime = 0;
  }
};

void CMidi::playerThread() {
  PlayerState state;
  state.bend.fill(kBendCentre);
  state.volume.fill(kDefaultChannelVolume);
  state.current = song_.events.size();
  state.speed = speed_;
  {
    std::lock_guard lock(clockMutex_);
    clock_.speed = state.speed;
    clock_.accumulated = 0;
    clock_.running = true;
    clock_.paused = false;
    clock_.start = Time::Nanoseconds();
  }
  while (playing_) {
    applySpeedChange(state);
    if (state.current >= song_.events.size() && !startPass(state)) break;
    if (paused_) {
      if (!holdWhilePaused(state)) break;
      continue;
    }
    const MidiEvent& event = song_.events[state.current];
    if (!waitUntilDue(state, event)) continue;
    applyVolumeChange(state);
    applyTranspose(state);
    sendEvent(state, event);
    if (state.seeking && state.songTime >= position_) endSeek(state);
    ++state.current;
  }
  resetClock(false);
}

// A new speed: the time so far counts at the old one.
void CMidi::applySpeedChange(PlayerState& state) {
  if (speed_ == state.speed) return;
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
  state.speed = next;
}

bool CMidi::startPass(PlayerState& state) {
  if (playRequest_ > 0) {
    state.current = 0;
    resetClock(true);
    position_ = 0;
  } else {
    resetClock(false);
    position_ = 0;
    allNotesOff();
    paused_ = true;
    if (!suspendPlayer()) return false;
    state.restartFromTop();
    resetClock(true);
  }
  int32_t once = 1;
  if (!playRequest_.compare_exchange_strong(once, 0)) {
    int32_t resume = -1;
    playRequest_.compare_exchange_strong(resume, 0);
  }
  state.songTime = 0;
  return true;
}

bool CMidi::holdWhilePaused(PlayerState& state) {
  {
    std::lock_guard lock(clockMutex_);
    elapsedLocked();
    clock_.paused = true;
  }
  allNotesOff();
  if (!suspendPlayer()) return false;
  state.restartFromTop();
  return true;
}

bool CMidi::waitUntilDue(PlayerState& state, const MidiEvent& event) {
  if (event.delta == 0) return true;
  const double delta = ticksToMicroseconds(event.delta);
  state.songTime += delta;
  if (state.seeking) return true;
  position_ = position_ + delta;
  int64_t elapsed;
  {
    std::lock_guard lock(clockMutex_);
    elapsed = elapsedLocked();
  }
  const double waitUs = std::max(0.0, (state.songTime - double(elapsed) / 1000) / state.speed);
  if (waitUs <= 0) return true;
  std::unique_lock lock(playerMutex_);
  const bool interrupted =
      playerSignal_.wait_for(lock, std::chrono::duration<double, std::micro>(waitUs),
                             [this] { return paused_ || !playing_; });
  // Paused or stopped during the wait: play seeks again.
  return !interrupted;
}

void CMidi::applyVolumeChange(PlayerState& state) {
  const Optional<double> v = takeVolumeChange();
  if (!v) return;
  state.factor = v.value();
  for (uint8_t c = 0; c < midi_file::kChannels; ++c) {
    sendShort(midi_file::kControlChange | c, midi_file::kChannelVolume,
              uint8_t(state.volume[c] * state.factor));
  }
}

// A new transpose reaches every channel through its pitch bend.
void CMidi::applyTranspose(PlayerState& state) {
  const double transpose = transpose_;
  if (transpose == state.appliedTranspose) return;
  for (uint8_t c = 0; c < midi_file::kChannels; ++c) {
    const uint32_t value = BendValue(state.bend[c], transpose);
    sendShort(midi_file::kPitchBend | c, value & 0x7F, uint8_t(value >> 7));
  }
  state.appliedTranspose = transpose;
}

void CMidi::sendEvent(PlayerState& state, const MidiEvent& event) {
  if (event.status == midi_file::kMeta) {
    if (event.metaType == midi_file::kMetaTempo && event.length == 3) {
      const uint8_t* d = song_.dataOf(event);
      tempo_ = uint32_t(d[0]) << 16 | uint32_t(d[1]) << 8 | d[2];
    }
    return;
  }
  if (event.status == midi_file::kSystemExclusive) {
    if (device_) device_->longMsg(std::span(song_.dataOf(event), event.length));
    return;
  }
  // An escape packet continues a message the file split; the output takes whole messages.
  if (event.status == midi_file::kEscape) return;
  const uint8_t m = event.status;
  uint8_t a = event.data1;
  uint8_t b = event.data2;
  const uint8_t kind = m & midi_file::kKindMask;
  const uint8_t channel = m & midi_file::kChannelMask;
  if (kind == midi_file::kControlChange && a == midi_file::kChannelVolume) {
    state.volume[channel] = b;
    b = uint8_t(b * state.factor);
  } else if (kind == midi_file::kPitchBend) {
    state.bend[channel] = uint16_t(((b << 7) & 0x3FFF) | (a & 0x7F));
    const uint32_t value = BendValue(state.bend[channel], state.appliedTranspose);
    a = value & 0x7F;
    b = uint8_t(value >> 7);
  }
  // A seek only notes which notes sound at the position.
  if (state.seeking && kind == midi_file::kNoteOff) {
    state.chase[channel][a & 0x7F] = 0;
  } else if (state.seeking && kind == midi_file::kNoteOn) {
    state.chase[channel][a & 0x7F] = b;
  } else {
    sendShort(m, a, b);
  }
}

void CMidi::endSeek(PlayerState& state) {
  for (uint8_t c = 0; c < midi_file::kChannels; ++c) {
    for (uint8_t n = 0; n < midi_file::kNotes; ++n) {
      if (state.chase[c][n] != 0) sendShort(midi_file::kNoteOn | c, n, state.chase[c][n]);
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
  state.seeking = false;
}

}  // namespace qil
