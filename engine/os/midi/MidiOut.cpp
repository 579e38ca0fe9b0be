// Back-end choice for MIDI output and the message-length rules the back ends share.
#include "os/midi/MidiOut.hpp"

#include <cstdlib>

#include "os/midi/MidiBytes.hpp"

namespace qil::os {

size_t ShortMessageLength(uint32_t word, uint8_t runningStatus) {
  const uint8_t status = word & 0xFF;
  if (status < midi::kNoteOff) {
    // Running status: the data bytes of the last channel message, without its status.
    return runningStatus ? ShortMessageLength(runningStatus, 0) - 1 : 0;
  }
  switch (status & midi::kKindMask) {
    case midi::kProgramChange:
    case midi::kChannelPressure:
      return 2;
    case midi::kSystemExclusive:
      break;
    default:
      return 3;
  }
  switch (status) {
    case midi::kSystemExclusive:
    case midi::kEndOfExclusive:
      return 0;  // system exclusive goes as a long message
    case midi::kTimeCodeQuarterFrame:
    case midi::kSongSelect:
      return 2;
    case midi::kSongPosition:
      return 3;
    default:
      return 1;
  }
}

std::unique_ptr<MidiSystem> CreateMidiSystem() {
  auto synth = CreateSynthMidiSystem();
  const char* capture = std::getenv("QIL_MIDI_CAPTURE");
  if (capture && *capture) return CreateCaptureMidiSystem(capture, std::move(synth));
  return synth;
}

}  // namespace qil::os
