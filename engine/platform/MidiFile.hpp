// Standard MIDI files: the reader that turns a file's bytes into one playable event list (the
// tracks merged by time), and the per-channel note lists built from it. Any thread; a MidiSong
// is a plain value owned by whoever loaded it, and its events and their data are freed together.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "os/midi/MidiBytes.hpp"
#include "platform/IQuillonMidi.hpp"

namespace qil {

// One event of a song. Meta events have status 0xFF; system exclusive 0xF0 (its data starts
// with the 0xF0) and the escape 0xF7 (its data as in the file).
struct MidiEvent {
  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;  // 0 for program change and channel pressure
  uint8_t metaType = 0;
  uint32_t length = 0;  // bytes of data
  uint32_t data = 0;    // where they start in MidiSong::bytes
  uint32_t delta = 0;   // ticks since the previous event of the same list
};

struct MidiSong {
  uint16_t format = 0;
  uint16_t tracks = 0;
  uint16_t division = 0;          // ticks per quarter note
  std::vector<MidiEvent> events;  // the playable list, in order
  std::vector<uint8_t> bytes;     // the data of every event

  const uint8_t* dataOf(const MidiEvent& event) const { return bytes.data() + event.data; }
};

namespace midi_file {

// Status bytes: a channel message's kind is its high nibble, its channel the low one. They are
// the outputs' own; a file adds the escape (0xF7, data as in the file) and meta events (0xFF,
// which on the wire would be a system reset).
using os::midi::kChannelMask;
using os::midi::kChannelPressure;
using os::midi::kControlChange;
using os::midi::kKindMask;
using os::midi::kNoteOff;
using os::midi::kNoteOn;
using os::midi::kPitchBend;
using os::midi::kProgramChange;
using os::midi::kSystemExclusive;
inline constexpr uint8_t kEscape = os::midi::kEndOfExclusive;
inline constexpr uint8_t kMeta = 0xFF;
inline constexpr uint8_t kMetaTempo = 0x51;   // three bytes: microseconds per quarter note
inline constexpr uint8_t kChannelVolume = 7;  // the controller of a channel's volume
inline constexpr uint8_t kChannels = 16;
inline constexpr uint8_t kNotes = 128;

inline constexpr uint32_t kDefaultTempo = 500000;  // microseconds per quarter note
inline constexpr uint8_t kNoteOnThreshold = 16;    // lower velocities end a note

enum class LoadResult {
  Loaded,
  NotMidi,   // no "MThd" header of length 6, or a division of 0
  BadTrack,  // a track failed; its warning (if any) has been logged
  NoEvents,  // nothing to play (no track, or tracks holding only their end)
};

// Reads the whole file into `song`. Warnings about a bad track are logged here; the caller
// writes the failure line.
LoadResult Load(std::span<const uint8_t> file, MidiSong& song);

// Microseconds of `ticks` at `tempo` microseconds per quarter note.
inline double TicksToMicroseconds(uint32_t ticks, uint32_t tempo, uint16_t division) {
  return division == 0 ? 0.0 : double(tempo) * double(ticks) / double(division);
}

// The notes of each channel, sorted by onset, then note; returns the song's length in
// microseconds. Tempo events are followed from the default tempo.
double BuildNoteLists(const MidiSong& song, MidiNoteLists& notes);

}  // namespace midi_file
}  // namespace qil
