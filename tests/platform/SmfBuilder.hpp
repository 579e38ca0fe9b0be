// Standard MIDI files made in the test: tracks of (delta, bytes) events, written with a header.
// Test code only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace qil::test {

inline void PutVlq(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t groups[5];
  int count = 0;
  do {
    groups[count++] = value & 0x7F;
    value >>= 7;
  } while (value != 0);
  while (count > 1) out.push_back(groups[--count] | 0x80);
  out.push_back(groups[0]);
}

class SmfTrack {
 public:
  // One event: its delta, then its bytes as they stand in the file (status optional for
  // running status).
  SmfTrack& event(uint32_t delta, std::initializer_list<uint8_t> bytes) {
    PutVlq(bytes_, delta);
    bytes_.insert(bytes_.end(), bytes);
    return *this;
  }
  // A tempo meta event, microseconds per quarter note.
  SmfTrack& tempo(uint32_t delta, uint32_t tempo) {
    return event(delta,
                 {0xFF, 0x51, 0x03, uint8_t(tempo >> 16), uint8_t(tempo >> 8), uint8_t(tempo)});
  }
  // System exclusive: F0, the length as a variable-length number, then `body`.
  SmfTrack& sysex(uint32_t delta, const std::vector<uint8_t>& body) {
    PutVlq(bytes_, delta);
    bytes_.push_back(0xF0);
    PutVlq(bytes_, uint32_t(body.size()));
    bytes_.insert(bytes_.end(), body.begin(), body.end());
    return *this;
  }
  SmfTrack& raw(std::initializer_list<uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes);
    return *this;
  }
  SmfTrack& end(uint32_t delta = 0) { return event(delta, {0xFF, 0x2F, 0x00}); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

inline void PutBE(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}

// The whole file. Each track's bytes are taken as they are (add end() yourself).
inline std::vector<uint8_t> MakeSmf(uint16_t format, uint16_t division,
                                    const std::vector<SmfTrack>& tracks) {
  std::vector<uint8_t> out = {'M', 'T', 'h', 'd'};
  PutBE(out, 6, 4);
  PutBE(out, format, 2);
  PutBE(out, uint16_t(tracks.size()), 2);
  PutBE(out, division, 2);
  for (const SmfTrack& track : tracks) {
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    PutBE(out, uint32_t(track.bytes().size()), 4);
    out.insert(out.end(), track.bytes().begin(), track.bytes().end());
  }
  return out;
}

}  // namespace qil::test
