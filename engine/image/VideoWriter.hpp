// Video files written frame by frame. VideoWriter is the public handle: copies share one
// CVideoWriter, which holds one back end chosen by the codec at open:
//   0-3  AVI "msvc" (Microsoft Video 1; the quality 4000, 6000, 8000, 10000 of the codec
//        number has no counterpart in this encoder)
//   4    AVI "IYUV" (raw planar 4:2:0)     5  AVI "cvid" (Cinepak)
//   6    AVI uncompressed bottom-up 24-bit rows
//   7    H.264, frames handed over bottom-up (upright in the file)
//   8    Windows Media Video 7             9  Windows Media Video 8
//   10   Windows Media Video 9 and 11 VC-1: no encoder here, the open fails
//   12+  H.264, frames handed over top-down (upside down in the file)
// For codecs above 6 the container follows the path's extension (.mp4 MPEG-4, .wmv/.asf ASF).
// The file is written beside the path and takes its place when close returns true; until then,
// and when close fails, the file at the path (its links and permissions too) stays as it was,
// and a folder at the path makes the open fail. A writer destroyed while open (the last copy of
// a VideoWriter going) closes it, so its file takes the path's place then. One thread at a time
// (the screen recording writes from a thread of its own).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "image/Image.hpp"
#include "text/String.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

namespace os::media {
class VideoEncoder;
}

using VideoCodec = int32_t;

// Frames per second = rate / scale.
struct VideoFrameRate {
  int32_t scale = 1;
  int32_t rate = 60;
};

// The length of one frame in 100-ns units: 10^7 × scale / rate, rounded (166667 for 60/1,
// 333667 for 30000/1001); 0 for a rate of 0.
int64_t FrameRateToAverageTimePerFrame(int32_t rate, int32_t scale);

// Codecs 0-6.
class VideoWriterAVI {
 public:
  VideoWriterAVI();
  ~VideoWriterAVI();
  VideoWriterAVI(const VideoWriterAVI&) = delete;
  VideoWriterAVI& operator=(const VideoWriterAVI&) = delete;

  // Starts the replacement of a file at the path (or makes its folder). False when the codec
  // cannot encode frames of this size or rate, or the file cannot be made (a folder stands
  // at the path); nothing stays open then. A refusal of the encoder logs one line at level
  // fail with the path and its reason.
  bool open(const String& path, int32_t width, int32_t height, VideoCodec codec,
            VideoFrameRate rate);
  bool isOpened() const { return opened_; }
  Point getSize() const { return opened_ ? Point{width_, height_} : Point{0, 0}; }
  // The next frame; the position advances even when the write fails.
  bool writeFrame(const Image& image);
  // Ends the file: false when nothing was open, or when the file could not be completed
  // (the old one stays then).
  bool close();

  static int32_t Stride(int32_t width) { return ((width * 24 + 31) & ~31) / 8; }

 private:
  std::unique_ptr<os::media::VideoEncoder> encoder_;
  VideoCodec codec_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t stride_ = 0;
  int32_t frameIndex_ = 0;
  VideoFrameRate rate_;
  std::vector<uint8_t> frameBuffer_;
  bool opened_ = false;
};

// Codecs above 6.
class VideoWriterMF {
 public:
  VideoWriterMF();
  ~VideoWriterMF();
  VideoWriterMF(const VideoWriterMF&) = delete;
  VideoWriterMF& operator=(const VideoWriterMF&) = delete;

  // False for a scale of 0; logs "failed: initializeSinkWriter()" when the codec has no
  // encoder here, the container is unknown, the encoder refuses the size, or the file cannot
  // be made.
  bool open(const String& path, VideoCodec codec, const Point& size, VideoFrameRate rate);
  bool isOpened() const { return opened_; }
  Point getSize() const { return opened_ ? size_ : Point{0, 0}; }
  bool writeFrame(const Image& image);
  // The next frame comes `count` frame times later (the last one shows that much longer).
  bool skipFrames(int64_t count);
  // Ends the file: false when nothing was open, or when the file could not be completed
  // (the old one stays then).
  bool close();

  int32_t bitRate() const { return bitRate_; }
  int64_t frameDuration() const { return frameDuration_; }
  int64_t timestamp() const { return timestamp_; }

 private:
  bool initializeSinkWriter(const String& path);

  std::unique_ptr<os::media::VideoEncoder> encoder_;
  VideoFrameRate rate_;
  VideoCodec codec_ = 0;
  Point size_{};
  int32_t bitRate_ = 0;
  std::vector<uint8_t> buffer_;
  bool opened_ = false;
  int64_t timestamp_ = 0;
  int64_t frameDuration_ = 0;
};

class CVideoWriter {
 public:
  CVideoWriter() = default;
  ~CVideoWriter() { close(); }
  CVideoWriter(const CVideoWriter&) = delete;
  CVideoWriter& operator=(const CVideoWriter&) = delete;

  // Closes the current file, then opens a new back end for the codec (a negative codec is
  // refused). The back end stays when its open failed; it then reports itself closed.
  bool open(const String& path, const Point& size, VideoCodec codec, VideoFrameRate rate);
  bool isOpened() const;
  Point getSize() const;
  bool writeFrame(const Image& image);
  // Codecs above 6 only; false for the AVI codecs, whose frames follow one another.
  bool skipFrames(int64_t count);
  bool close();

 private:
  std::unique_ptr<VideoWriterAVI> avi_;
  std::unique_ptr<VideoWriterMF> mf_;
};

class VideoWriter {
 public:
  // Not open.
  VideoWriter() : impl_(std::make_shared<CVideoWriter>()) {}

  bool open(const String& path, const Point& size, VideoCodec codec, VideoFrameRate rate) {
    return impl_->open(path, size, codec, rate);
  }
  bool isOpened() const { return impl_->isOpened(); }
  Point size() const { return impl_->getSize(); }
  bool writeFrame(const Image& image) { return impl_->writeFrame(image); }
  bool skipFrames(int64_t count) { return impl_->skipFrames(count); }
  bool close() { return impl_->close(); }

 private:
  std::shared_ptr<CVideoWriter> impl_;
};

}  // namespace qil
