// The MIDI component on the OS layer's MIDI output: opens the output lazily on first use, sends
// raw messages, and plays standard MIDI files on a player thread of its own. Every operation is
// for the main thread; the player thread owns the device while a file plays. The component owns
// the output system, the open device, the loaded song and the player thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "os/midi/MidiOut.hpp"
#include "platform/IQuillonMidi.hpp"
#include "platform/MidiFile.hpp"

namespace qil {

class CMidi : public IQuillonMidi {
 public:
  CMidi();
  // On `system` instead of the process's MIDI output (tests).
  explicit CMidi(std::unique_ptr<os::MidiSystem> system);
  ~CMidi() override;

  bool open(const String& path) override;
  bool play(bool loop) override;
  void pause() override;
  void stop() override;
  void close() override;
  // The player thread exists.
  bool isPlaying() override { return playing_; }
  double ticksToMicroseconds(uint32_t ticks) override;
  Optional<double> takeVolumeChange() override;
  void setVolume(double volume) override;
  double getVolume() override { return volume_; }
  void setSpeed(double speed) override;
  double getSpeed() override { return speed_; }
  void setTranspose(double semitones) override;
  double getTranspose() override { return transpose_; }
  double getLength() override { return length_; }
  double getPos() override { return position_; }
  double getElapsedMicrosec() override;
  void setPos(double microseconds) override { position_ = microseconds; }
  bool isPaused() override { return paused_; }
  const MidiNoteLists& getNotes() override { return notes_; }
  bool send(const Array<uint8_t>& bytes) override;

 protected:
  // Opens the output when it is not open; false (with a log line) when it cannot be. An output
  // that opened may log one line later, from a thread of its own, when it finds itself degraded
  // or failed.
  bool openDevice();
  // Ends the player and frees the loaded file.
  void stopAndFree();
  bool loadFile(const String& path);

  // The song clock: song time in nanoseconds, advancing `speed` times as fast as wall time.
  struct MidiClock {
    double speed = 1;
    int64_t start = 0;
    int64_t accumulated = 0;
    bool running = false;
    bool paused = true;
  };
  // Under clockMutex_: the elapsed song time, folded into the accumulated time.
  int64_t elapsedLocked();
  void resetClock(bool run);

  // The player thread's state over one play (MidiPlayer.cpp).
  struct PlayerState;
  void playerThread();
  // The steps of one round of the player's loop, in order.
  void applySpeedChange(PlayerState& state);
  // At the start of a pass or the end of the song; false when the player is to end.
  bool startPass(PlayerState& state);
  // Paused: silence, then the wait for play (which seeks back to the position); false at the end.
  bool holdWhilePaused(PlayerState& state);
  // Waits until `event` is due; false when a pause or stop came first (the event is not sent).
  bool waitUntilDue(PlayerState& state, const MidiEvent& event);
  void applyVolumeChange(PlayerState& state);
  void applyTranspose(PlayerState& state);
  void sendEvent(PlayerState& state, const MidiEvent& event);
  // The seek has reached the position: sounds what should be sounding and goes on in time.
  void endSeek(PlayerState& state);
  void sendShort(uint8_t status, uint8_t data1, uint8_t data2);
  void allNotesOff();
  // Player thread: marks itself suspended and waits for play or the end; false at the end.
  bool suspendPlayer();

  std::unique_ptr<os::MidiSystem> system_;
  std::unique_ptr<os::MidiDevice> device_;
  std::atomic<double> volume_{1.0};
  std::atomic<double> speed_{1.0};
  std::atomic<double> position_{0.0};
  std::atomic<double> transpose_{0.0};
  double length_ = 0;
  uint16_t division_ = 0;
  std::atomic<uint32_t> tempo_{500000};  // microseconds per quarter note
  MidiSong song_;
  std::thread player_;
  // The hand-over between the main thread and the player: suspended and resume requests, and
  // the wake-up of the player's waits. paused_ and playing_ are written under it too, so that
  // no wake-up is lost.
  std::mutex playerMutex_;
  std::condition_variable playerSignal_;
  bool playerSuspended_ = false;
  bool resumeRequested_ = false;
  std::atomic<int32_t> playRequest_{0};  // 1 play once, 2 loop, -1 resume once, 0 taken
  std::mutex clockMutex_;
  MidiClock clock_;
  MidiNoteLists notes_;
  bool deviceOpen_ = false;
  std::atomic<bool> fileLoaded_{false};
  std::atomic<bool> playing_{false};
  std::atomic<bool> volumeChanged_{false};
  std::atomic<bool> paused_{false};
};

}  // namespace qil
