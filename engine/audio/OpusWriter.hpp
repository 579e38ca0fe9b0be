// The Ogg Opus writer: libopus frames of 960 samples in Ogg pages, with our own identification
// ("OpusHead") and comment ("OpusTags") packets. The clip is converted to the Opus coding rate
// by a time stretcher on the way in.
#pragma once

#include <cstdint>

namespace qil {

class IWriter;
class Wave;

// The Opus coding rate for a clip's rate: above 24000 48000, above 16000 24000, above 12000
// 16000, above 8000 12000, else 8000.
uint32_t OpusCodingRate(uint32_t clipRate);

// Stereo Opus at `bitRate` kbit/s (clamped to 6..256). False for a writer that is not open,
// no time stretcher (the audio could not be converted), an encoder that refuses its settings
// or a frame, or a page that is not written whole.
bool SaveOggOpus(const Wave& wave, IWriter& writer, int32_t bitRate);

}  // namespace qil
