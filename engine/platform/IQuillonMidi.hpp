// The MIDI component (slot 16): raw MIDI messages to the system's synthesiser, and the
// standard-MIDI-file player that shares its output. Raw messages come from the main thread; the
// player has a thread of its own. The component owns the output device and the loaded song.
#pragma once

#include <array>
#include <cstdint>

#include "base/Component.hpp"
#include "text/Array.hpp"
#include "text/Optional.hpp"
#include "text/String.hpp"

namespace qil {

// One note of a loaded song: note number 0..127, onset and duration in milliseconds.
struct MidiNote {
  uint32_t note = 0;
  int32_t onset = 0;
  int32_t duration = 0;
};

using MidiNoteLists = std::array<Array<MidiNote>, 16>;  // one list per MIDI channel

class IQuillonMidi : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Midi;

  // Loads a standard MIDI file; raw messages are refused while one is loaded.
  virtual bool open(const String& path) = 0;
  virtual bool play(bool loop) = 0;
  virtual void pause() = 0;
  // Stops and rewinds to 0.
  virtual void stop() = 0;
  // Ends playback, frees the file and closes the device.
  virtual void close() = 0;
  virtual bool isPlaying() = 0;
  virtual double ticksToMicroseconds(uint32_t ticks) = 0;
  // The volume, once, after it changed; empty otherwise.
  virtual Optional<double> takeVolumeChange() = 0;
  virtual void setVolume(double volume) = 0;  // clamped to 0..1
  virtual double getVolume() = 0;
  virtual void setSpeed(double speed) = 0;  // clamped to 0.1..10
  virtual double getSpeed() = 0;
  virtual void setTranspose(double semitones) = 0;  // clamped to -12..12
  virtual double getTranspose() = 0;
  virtual double getLength() = 0;  // microseconds
  virtual double getPos() = 0;     // microseconds
  virtual double getElapsedMicrosec() = 0;
  virtual void setPos(double microseconds) = 0;
  virtual bool isPaused() = 0;
  virtual const MidiNoteLists& getNotes() = 0;
  // One raw message: a channel message of 1 to 3 bytes, or system exclusive starting 0xF0.
  virtual bool send(const Array<uint8_t>& bytes) = 0;
};

}  // namespace qil
