// Video files written frame by frame through FFmpeg: AVI through its AVI muxer, and MPEG-4 or
// ASF (the container follows the path's extension) with H.264 (libx264) or Windows Media
// Video 7/8. The caller hands over whole frames in its own memory layout; the encoder converts
// them to what the codec takes. The file is written through the file layer's replacement and
// takes its place only when finish succeeds: the file at the path (its links and permissions
// too) stays as it was until then, and on every failure. One thread per encoder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qil::os::media {

enum class VideoFormat {
  MSVideo1,      // AVI "msvc", RGB555
  IYUV,          // AVI "IYUV", raw planar 4:2:0
  Cinepak,       // AVI "cvid"
  Uncompressed,  // AVI bottom-up 24-bit rows, each padded to 4 bytes, stored as given
  H264,
  WMV1,
  WMV2,
  WMV3,  // FFmpeg has no encoder: open fails
  VC1,   // FFmpeg has no encoder: open fails
};

// The caller's pixels: BGR24 is three bytes b, g, r per pixel; BGR0 four bytes b, g, r, unused
// (a little-endian 32-bit word r << 16 | g << 8 | b).
enum class PixelLayout { BGR24, BGR0 };

struct VideoEncoderSettings {
  std::string path;  // UTF-8
  int32_t width = 0;
  int32_t height = 0;
  VideoFormat format = VideoFormat::H264;
  // Frames per second = rate / scale.
  int32_t scale = 1;
  int32_t rate = 60;
  // The unit of the times given to writeFrame, in seconds: timeNum / timeDen. AVI files
  // count frames ({scale, rate}); others may use any unit (100 ns: {1, 10000000}).
  int32_t timeNum = 1;
  int32_t timeDen = 60;
  int64_t bitRate = 0;  // bits per second; 0: the encoder's default
  PixelLayout layout = PixelLayout::BGR0;
  int32_t stride = 0;     // bytes per row of the caller's frames
  bool bottomUp = false;  // the caller's first row is the picture's bottom row
};

// Whether FFmpeg here can write the format at all.
bool CanEncode(VideoFormat format);
// The name of the encoder used for a format ("libx264", "msvideo1", ...), empty when none.
std::string EncoderName(VideoFormat format);

class VideoEncoder {
 public:
  VideoEncoder();
  // An unfinished file is dropped; the file at the path stays as it was.
  ~VideoEncoder();
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  // Starts the file and writes its header. False (with error() telling why) when the
  // format has no encoder here, the encoder refuses the size or rate, the container is
  // unknown or writes files of its own, or the file cannot be made (a folder stands at the
  // path); everything made on the way is released and the path is left as it was.
  bool open(const VideoEncoderSettings& settings);
  bool isOpen() const;

  // One frame of height rows of settings.stride bytes, shown from `time` for `duration`
  // (both in the settings' time unit). False when closed or when encoding or writing failed;
  // after a failed write the file is incomplete and finish drops it.
  bool writeFrame(const uint8_t* pixels, int64_t time, int64_t duration);

  // Drains the encoder, writes the container's index and puts the file in place. False when
  // any step or any earlier write failed; the new file is then dropped and the old one stays.
  // Closed either way.
  bool finish();
  // Closes without finishing; the file at the path stays as it was.
  void abandon();

  // Why the last failing call failed.
  const std::string& error() const { return error_; }
  // Frames the container took since open.
  int64_t framesWritten() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::string error_;
};

}  // namespace qil::os::media
