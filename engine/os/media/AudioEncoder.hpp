// Audio files encoded through FFmpeg: an audio file (a 16-bit WAV, or anything FFmpeg reads) is
// decoded, converted to the encoder's sample format and rate, encoded as MP3 (libmp3lame), AAC
// (FFmpeg's own) or WMA v2, and muxed into an MP3, MPEG-4 audio or ASF file. The work is done
// in the steps a transcoder takes: open the source, choose the output, choose the container,
// encode to the file; each step names the part of it that failed, for the caller's log lines.
// The source is read from its own bytes only (a local regular file; a playlist or list that
// names other inputs is refused). The file is written through the file layer's replacement: the
// file at the path keeps its old content (and its links and permissions) until the new one is
// complete, and on every failure; the temporary file is removed. One thread per encoder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qil::os::media {

enum class AudioCodec { MP3, AAC, WMA };
enum class AudioContainer { MP3, MPEG4, ASF };

// FFmpeg's names of the encoders and muxers used; tests set one to a name FFmpeg does not
// know ("none") to see the encoder or muxer missing.
struct AudioEncoderNames {
  static inline std::string mp3 = "libmp3lame";
  static inline std::string aac = "aac";
  static inline std::string wma = "wmav2";
  static inline std::string mp3Muxer = "mp3";
  static inline std::string mpeg4Muxer = "ipod";
  static inline std::string asfMuxer = "asf";
};

// Every output is 44100 Hz stereo; WMA at 128 kbit/s unless a bit rate is set.
constexpr int32_t kAudioOutputRate = 44100;
constexpr int64_t kDefaultAudioBitRate = 128000;

// How many encoders FFmpeg offers for the codec under its name (0 or 1).
int CountAudioEncoders(AudioCodec codec);

// The parts of opening the source, in the order they run.
enum class SourceStep {
  None,      // opened
  Allocate,  // the demuxer's state
  Open,      // opening and probing the file
  Stream,    // an audio stream with a decoder
  Session,   // the decoder's working packets and frames
  Decoder,   // opening the decoder
};

// The parts of choosing the output, in the order they run.
enum class OutputStep {
  None,     // chosen
  Codec,    // the codec is one FFmpeg knows
  Count,    // an encoder of that name
  Type,     // the encoder takes 44100 Hz stereo
  Format,   // a sample format the encoder takes
  Context,  // the encoder's state
  Copy,     // rate, channels, sample format and bit rate set
};

// The parts of choosing the container, in the order they run.
enum class ContainerStep {
  None,      // chosen
  Allocate,  // the muxer's state
  Muxer,     // a muxer of that name
  Codec,     // the muxer stores the chosen codec
};

// The parts of encoding to the file, in the order they run.
enum class EncodeStep {
  None,    // written and named
  Target,  // no path, or the steps before did not succeed
  Create,  // the encoder opened and the temporary file created
  Header,  // the container's header written
  Start,   // the sample conversion set up
  Encode,  // decoding, encoding, writing, finishing and naming the file
};

class AudioEncoder {
 public:
  AudioEncoder();
  // Drops a file left unfinished; the file at its path stays as it was.
  ~AudioEncoder();
  AudioEncoder(const AudioEncoder&) = delete;
  AudioEncoder& operator=(const AudioEncoder&) = delete;

  // The source's first audio stream (UTF-8 path).
  SourceStep openSource(const std::string& path);
  // 44100 Hz stereo for the codec, at kDefaultAudioBitRate.
  OutputStep configureOutput(AudioCodec codec);
  // Bits per second; false before configureOutput or for a rate not above 0.
  bool setBitRate(int64_t bitsPerSecond);
  // AAC: the low-complexity profile; false before configureOutput.
  bool setLowComplexityProfile();
  ContainerStep configureContainer(AudioContainer container);
  // Encodes the whole source into the file at `target` (UTF-8).
  EncodeStep encodeToFile(const std::string& target);
  // What went wrong last, for a log line ("" when nothing did).
  const std::string& error() const { return error_; }

  struct State;

 private:
  std::unique_ptr<State> state_;
  std::string error_;
};

}  // namespace qil::os::media
