// The MIDI component on the OS layer's MIDI output: opens the output lazily on first use and
// sends raw messages. Main thread for raw messages; the device handle is shared with the file
// player's thread. The component owns the output system and the open device.
#pragma once

#include <atomic>
#include <memory>

#include "os/midi/MidiOut.hpp"
#include "platform/IQuillonMidi.hpp"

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
  double getElapsedMicrosec() override { return 0; }
  void setPos(double microseconds) override { position_ = microseconds; }
  bool isPaused() override { return paused_; }
  const MidiNoteLists& getNotes() override { return notes_; }
  bool send(const Array<uint8_t>& bytes) override;

 protected:
  // Opens the output when it is not open; false (with a log line) when it cannot be.
  bool openDevice();
  // Ends the player and frees the loaded file.
  void stopAndFree();

  std::unique_ptr<os::MidiSystem> system_;
  std::unique_ptr<os::MidiDevice> device_;
  std::atomic<double> volume_{1.0};
  std::atomic<double> speed_{1.0};
  std::atomic<double> position_{0.0};
  std::atomic<double> transpose_{0.0};
  double length_ = 0;
  uint16_t division_ = 0;
  uint32_t tempo_ = 500000;  // microseconds per quarter note
  MidiNoteLists notes_;
  bool deviceOpen_ = false;
  std::atomic<bool> fileLoaded_{false};
  std::atomic<bool> playing_{false};
  std::atomic<bool> volumeChanged_{false};
  std::atomic<bool> paused_{false};
};

}  // namespace qil
