// Audio decoding on FFmpeg: the first audio stream of a file, given by path or read through a
// ByteSource, decoded into interleaved signed 16-bit samples at the stream's own rate (mono
// stays mono, every other layout is mixed down to stereo), and the tags and duration of a file.
// A decoder belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qil::os::media {

// A readable, seekable source of bytes for a decoder that does not open a path itself.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Total size in bytes.
  virtual int64_t length() = 0;
  // Up to `count` bytes at the current position, moving past them: the count read, 0 at the end,
  // negative when the source cannot be read.
  virtual int64_t read(uint8_t* buffer, int64_t count) = 0;
  // Origin 0: from the start; 1: from the current position. The new position, or negative for
  // an origin it does not know.
  virtual int64_t seek(int64_t offset, int origin) = 0;
};

struct AudioTags {
  std::string title;
  std::string artist;
  std::string album;
  std::string albumArtist;
  std::optional<uint32_t> year;
  std::optional<uint32_t> track;
  uint32_t durationMs = 0;
  // Bits per second of the audio stream (of the whole file when the stream has none).
  uint32_t bitrate = 0;
};

class AudioDecoder {
 public:
  struct State;
  explicit AudioDecoder(std::unique_ptr<State> state);
  ~AudioDecoder();
  AudioDecoder(const AudioDecoder&) = delete;
  AudioDecoder& operator=(const AudioDecoder&) = delete;

  // Picks the first audio stream and opens its decoder; false when there is none or no decoder
  // takes it.
  bool selectFirstAudioStream();
  // Of the selected stream's output: 1 for mono, otherwise 2.
  uint32_t channels() const;
  // The selected stream's rate; 0 when the container does not say.
  uint32_t samplingRate() const;
  // The frames the container's duration promises, for reserving room: a guess, never above
  // what the file's size makes plausible; 0 when unknown.
  uint64_t expectedFrames() const;
  // Decodes to the end of the stream, handing each block of interleaved 16-bit frames (of
  // channels() channels) to the sink. A change of rate or channel count in mid-stream ends
  // decoding as the end of the stream does. False for a read or decoder failure (damaged
  // packets are skipped).
  using Sink = std::function<void(const int16_t* samples, size_t frames)>;
  bool decode(const Sink& sink);
  // Tags of the file and of the selected (otherwise the first) audio stream.
  AudioTags tags() const;

 private:
  std::unique_ptr<State> state_;
};

// Null when the file cannot be opened or its container is not recognised. Only the file itself
// is read: containers that refer to other files or addresses are refused.
std::unique_ptr<AudioDecoder> OpenAudioFile(const std::string& path);
// The same over a source, which must outlive the decoder.
std::unique_ptr<AudioDecoder> OpenAudioSource(ByteSource& source);

// Start and stop of the media layer; Startup gives 0 on success. FFmpeg is loaded by the first
// operation that needs it, not by Startup.
int32_t Startup();
void Shutdown();

}  // namespace qil::os::media
