// Playback of the score's play range through the MIDI output: one voice on channel 0, one
// column after another, timed by the frame delta the application stores in the score.
// Requests arrive through the settings' playRequest. Main thread only; the player keeps
// references to the score and settings, which must outlive it.
#pragma once

#include <cstdint>
#include <functional>

#include "model/LkScore.hpp"
#include "model/LkSettings.hpp"
#include "text/Array.hpp"

namespace qil {

// The editor's MIDI messages. The velocity byte passes through unmasked.
Array<uint8_t> MakeProgramChange(int32_t channel, uint8_t program);
Array<uint8_t> MakeNoteOn(int32_t channel, uint8_t note, uint8_t velocity);
Array<uint8_t> MakeNoteOff(int32_t channel, uint8_t note, uint8_t velocity);

class LkMidiPlayer {
 public:
  // Where messages go; Midi::Send unless a test gives its own. The result is not used.
  using Sender = std::function<bool(const Array<uint8_t>&)>;

  static constexpr int32_t kChannel = 0;
  static constexpr uint8_t kProgram = 26;
  static constexpr uint8_t kVelocity = 64;

  // Sends program change 26 on channel 0.
  LkMidiPlayer(LkScore& score, LkSettings& settings, Sender send = {});

  // Playing mode; the play column's note sounds unless it is a rest or a blank. Nothing
  // happens without columns or while the play column lies outside the score.
  void start();
  // Editing mode, elapsed time 0, the play column back at the range start. Sends nothing.
  void stop();
  // Once per frame: takes a play request (start, or note-off and stop), then times the play
  // column and moves on when it has ended. Nothing while the modal lock is taken.
  void update();

 private:
  void noteOn(uint8_t pitch);
  // The note this player turned on, whatever the play column holds by now.
  void noteOff();
  bool atEnd() const;

  LkScore& score_;
  LkSettings& settings_;
  Sender send_;
  bool sounding_ = false;
  uint8_t soundingPitch_ = 0;
};

}  // namespace qil
