// The standard MIDI file reader: header, tracks with running status, meta and system-exclusive
// events, the merge of the tracks by absolute tick, and the note lists.
#include "platform/MidiFile.hpp"

#include <algorithm>

#include "base/Logger.hpp"

namespace qil::midi_file {
namespace {

constexpr uint8_t kEndOfTrack = 0x2F;

class Bytes {
 public:
  explicit Bytes(std::span<const uint8_t> data) : data_(data) {}
  size_t left() const { return data_.size() - pos_; }
  bool byte(uint8_t& out) {
    if (pos_ >= data_.size()) return false;
    out = data_[pos_++];
    return true;
  }
  void giveBack() { --pos_; }
  bool be(uint32_t& out, int count) {
    if (left() < size_t(count)) return false;
    out = 0;
    for (int i = 0; i < count; ++i) out = out << 8 | data_[pos_++];
    return true;
  }
  bool tag(const char* four) {
    if (left() < 4) return false;
    const bool same = std::equal(four, four + 4, data_.begin() + pos_);
    pos_ += 4;
    return same;
  }
  // 7 bits a byte, most significant first, while bit 7 is set; at most 4 bytes.
  bool vlq(uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      uint8_t b;
      if (!byte(b)) return false;
      out = out << 7 | (b & 0x7F);
      if (!(b & 0x80)) return true;
    }
    return true;
  }
  std::span<const uint8_t> take(size_t count) {
    const auto part = data_.subspan(pos_, count);
    pos_ += count;
    return part;
  }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

// The fixed length of a meta type, -1 for any length, -2 for a type that is not allowed.
int MetaLength(uint8_t type) {
  if ((type >= 0x01 && type <= 0x09) || type == 0x7F) return -1;
  switch (type) {
    case 0x00:
    case 0x59:
      return 2;
    case 0x20:
    case 0x21:
      return 1;
    case kEndOfTrack:
      return 0;
    case kMetaTempo:
      return 3;
    case 0x54:
      return 5;
    case 0x58:
      return 4;
    default:
      return -2;
  }
}

// Milliseconds of `us`, saturated to the int32 range (a song of days of silence stays in range).
int32_t Milliseconds(double us) {
  return int32_t(std::clamp(us / 1000, -2147483648.0, 2147483647.0));
}

void Warn(const char16_t* text) {
  Logger::Write(LogLevel::Warning, text);
}

// One track: its events up to and including the End of Track, appended to `events` with their
// data appended to `bytes`.
bool ReadTrack(Bytes& in, std::vector<MidiEvent>& events, std::vector<uint8_t>& bytes) {
  if (!in.tag("MTrk")) return false;
  uint32_t chunkLength;  // not used to parse: the track ends at its End of Track
  if (!in.be(chunkLength, 4)) return false;
  // A channel message takes 3 or 4 bytes with its delta: a hint for the list's size only.
  events.reserve(events.size() + std::min<size_t>(chunkLength, in.left()) / 4 + 1);
  uint8_t previous = 0;
  for (;;) {
    MidiEvent event;
    uint8_t status;
    if (!in.vlq(event.delta) || !in.byte(status)) return false;
    if (status < kNoteOff) {  // a data byte: running status
      status = previous;
      in.giveBack();
    }
    event.status = status;
    if (status < kNoteOff) {
      Warn(u"MIDI ファイルのステータスバイトが不正です。");
      return false;
    }
    auto keep = [&](std::span<const uint8_t> data, bool withF0) {
      event.data = uint32_t(bytes.size());
      if (withF0) bytes.push_back(kSystemExclusive);
      bytes.insert(bytes.end(), data.begin(), data.end());
      event.length = uint32_t(data.size() + (withF0 ? 1 : 0));
    };
    bool end = false;
    if ((status & kKindMask) == kProgramChange || (status & kKindMask) == kChannelPressure) {
      if (!in.byte(event.data1)) return false;
    } else if (status == kSystemExclusive || status == kEscape) {
      // A variable-length count, so messages of 128 bytes and more read correctly.
      uint32_t length;
      if (!in.vlq(length) || length > in.left()) return false;
      keep(in.take(length), status == kSystemExclusive);
    } else if (status == kMeta) {
      uint32_t length;
      if (!in.byte(event.metaType) || !in.vlq(length)) return false;
      const int fixed = MetaLength(event.metaType);
      if (fixed == -2) {
        Warn(u"MIDI ファイルに不正なメタイベントがあります。");
        return false;
      }
      if (fixed >= 0 && length != uint32_t(fixed)) {
        Warn(u"MIDI ファイルの固定長メタイベントのデータ長が不正です。");
        return false;
      }
      if (length > in.left()) return false;
      keep(in.take(length), false);
      end = event.metaType == kEndOfTrack;
    } else if (status > kSystemExclusive) {
      // 0xF1..0xFE carry no data bytes here.
    } else {
      if (!in.byte(event.data1) || !in.byte(event.data2)) return false;
    }
    previous = status;
    events.push_back(event);
    if (end) return true;
  }
}

// Formats 1 and 2: the events of every track by absolute tick, the lower track first on equal
// ticks, without the tracks' End of Track events.
std::vector<MidiEvent> Merge(const std::vector<std::vector<MidiEvent>>& tracks) {
  struct Cursor {
    size_t next = 0;
    uint64_t tick = 0;  // of the last event taken
  };
  std::vector<Cursor> cursors(tracks.size());
  size_t total = 0;
  for (const auto& track : tracks) total += track.size();
  std::vector<MidiEvent> merged;
  merged.reserve(total);
  uint64_t lastTick = 0;
  for (;;) {
    size_t best = tracks.size();
    uint64_t bestTick = 0;
    for (size_t t = 0; t < tracks.size(); ++t) {
      const Cursor& c = cursors[t];
      if (c.next + 1 >= tracks[t].size()) continue;  // only its End of Track is left
      const uint64_t tick = c.tick + tracks[t][c.next].delta;
      if (best == tracks.size() || tick < bestTick) {
        best = t;
        bestTick = tick;
      }
    }
    if (best == tracks.size()) break;
    MidiEvent event = tracks[best][cursors[best].next];
    const uint64_t delta = bestTick - lastTick;
    event.delta = uint32_t(std::min<uint64_t>(delta, UINT32_MAX));
    merged.push_back(event);
    lastTick = bestTick;
    cursors[best].tick = bestTick;
    ++cursors[best].next;
  }
  return merged;
}

}  // namespace

LoadResult Load(std::span<const uint8_t> file, MidiSong& song) {
  song = MidiSong{};
  Bytes in(file);
  uint32_t headerLength, format, tracks, division;
  if (!in.tag("MThd") || !in.be(headerLength, 4) || headerLength != 6) return LoadResult::NotMidi;
  if (!in.be(format, 2) || !in.be(tracks, 2) || !in.be(division, 2)) return LoadResult::NotMidi;
  // A division of 0 would make every time infinite.
  if (division == 0) return LoadResult::NotMidi;
  song.format = uint16_t(format);
  song.tracks = uint16_t(tracks);
  song.division = uint16_t(division);
  std::vector<std::vector<MidiEvent>> lists;
  lists.reserve(std::min<size_t>(tracks, file.size() / 8 + 1));
  for (uint32_t t = 0; t < tracks; ++t) {
    lists.emplace_back();
    if (!ReadTrack(in, lists.back(), song.bytes)) {
      song = MidiSong{};
      return LoadResult::BadTrack;
    }
  }
  if (lists.empty()) return LoadResult::NoEvents;
  song.events = format == 0 ? std::move(lists[0]) : Merge(lists);
  if (song.events.empty()) {
    song = MidiSong{};
    return LoadResult::NoEvents;
  }
  return LoadResult::Loaded;
}

double BuildNoteLists(const MidiSong& song, MidiNoteLists& notes) {
  struct Slot {
    bool sounding = false;
    int32_t onset = 0;
  };
  for (auto& list : notes) list.clear();
  std::vector<std::array<Slot, kNotes>> slots(kChannels);
  uint32_t tempo = kDefaultTempo;
  double t = 0;
  for (const MidiEvent& e : song.events) {
    t += TicksToMicroseconds(e.delta, tempo, song.division);
    const uint8_t kind = e.status & kKindMask;
    const uint8_t channel = e.status & kChannelMask;
    if (e.status == kMeta && e.metaType == kMetaTempo && e.length == 3) {
      const uint8_t* d = song.dataOf(e);
      tempo = uint32_t(d[0]) << 16 | uint32_t(d[1]) << 8 | d[2];
    } else if (kind == kNoteOn && e.data2 >= kNoteOnThreshold) {
      Slot& s = slots[channel][e.data1 & 0x7F];
      if (!s.sounding) {
        s.sounding = true;
        s.onset = Milliseconds(t);
      }
    } else if (kind == kNoteOff || kind == kNoteOn) {
      Slot& s = slots[channel][e.data1 & 0x7F];
      if (s.sounding) {
        notes[channel].push_back(
            MidiNote{uint32_t(e.data1 & 0x7F), s.onset, Milliseconds(t - s.onset * 1000.0)});
        s.sounding = false;
      }
    }
  }
  for (auto& list : notes) {
    std::stable_sort(list.begin(), list.end(), [](const MidiNote& a, const MidiNote& b) {
      return a.onset != b.onset ? a.onset < b.onset : a.note < b.note;
    });
  }
  return t;
}

}  // namespace qil::midi_file
