// Back-end choice for MIDI output and the message-length rules the back ends share.
#include "os/midi/MidiOut.hpp"

#include <cstdlib>

namespace qil::os {

size_t ShortMessageLength(uint32_t word, uint8_t runningStatus) {
  const uint8_t status = word & 0xFF;
  if (status < 0x80) {
    // Running status: the data bytes of the last channel message, without its status.
    return runningStatus ? ShortMessageLength(runningStatus, 0) - 1 : 0;
  }
  switch (status & 0xF0) {
    case 0xC0:
    case 0xD0:
      return 2;
    case 0xF0:
      break;
    default:
      return 3;
  }
  switch (status) {
    case 0xF0:
    case 0xF7:
      return 0;  // system exclusive goes as a long message
    case 0xF1:
    case 0xF3:
      return 2;
    case 0xF2:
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
