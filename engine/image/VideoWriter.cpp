// The video writers: the AVI back end fills one bottom-up 24-bit frame buffer, the other back
// end 32-bit words r << 16 | g << 8 | b in the row order its codec calls for; both hand the
// buffer to the media layer's encoder.
#include "image/VideoWriter.hpp"

#include <algorithm>
#include <climits>
#include <cmath>

#include "base/Logger.hpp"
#include "io/FileSystem.hpp"
#include "os/media/VideoEncoder.hpp"

namespace qil {

namespace media = os::media;

// Repacks Images into byte frames and feeds them to a media::VideoEncoder through one of two back
// ends. CVideoWriter creates the back end from the codec number at open and forwards the later
// calls to it. In both back ends open fills the encoder settings and keeps the encoder only once
// it has accepted them, writeFrame reorders the pixels into a member buffer reused between frames,
// and close finishes the encoder and drops it. The flag opened_ guards encoder_: it is set last in
// open and tested before any use of the pointer. AVI time counts frames, the other back end counts
// 100-ns units.
int64_t FrameRateToAverageTimePerFrame(int32_t rate, int32_t scale) {
  if (rate == 0) return 0;
  return int64_t(std::llround(1e7 * double(scale) / double(rate)));
}

// ---- AVI ----

VideoWriterAVI::VideoWriterAVI() = default;

VideoWriterAVI::~VideoWriterAVI() {
  close();
}

bool VideoWriterAVI::open(const String& path, int32_t width, int32_t height, VideoCodec codec,
                          VideoFrameRate rate) {
  // An open writer finishes its earlier file first, and the result of that close is dropped.
  if (opened_) close();
  codec_ = codec;
  width_ = width;
  height_ = height;
  // Rows are padded to a multiple of 4 bytes: a width of 5 gives (120 + 31) & ~31 = 128 bits, so
  // 16 bytes for 15 bytes of pixels.
  stride_ = Stride(width);
  rate_ = rate;
  frameIndex_ = 0;
  if (width < 1 || height < 1 || codec < 0 || codec > 6) return false;
  // A file at the path is replaced only by the finished new one, at close; what else stands
  // there (a folder) makes the open fail and stays.
  FileSystem::CreateParentDirectories(path);
  media::VideoEncoderSettings settings;
  settings.path = NarrowPath(path);
  settings.width = width;
  settings.height = height;
  // The range check above leaves 6 as the only codec that reaches the last branch.
  settings.format = codec <= 3   ? media::VideoFormat::MSVideo1
                    : codec == 4 ? media::VideoFormat::IYUV
                    : codec == 5 ? media::VideoFormat::Cinepak
                                 : media::VideoFormat::Uncompressed;
  settings.scale = rate.scale;
  settings.rate = rate.rate;
  // A tick lasts scale / rate seconds, 1001/30000 s for 30000/1001, which is why writeFrame can
  // pass the plain frame index as the time and 1 as the duration.
  settings.timeNum = rate.scale;  // one tick per frame
  settings.timeDen = rate.rate;
  settings.layout = media::PixelLayout::BGR24;
  settings.stride = stride_;
  settings.bottomUp = true;
  // Held locally until its open succeeds, so a refusal destroys it and encoder_ stays null.
  auto encoder = std::make_unique<media::VideoEncoder>();
  if (!encoder->open(settings)) {
    Logger::Write(LogLevel::Fail,
                  u"VideoWriterAVI::open() : " + path + u" : " + FromUTF8(encoder->error()));
    return false;
  }
  encoder_ = std::move(encoder);
  opened_ = true;
  return true;
}

bool VideoWriterAVI::writeFrame(const Image& image) {
  // The loops below index the image by width_ and height_, so any other size would read the wrong
  // pixels or run past them.
  if (!opened_ || int64_t(image.width()) != width_ || int64_t(image.height()) != height_) {
    return false;
  }
  const size_t bytes = size_t(stride_) * size_t(height_);
  // Zeroed only when the size changes. The loop never writes the padding at the row ends, which
  // therefore stays zero from frame to frame.
  if (frameBuffer_.size() != bytes) frameBuffer_.assign(bytes, 0);
  const Color* pixels = image.data();
  for (int32_t y = 0; y < height_; ++y) {
    const Color* row = pixels + size_t(y) * size_t(width_);
    // Image row 0 goes to the last row of the buffer: with a height of 3, rows 0, 1, 2 land in 2,
    // 1, 0.
    uint8_t* out = frameBuffer_.data() + size_t(height_ - 1 - y) * size_t(stride_);
    for (int32_t x = 0; x < width_; ++x) {
      out[3 * x] = row[x].b;
      out[3 * x + 1] = row[x].g;
      out[3 * x + 2] = row[x].r;
    }
  }
  const bool ok = encoder_->writeFrame(frameBuffer_.data(), frameIndex_, 1);
  ++frameIndex_;
  return ok;
}

bool VideoWriterAVI::close() {
  if (!opened_) return false;
  // Cleared before finish, so the writer counts as closed whatever finish returns, and a second
  // close gives false.
  opened_ = false;
  const bool ok = encoder_->finish();
  encoder_.reset();
  return ok;
}

// ---- MPEG-4 and Windows Media ----

VideoWriterMF::VideoWriterMF() = default;

VideoWriterMF::~VideoWriterMF() {
  close();
}

bool VideoWriterMF::open(const String& path, VideoCodec codec, const Point& size,
                         VideoFrameRate rate) {
  if (opened_) close();
  // A zero scale would make the quotient below infinite, which has no defined conversion to
  // int64_t.
  if (rate.scale == 0) return false;
  size_ = size;
  rate_ = rate;
  codec_ = codec;
  // The rate is cut to whole frames: 30000/1001 counts as 29. The bit rate allows one bit per
  // pixel and frame, so 1920 x 1080 at that rate gives 60134400.
  const int64_t fps = int64_t(double(rate.rate) / double(rate.scale));
  const int64_t bits = fps * int64_t(size.y) * int64_t(size.x);
  // The 64-bit product can exceed the 32-bit field: 8192 x 8192 at 60 frames is 4026531840 and is
  // held at INT32_MAX.
  bitRate_ = int32_t(std::clamp<int64_t>(bits, INT32_MIN, INT32_MAX));
  FileSystem::CreateParentDirectories(path);
  // Takes its size, rate, codec and bit rate from the members, which must be set before this call.
  if (!initializeSinkWriter(path)) {
    Logger::Write(LogLevel::Fail, u"failed: initializeSinkWriter()");
    return false;
  }
  opened_ = true;
  timestamp_ = 0;
  frameDuration_ = FrameRateToAverageTimePerFrame(rate.rate, rate.scale);
  return true;
}

bool VideoWriterMF::initializeSinkWriter(const String& path) {
  if (size_.x < 1 || size_.y < 1 || rate_.rate < 1 || rate_.scale < 1) return false;
  media::VideoEncoderSettings settings;
  settings.path = NarrowPath(path);
  settings.width = size_.x;
  settings.height = size_.y;
  settings.format = codec_ == 8    ? media::VideoFormat::WMV1
                    : codec_ == 9  ? media::VideoFormat::WMV2
                    : codec_ == 10 ? media::VideoFormat::WMV3
                    : codec_ == 11 ? media::VideoFormat::VC1
                                   : media::VideoFormat::H264;
  settings.scale = rate_.scale;
  settings.rate = rate_.rate;
  settings.timeNum = 1;  // 100 ns
  settings.timeDen = 10000000;
  // A rate below one frame per second, such as 1/2, was cut to 0 frames above and so arrives here
  // as 0.
  settings.bitRate = bitRate_ > 0 ? bitRate_ : 0;
  settings.layout = media::PixelLayout::BGR0;
  settings.stride = size_.x * 4;
  // The H.264 path reads 32-bit frames as bottom-up rows, the Windows Media path as top-down.
  settings.bottomUp = settings.format == media::VideoFormat::H264;
  auto encoder = std::make_unique<media::VideoEncoder>();
  if (!encoder->open(settings)) return false;
  encoder_ = std::move(encoder);
  return true;
}

bool VideoWriterMF::writeFrame(const Image& image) {
  if (!opened_ || image.isEmpty() || int64_t(image.width()) != size_.x ||
      int64_t(image.height()) != size_.y) {
    return false;
  }
  const size_t width = size_t(size_.x);
  const size_t height = size_t(size_.y);
  // Needs no clearing, since the loop overwrites all four bytes of each pixel; the image's alpha
  // is dropped for a zero.
  buffer_.resize(width * 4 * height);
  const Color* pixels = image.data();
  for (size_t y = 0; y < height; ++y) {
    // Only codec 7 reverses the rows, to match the bottomUp setting of H.264. Codecs from 12 up
    // get that setting without the reversal; the Windows Media codecs need neither.
    const size_t source = codec_ == 7 ? height - 1 - y : y;
    const Color* row = pixels + source * width;
    uint8_t* out = buffer_.data() + y * width * 4;
    for (size_t x = 0; x < width; ++x) {
      out[4 * x] = row[x].b;
      out[4 * x + 1] = row[x].g;
      out[4 * x + 2] = row[x].r;
      out[4 * x + 3] = 0;
    }
  }
  // Unlike in the AVI back end, a failed write leaves the time where it was, so the next frame
  // takes the same slot.
  if (!encoder_->writeFrame(buffer_.data(), timestamp_, frameDuration_)) return false;
  timestamp_ += frameDuration_;
  return true;
}

bool VideoWriterMF::skipFrames(int64_t count) {
  if (!opened_ || count < 0) return false;
  // Nothing is written; only the start of the next frame moves. Three frames at 60/1 add 3 x
  // 166667 = 500001 units.
  timestamp_ += count * frameDuration_;
  return true;
}

bool VideoWriterMF::close() {
  if (!opened_) return false;
  opened_ = false;
  const bool ok = encoder_->finish();
  encoder_.reset();
  return ok;
}

// ---- the writer ----

bool CVideoWriter::open(const String& path, const Point& size, VideoCodec codec,
                        VideoFrameRate rate) {
  // Both pointers are cleared so that at most one is set afterwards; the forwarding methods rely
  // on this when they test avi_ first. A negative codec leaves both null, and they then answer
  // false or a zero size.
  close();
  avi_.reset();
  mf_.reset();
  if (codec < 0) return false;
  if (codec > 6) {
    mf_ = std::make_unique<VideoWriterMF>();
    return mf_->open(path, codec, size, rate);
  }
  avi_ = std::make_unique<VideoWriterAVI>();
  return avi_->open(path, size.x, size.y, codec, rate);
}

bool CVideoWriter::isOpened() const {
  return avi_ ? avi_->isOpened() : mf_ ? mf_->isOpened() : false;
}

Point CVideoWriter::getSize() const {
  return avi_ ? avi_->getSize() : mf_ ? mf_->getSize() : Point{0, 0};
}

bool CVideoWriter::writeFrame(const Image& image) {
  return avi_ ? avi_->writeFrame(image) : mf_ ? mf_->writeFrame(image) : false;
}

bool CVideoWriter::skipFrames(int64_t count) {
  return mf_ ? mf_->skipFrames(count) : false;
}

bool CVideoWriter::close() {
  return avi_ ? avi_->close() : mf_ ? mf_->close() : false;
}

}  // namespace qil
