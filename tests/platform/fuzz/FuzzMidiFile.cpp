// libFuzzer entry for the standard MIDI file reader: any bytes either load into a song whose
// events and data stay inside what was read, or are refused; the note lists are built from
// every song that loads.
#include <cstdint>
#include <cstdlib>

#include "platform/MidiFile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qil::MidiSong song;
  if (qil::midi_file::Load(std::span(data, size), song) != qil::midi_file::LoadResult::Loaded) {
    if (!song.events.empty()) std::abort();
    return 0;
  }
  if (song.events.empty() || song.division == 0) std::abort();
  for (const qil::MidiEvent& event : song.events) {
    if (size_t(event.data) + event.length > song.bytes.size()) std::abort();
  }
  qil::MidiNoteLists notes;
  qil::midi_file::BuildNoteLists(song, notes);
  return 0;
}
