// The MIDI player's schedule: start, per-frame timing, blanks skipped, stop at the range end.
#include "play/LkMidiPlayer.hpp"

#include <utility>

#include "platform/Midi.hpp"
#include "platform/MidiFile.hpp"

namespace qil {

Array<uint8_t> MakeProgramChange(int32_t channel, uint8_t program) {
  return Array<uint8_t>{
      static_cast<uint8_t>(midi_file::kProgramChange | (channel & midi_file::kChannelMask)),
      static_cast<uint8_t>(program & 0x7F)};
}

Array<uint8_t> MakeNoteOn(int32_t channel, uint8_t note, uint8_t velocity) {
  return Array<uint8_t>{
      static_cast<uint8_t>(midi_file::kNoteOn | (channel & midi_file::kChannelMask)),
      static_cast<uint8_t>(note & 0x7F), velocity};
}

Array<uint8_t> MakeNoteOff(int32_t channel, uint8_t note, uint8_t velocity) {
  return Array<uint8_t>{
      static_cast<uint8_t>(midi_file::kNoteOff | (channel & midi_file::kChannelMask)),
      static_cast<uint8_t>(note & 0x7F), velocity};
}

LkMidiPlayer::LkMidiPlayer(LkScore& score, LkSettings& settings, Sender send)
    : score_(score), settings_(settings), send_(std::move(send)) {
  if (!send_) send_ = [](const Array<uint8_t>& bytes) { return Midi::Send(bytes); };
  send_(MakeProgramChange(kChannel, kProgram));
}

void LkMidiPlayer::start() {
  if (score_.columnCount() == 0) return;
  // A play column left behind by deleted columns has nothing to play.
  if (score_.playColumn < 0 || score_.playColumn >= score_.columnCount()) return;
  score_.mode = LkScoreMode::Playing;
  if (!score_.isPlayNoteSilent(0)) noteOn(score_.playPitch(0));
}

void LkMidiPlayer::stop() {
  score_.mode = LkScoreMode::Editing;
  score_.playElapsed = 0.0f;
  score_.rewindPlay();
}

void LkMidiPlayer::update() {
  if (settings_.modalLock != 0) return;
  if (settings_.playRequest == 1) {
    settings_.playRequest = 0;
    if (score_.mode != LkScoreMode::Playing && score_.columnCount() > 0) {
      start();
    } else if (score_.mode == LkScoreMode::Playing) {
      if (sounding_) {
        noteOff();
      } else {
        send_(MakeNoteOff(kChannel, score_.playPitch(0), kVelocity));
      }
      stop();
    }
  }
  if (score_.mode != LkScoreMode::Playing) return;
  // The frame deltas are whole milliseconds of the engine's clock, added up in a float: the
  // reading at each end of the elapsed time is truncated to the millisecond, and the float sum
  // rounds down as often as up (30 deltas of 16 and 17 ms making 500 ms mostly add up to a
  // little less than 0.5). An elapsed time a millisecond short of the duration has reached it;
  // the half millisecond beyond that is room for the float sum.
  constexpr float kReached = 0.0015f;
  if (score_.playElapsed + kReached < score_.playColumnDuration()) {
    score_.playElapsed += score_.frameDelta;
    return;
  }
  score_.playElapsed = 0.0f;
  noteOff();
  score_.advancePlay();
  if (atEnd()) {
    stop();
    return;
  }
  while (score_.playNoteState(0) == kNoteBlank) {
    score_.advancePlay();
    if (atEnd()) {
      stop();
      return;
    }
  }
  if (score_.playNoteState(0) == kNoteSound) noteOn(score_.playPitch(0));
}

void LkMidiPlayer::noteOn(uint8_t pitch) {
  send_(MakeNoteOn(kChannel, pitch, kVelocity));
  sounding_ = true;
  soundingPitch_ = pitch;
}

void LkMidiPlayer::noteOff() {
  if (!sounding_) return;
  send_(MakeNoteOff(kChannel, soundingPitch_, kVelocity));
  sounding_ = false;
}

bool LkMidiPlayer::atEnd() const {
  // Past the count as well, so a range end beyond a shortened score still stops.
  return score_.playColumn >= score_.columnCount() || score_.playColumn == score_.playEnd;
}

}  // namespace qil
