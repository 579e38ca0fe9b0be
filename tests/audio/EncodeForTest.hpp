// Test files made with FFmpeg's encoders and muxers: a sine of a given rate, channel count and
// length, with tags, in MP3, AAC (MPEG-4 or ADTS), WAV or any other container FFmpeg writes.
// Test code only.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qil::test {

struct ToneFile {
  // Encoder and muxer names: "libmp3lame" / "mp3", "aac" / "ipod", "pcm_s16le" / "wav".
  std::string codec = "libmp3lame";
  std::string container = "mp3";
  int rate = 44100;
  int channels = 2;
  double seconds = 1.0;
  double hz = 440.0;
  double amplitude = 0.5;
  int bitRate = 128000;
  // Only the first channel carries the tone; the others are silent.
  bool firstChannelOnly = false;
  // Container tags ("title", "artist", "album", "album_artist", "date", "track").
  std::vector<std::pair<std::string, std::string>> tags;
};

// Writes the tone to `path`; an error text, empty on success.
std::string WriteToneFile(const std::string& path, const ToneFile& tone);

}  // namespace qil::test
