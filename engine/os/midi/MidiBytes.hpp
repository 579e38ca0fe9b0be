// The status bytes of MIDI messages as the outputs read them: a channel message's kind is its
// high nibble and its channel the low one; system messages start at kSystemExclusive.
#pragma once

#include <cstdint>

namespace qil::os::midi {

inline constexpr uint8_t kNoteOff = 0x80;  // the lowest status byte: smaller bytes are data
inline constexpr uint8_t kNoteOn = 0x90;
inline constexpr uint8_t kKeyPressure = 0xA0;
inline constexpr uint8_t kControlChange = 0xB0;
inline constexpr uint8_t kProgramChange = 0xC0;
inline constexpr uint8_t kChannelPressure = 0xD0;
inline constexpr uint8_t kPitchBend = 0xE0;
inline constexpr uint8_t kKindMask = 0xF0;
inline constexpr uint8_t kChannelMask = 0x0F;

// System common messages, which cancel running status.
inline constexpr uint8_t kSystemExclusive = 0xF0;
inline constexpr uint8_t kTimeCodeQuarterFrame = 0xF1;
inline constexpr uint8_t kSongPosition = 0xF2;
inline constexpr uint8_t kSongSelect = 0xF3;
inline constexpr uint8_t kEndOfExclusive = 0xF7;
// System real-time messages, one byte each, from kTimingClock up; they keep running status.
inline constexpr uint8_t kTimingClock = 0xF8;
inline constexpr uint8_t kSystemReset = 0xFF;

// Controllers: the bank select's coarse and fine parts.
inline constexpr uint8_t kBankSelect = 0;
inline constexpr uint8_t kBankSelectFine = 32;

}  // namespace qil::os::midi
