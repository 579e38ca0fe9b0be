// Writing a clip to a file: the audio file kinds, the kind taken from a path's extension, and
// the RIFF/WAVE writer.
#pragma once

#include <cstdint>
#include <optional>

#include "text/String.hpp"

namespace qil {

class IWriter;
class Wave;

enum class AudioFormat : int32_t {
  Unknown = 0,
  WAVE = 1,
  OggVorbis = 2,
  MP3 = 3,
  AAC = 4,
  WMA = 5,
  OggOpus = 6,
};

// Sample format of the RIFF/WAVE writer.
enum class WAVEFormat : int32_t {
  Stereo8U = 0,
  Stereo16S = 1,
  Stereo32F = 2,
};

// From the lower-cased extension: wav, opus, ogg, mp3, m4a, wma; anything else Unknown.
AudioFormat GetAudioFormatFromExtension(const String& path);

// A clip without frames or an empty path: false, nothing written. Unknown takes the kind
// from the path's extension.
bool SaveWave(const Wave& wave, const String& path, AudioFormat format = AudioFormat::Unknown);
// Writes a clip with frames in the given kind.
bool SaveWaveWithFormat(const Wave& wave, AudioFormat format, const String& path);

// A loop of the clip in frames, stored in the Vorbis comments.
struct LoopRange {
  uint64_t start = 0;
  uint64_t length = 0;
};

// VBR Ogg Vorbis at quality 0..100 with the ENCODER tag (and LOOPSTART/LOOPLENGTH for a loop
// inside the clip). False for a writer that is not open, a loop past the end, a quality the
// encoder refuses, or a write that falls short.
bool SaveOggVorbis(const Wave& wave, IWriter& writer, int32_t quality,
                   const std::optional<LoopRange>& loop = std::nullopt);

// A 44-byte header and the frames, left then right. False for a clip without frames, a writer
// that is not open, data too large for the header's 32-bit sizes, or a write that falls short.
bool SaveWAV(const Wave& wave, IWriter& writer, WAVEFormat format);

}  // namespace qil
