// A Midi component that does nothing, for engines built without a MIDI output (tests).
#pragma once

#include "platform/IQuillonMidi.hpp"

namespace qil {

// Stands for a player with nothing loaded: opening, playing and sending fail, and times and
// positions read zero. Setters are ignored, so volume and speed stay at 1 and transpose at 0.
class NullMidi : public IQuillonMidi {
 public:
  bool open(const String&) override { return false; }
  bool play(bool) override { return false; }
  void pause() override {}
  void stop() override {}
  void close() override {}
  bool isPlaying() override { return false; }
  double ticksToMicroseconds(uint32_t) override { return 0; }
  // An empty result means no change is waiting, which differs from a change to volume 0.
  Optional<double> takeVolumeChange() override { return {}; }
  void setVolume(double) override {}
  double getVolume() override { return 1; }
  void setSpeed(double) override {}
  double getSpeed() override { return 1; }
  void setTranspose(double) override {}
  double getTranspose() override { return 0; }
  double getLength() override { return 0; }
  double getPos() override { return 0; }
  double getElapsedMicrosec() override { return 0; }
  void setPos(double) override {}
  bool isPaused() override { return false; }
  const MidiNoteLists& getNotes() override { return notes_; }
  bool send(const Array<uint8_t>&) override { return false; }

 private:
  // Kept as a member because getNotes returns a reference that must outlive the call.
  MidiNoteLists notes_;
};

}  // namespace qil
