// The video writers and the animated GIF writer: files written here are decoded back with
// FFmpeg's own libraries (container, codec, size, frame count, timing, and a red band that
// shows which way up the picture is), refusals leave no file behind and are logged where the
// back end logs them.
#include "image/VideoWriter.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "image/AnimatedGIFWriter.hpp"
#include "os/fs/File.hpp"
#include "os/media/VideoEncoder.hpp"
#include "support/CapturingLogger.hpp"
#include "support/ReplacementAttacks.hpp"
#include "support/TestFiles.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace qil {
namespace {

namespace fs = std::filesystem;

// A picture whose top quarter is red, bottom quarter green and the rest blue, with a grey
// level that tells the frame apart.
Image Banded(int32_t width, int32_t height, int frame = 0) {
  Image image{uint32_t(width), uint32_t(height)};
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      Color c{0, 0, 255, 255};
      // For a height of 48 the red band is rows 0 to 11, blue 12 to 35 and green 36 to 47. The
      // bands differ top from bottom, so a flipped picture shows.
      if (y < height / 4) c = Color{255, 0, 0, 255};
      if (y >= height - height / 4) c = Color{0, 255, 0, 255};
      // The grey strip is set last and so covers the bands in columns 0 to 3. Its level is 20 per
      // frame and wraps from frame 13 on, where 260 becomes 4.
      if (x < 4) c = Color{uint8_t(frame * 20), uint8_t(frame * 20), uint8_t(frame * 20), 255};
      image(uint32_t(x), uint32_t(y)) = c;
    }
  }
  return image;
}

// The defaults describe a failed decode. A caller must check opened, and the number of frames,
// before it indexes into the vectors.
struct DecodedVideo {
  bool opened = false;
  std::string container;
  AVCodecID codec = AV_CODEC_ID_NONE;
  uint32_t codecTag = 0;
  int width = 0, height = 0;
  AVRational timeBase{0, 1};
  AVRational frameRate{0, 1};
  std::vector<double> times;                 // seconds, in decoding order
  std::vector<std::vector<uint8_t>> frames;  // RGBA, top row first
};

DecodedVideo Decode(const std::string& path) {
  DecodedVideo out;
  AVFormatContext* format = nullptr;
  // avformat_open_input frees the context itself when it fails, so this path just returns. Once it
  // has succeeded, each later exit has to close the input.
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return out;
  if (avformat_find_stream_info(format, nullptr) < 0) {
    avformat_close_input(&format);
    return out;
  }
  const AVCodec* decoder = nullptr;
  // The call picks the video stream and its decoder together. A file whose codec has no decoder is
  // reported as not opened, like a file without video.
  int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (index < 0 || !decoder) {
    avformat_close_input(&format);
    return out;
  }
  AVStream* stream = format->streams[index];
  out.opened = true;
  // The demuxer's name can be a comma-separated list, as it is for MP4, which is why the tests
  // compare a prefix.
  out.container = format->iformat->name;
  out.codec = stream->codecpar->codec_id;
  out.codecTag = stream->codecpar->codec_tag;
  out.width = stream->codecpar->width;
  out.height = stream->codecpar->height;
  out.timeBase = stream->time_base;
  out.frameRate = stream->avg_frame_rate;
  AVCodecContext* codec = avcodec_alloc_context3(decoder);
  avcodec_parameters_to_context(codec, stream->codecpar);
  avcodec_open2(codec, decoder, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* scaler = nullptr;
  // A packet can yield no frame or several, so this drains the decoder until it has nothing ready.
  // It runs after each packet and once more after the flush.
  auto take = [&] {
    while (avcodec_receive_frame(codec, frame) == 0) {
      int64_t pts = frame->best_effort_timestamp;
      // Timestamps count in units of the stream's time base and are turned into seconds here. A
      // frame without one gets -1, which the timing checks would then show.
      out.times.push_back(pts == AV_NOPTS_VALUE ? -1.0 : double(pts) * av_q2d(stream->time_base));
      // The cached context is rebuilt when the size or pixel format changes and is otherwise
      // reused. Source and target sizes are equal, so the picture is converted to RGBA without
      // being resized.
      scaler = sws_getCachedContext(scaler, frame->width, frame->height,
                                    AVPixelFormat(frame->format), frame->width, frame->height,
                                    AV_PIX_FMT_RGBA, SWS_POINT, nullptr, nullptr, nullptr);
      std::vector<uint8_t> rgba(size_t(frame->width) * frame->height * 4);
      uint8_t* planes[1] = {rgba.data()};
      int strides[1] = {frame->width * 4};
      sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
      out.frames.push_back(std::move(rgba));
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == index) avcodec_send_packet(codec, packet);
    // The packet object is reused, so its data must be released after each read, also for packets
    // of other streams.
    av_packet_unref(packet);
    take();
  }
  // A null packet tells the decoder that the input has ended. Without it, frames held back for
  // reordering would never come out and the frame counts would be short.
  avcodec_send_packet(codec, nullptr);
  take();
  sws_freeContext(scaler);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  avformat_close_input(&format);
  return out;
}

// The mean colour of a row of a decoded RGBA frame, in the middle of the picture's width.
Color RowColor(const DecodedVideo& video, size_t frame, int y) {
  // One pixel is read, at column width / 2. In a 64-pixel picture that is column 32, well clear of
  // the grey strip. The frame index and the row must exist.
  const uint8_t* p = video.frames[frame].data() + (size_t(y) * video.width + video.width / 2) * 4;
  return Color{p[0], p[1], p[2], p[3]};
}

bool Near(Color a, Color b, int tolerance) {
  // The channels are promoted to int before the subtraction, so a negative difference is not
  // wrapped. Alpha is left out, and a tolerance of 0 asks for exact colours.
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

String Path(const std::string& path) {
  return FromUTF8(path);
}

std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  // Hidden files are listed too, so a temporary file left behind, whose name starts with a dot,
  // shows up in the result.
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(VideoWriter, FilesDecodeBackWithTheirCodecSizeFramesTimingAndOrientation) {
  test::TempDirectory dir("video-writer");
  // The tolerance follows the loss of the codec: 0 for uncompressed pixels, up to 48 for the
  // coarsest one. A case that is not upright expects green at the top and red at the bottom.
  struct Case {
    VideoCodec codec;
    const char* file;
    const char* container;  // the demuxer's name, or its first name
    AVCodecID decoded;
    bool upright;
    int tolerance;
  };
  const Case cases[] = {
      {0, "msvc.avi", "avi", AV_CODEC_ID_MSVIDEO1, true, 40},
      {4, "iyuv.avi", "avi", AV_CODEC_ID_RAWVIDEO, true, 12},
      {5, "cvid.avi", "avi", AV_CODEC_ID_CINEPAK, true, 48},
      {6, "dib.avi", "avi", AV_CODEC_ID_RAWVIDEO, true, 0},
      {7, "h264.mp4", "mov", AV_CODEC_ID_H264, true, 24},
      {8, "wmv1.wmv", "asf", AV_CODEC_ID_WMV1, true, 24},
      {9, "wmv2.wmv", "asf", AV_CODEC_ID_WMV2, true, 24},
      {12, "h264-topdown.mp4", "mov", AV_CODEC_ID_H264, false, 24},
  };
  const int32_t width = 64, height = 48;
  const int frames = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir.file(c.file);
    VideoWriter writer;
    // The pair is scale, then rate, so {1, 30} means 30 frames a second.
    const VideoFrameRate rate = c.codec <= 6 ? VideoFrameRate{1, 30} : VideoFrameRate{1, 60};
    ASSERT_TRUE(writer.open(Path(path), Point{width, height}, c.codec, rate));
    EXPECT_TRUE(writer.isOpened());
    EXPECT_EQ(writer.size(), (Point{width, height}));
    for (int i = 0; i < frames; ++i) EXPECT_TRUE(writer.writeFrame(Banded(width, height, i)));
    // The frames go to a temporary file until close, so a reader never meets a half-written file
    // under the final name.
    EXPECT_FALSE(fs::exists(path)) << "a file at the path before close is complete";
    ASSERT_TRUE(writer.close());
    EXPECT_FALSE(writer.isOpened());
    for (const std::string& name : Entries(dir.path())) EXPECT_NE(name[0], '.') << name;

    const DecodedVideo video = Decode(path);
    ASSERT_TRUE(video.opened);
    // MP4 is opened by a demuxer whose name starts with "mov", so just the expected prefix is
    // compared.
    EXPECT_EQ(video.container.substr(0, std::strlen(c.container)), c.container);
    EXPECT_EQ(video.codec, c.decoded);
    EXPECT_EQ(video.width, width);
    EXPECT_EQ(video.height, height);
    // This has to be an ASSERT: frame 2 is indexed below, and a short vector would be read out of
    // bounds.
    ASSERT_EQ(video.frames.size(), size_t(frames));
    // Timing: one frame every 1/30 s in AVI, 1/60 s otherwise.
    const double step = 1.0 / rate.rate;
    for (size_t i = 0; i < video.times.size(); ++i) {
      // Times are measured from the first frame, so a container that starts its clock above zero
      // still passes.
      EXPECT_NEAR(video.times[i] - video.times[0], double(i) * step, 0.002) << "frame " << i;
    }
    if (c.codec <= 5) {
      // The compressor's FourCC in the stream header.
      const std::string bytes = test::ReadFile(path);
      const size_t strh = bytes.find("strh");
      ASSERT_NE(strh, std::string::npos);
      const char* fourCC[] = {"msvc", "", "", "", "IYUV", "cvid"};
      // After the four letters "strh" come a four-byte size and the four-byte stream type, so the
      // compressor's code begins at offset 12. The table is indexed by codec number, and its empty
      // entries belong to numbers the cases do not use.
      EXPECT_EQ(bytes.substr(strh + 12, 4), fourCC[c.codec]);
    }
    if (c.codec <= 6) {
      // An AVI header stores the rate as two integers, so the time base must be the exact pair
      // given to open, with no rounding.
      EXPECT_EQ(video.timeBase.num, rate.scale);
      EXPECT_EQ(video.timeBase.den, rate.rate);
    }
    const Color red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
    // Rows 2, 24 and 45 lie inside the red, blue and green bands and away from their edges, where
    // a lossy codec mixes colours.
    const Color top = RowColor(video, 2, 2), middle = RowColor(video, 2, height / 2),
                bottom = RowColor(video, 2, height - 3);
    EXPECT_TRUE(Near(top, c.upright ? red : green, c.tolerance))
        << int(top.r) << "," << int(top.g) << "," << int(top.b);
    EXPECT_TRUE(Near(bottom, c.upright ? green : red, c.tolerance))
        << int(bottom.r) << "," << int(bottom.g) << "," << int(bottom.b);
    EXPECT_TRUE(Near(middle, blue, c.tolerance));
  }
}

// Reads the little-endian 32-bit value at `at`.
uint32_t U32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  // Copying avoids an unaligned read. The bytes are taken in the host's order, so this needs a
  // little-endian machine, and four bytes must exist from the offset on.
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

TEST(VideoWriter, UncompressedAVIKeepsEveryPixelWithRowsPaddedToFourBytes) {
  test::TempDirectory dir("video-writer-dib");
  // A row takes three bytes per pixel. Width 100 gives 300 bytes, already a multiple of 4; width
  // 101 gives 303 and needs one byte of padding.
  for (int32_t width : {100, 101}) {
    SCOPED_TRACE(width);
    const int32_t height = 10;
    EXPECT_EQ(VideoWriterAVI::Stride(width), width == 100 ? 300 : 304);
    Image image{uint32_t(width), uint32_t(height)};
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        // Red follows x, green follows y and blue follows both, so swapped channels, a flipped
        // picture or a skewed row all change some pixel. The largest value is 200, so nothing
        // wraps.
        image(uint32_t(x), uint32_t(y)) =
            Color{uint8_t(x * 2), uint8_t(y * 20), uint8_t(x + y), 255};
      }
    }
    const std::string path = dir.file("exact" + std::to_string(width) + ".avi");
    VideoWriter writer;
    // Scale and rate are different numbers here, so writing them in the wrong order would be
    // noticed in the header.
    ASSERT_TRUE(writer.open(Path(path), Point{width, height}, 6, VideoFrameRate{2, 25}));
    ASSERT_TRUE(writer.writeFrame(image));
    ASSERT_TRUE(writer.writeFrame(image));
    ASSERT_TRUE(writer.close());

    const DecodedVideo video = Decode(path);
    ASSERT_EQ(video.frames.size(), 2u);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t* p = video.frames[0].data() + (size_t(y) * width + x) * 4;
        const Color want = image(uint32_t(x), uint32_t(y));
        // ASSERT stops at the first wrong pixel instead of reporting a thousand of them.
        ASSERT_TRUE(p[0] == want.r && p[1] == want.g && p[2] == want.b) << x << "," << y;
      }
    }

    // The stream header's rate and the bitmap header: 24-bit, uncompressed, positive height.
    const std::string bytes = test::ReadFile(path);
    const size_t strh = bytes.find("strh");
    const size_t strf = bytes.find("strf");
    ASSERT_NE(strh, std::string::npos);
    ASSERT_NE(strf, std::string::npos);
    EXPECT_EQ(bytes.substr(strh + 8, 4), "vids");
    // A chunk's contents start 8 bytes after its name, past the name and the size. The offsets
    // added to that are positions within the stream header.
    EXPECT_EQ(U32(bytes, strh + 8 + 20), 2u);           // dwScale
    EXPECT_EQ(U32(bytes, strh + 8 + 24), 25u);          // dwRate
    EXPECT_EQ(U32(bytes, strh + 8 + 40), 0xFFFFFFFFu);  // dwQuality: the default
    const size_t bitmap = strf + 8;
    EXPECT_EQ(U32(bytes, bitmap), 40u);
    EXPECT_EQ(int32_t(U32(bytes, bitmap + 4)), width);
    // In a bitmap header a positive height means that the rows are stored bottom first, so the
    // writer has to turn the picture over on its way to the file.
    EXPECT_EQ(int32_t(U32(bytes, bitmap + 8)), height);
    // This 32-bit word holds two 16-bit fields, the plane count in the low half and the bit count
    // in the high half, hence the shift.
    EXPECT_EQ(U32(bytes, bitmap + 12) >> 16, 24u);  // biBitCount
    EXPECT_EQ(U32(bytes, bitmap + 16), 0u);         // BI_RGB
  }
}

TEST(VideoWriter, OpeningAnExistingPathReplacesTheFileAndMakesMissingFolders) {
  test::TempDirectory dir("video-writer-replace");
  const std::string path = dir.file("deeper/folder/clip.avi");
  // The second clip is shorter on purpose: if the old file were kept or appended to, the count
  // would not be 2. The first pass also has to create the two folders.
  for (int frames : {4, 2}) {
    VideoWriter writer;
    ASSERT_TRUE(writer.open(Path(path), Point{32, 16}, 6, VideoFrameRate{1, 10}));
    for (int i = 0; i < frames; ++i) ASSERT_TRUE(writer.writeFrame(Banded(32, 16, i)));
    ASSERT_TRUE(writer.close());
    EXPECT_EQ(Decode(path).frames.size(), size_t(frames));
  }
}

TEST(VideoWriter, EveryBackEndKeepsTheOldFileUnderEveryAttack) {
  test::LoggerEngine engine;
  const auto recording = [](VideoCodec codec) {
    // The codec is captured by value because the returned function is called after this one has
    // ended.
    return [codec](const std::string& path) {
      VideoWriter writer;
      if (!writer.open(Path(path), Point{32, 16}, codec, VideoFrameRate{1, 30})) return false;
      // The results of the single frames are not looked at; close has to report whether the whole
      // recording succeeded.
      for (int i = 0; i < 3; ++i) writer.writeFrame(Banded(32, 16, i));
      return writer.close();
    };
  };
  // A frame that fails in the muxer: the file is dropped at close.
  const auto failingFrame = [](const std::string& path) {
    VideoWriterAVI writer;
    if (!writer.open(Path(path), 32, 16, 6, VideoFrameRate{1, 30})) return false;
    // One frame is written while writes still work, so the fault strikes a recording that is
    // already under way.
    writer.writeFrame(Banded(32, 16));
    os::SetWriteFault([](const std::string&, int64_t) { return int64_t{0}; });
    for (int i = 0; i < 40; ++i) writer.writeFrame(Banded(32, 16, i));
    // The fault is lifted before close, so a false result there must come from the writer
    // remembering the earlier failure, not from a new failed write.
    os::SetWriteFault(nullptr);
    return writer.close();
  };
  // Both back ends log a refused open.
  const auto logged = [&engine] { return engine.logger().utf8Texts(); };
  // The same set of attacks runs for each container. The MP4 and WMV entries pass an empty
  // function because the failing-frame recording is written for the AVI writer.
  for (const test::FileWriterUnderAttack& writer : {
           test::FileWriterUnderAttack{"AVI", "clip.avi", recording(6), failingFrame, logged},
           test::FileWriterUnderAttack{"MP4", "clip.mp4", recording(7), {}, logged},
           test::FileWriterUnderAttack{"WMV", "clip.wmv", recording(8), {}, logged},
       }) {
    test::RunReplacementAttacks(writer);
  }
}

TEST(VideoWriter, RefusalsLeaveNothingBehind) {
  test::TempDirectory dir("video-writer-refusals");
  test::LoggerEngine engine;
  struct Case {
    const char* file;
    Point size;
    VideoCodec codec;
    VideoFrameRate rate;
    bool logsSinkWriter;
    // The default lets most rows leave this field out, so a refusal that should not log this line
    // is still checked for its absence.
    bool logsEncoderRefusal = false;  // the AVI back end's line with the path and the reason
  };
  const Case cases[] = {
      {"wmv3.wmv", {64, 48}, 10, {1, 30}, true},            // no Windows Media Video 9 encoder
      {"vc1.wmv", {64, 48}, 11, {1, 30}, true},             // no VC-1 encoder
      {"odd.mp4", {63, 47}, 7, {1, 60}, true},              // H.264 needs even sides
      {"clip.unknown", {64, 48}, 7, {1, 60}, true},         // no container for the extension
      {"scale0.mp4", {64, 48}, 7, {0, 60}, false},          // no rate
      {"msvc-odd.avi", {30, 30}, 0, {1, 30}, false, true},  // Video 1 codes 4x4 blocks
      {"negative.avi", {64, 48}, -1, {1, 30}, false},
      {"empty.avi", {0, 48}, 6, {1, 30}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The log is emptied for each row, so a line from an earlier refusal cannot satisfy this one.
    engine.logger().clear();
    const std::string path = dir.file(c.file);
    VideoWriter writer;
    EXPECT_FALSE(writer.open(Path(path), c.size, c.codec, c.rate));
    EXPECT_FALSE(writer.isOpened());
    EXPECT_EQ(writer.size(), (Point{0, 0}));
    // The frame itself is a valid picture. It is refused because nothing is open, and close must
    // report failure for the same reason.
    EXPECT_FALSE(writer.writeFrame(Banded(64, 48)));
    EXPECT_FALSE(writer.close());
    EXPECT_EQ(engine.logger().contains(u"failed: initializeSinkWriter()"), c.logsSinkWriter);
    const std::string refusal = "VideoWriterAVI::open() : " + path + " : ";
    bool refusalLogged = false;
    for (const std::string& line : engine.logger().utf8Texts()) {
      // The line has to begin with the prefix and also be longer than it, so a message with no
      // reason after the path does not count.
      refusalLogged =
          refusalLogged || (line.rfind(refusal, 0) == 0 && line.size() > refusal.size());
    }
    EXPECT_EQ(refusalLogged, c.logsEncoderRefusal)
        << ::testing::PrintToString(engine.logger().utf8Texts());
    EXPECT_FALSE(fs::exists(path));
  }
  // The folder as a whole is checked as well, since a leftover temporary file would have another
  // name than the path tested above.
  EXPECT_TRUE(Entries(dir.path()).empty());
  // These tie the first two refusals to their cause: the encoders for both formats are reported as
  // unavailable.
  EXPECT_FALSE(os::media::CanEncode(os::media::VideoFormat::WMV3));
  EXPECT_FALSE(os::media::CanEncode(os::media::VideoFormat::VC1));
}

TEST(VideoWriter, FramesOfAnotherSizeAreRefusedByEveryBackEnd) {
  test::TempDirectory dir("video-writer-size");
  for (VideoCodec codec : {0, 6, 7, 8}) {
    SCOPED_TRACE(codec);
    VideoWriter writer;
    // The extension has to suit the codec, because the container is chosen from it.
    const std::string path = dir.file("size" + std::to_string(codec) +
                                      (codec == 7   ? ".mp4"
                                       : codec == 8 ? ".wmv"
                                                    : ".avi"));
    ASSERT_TRUE(writer.open(Path(path), Point{640, 480}, codec, VideoFrameRate{1, 30}));
    // One extra column is enough for a refusal. Neither refused frame may harm the recording: the
    // good frame that follows is accepted, and the finished file holds exactly one.
    EXPECT_FALSE(writer.writeFrame(Banded(641, 480)));
    EXPECT_FALSE(writer.writeFrame(Image()));
    EXPECT_TRUE(writer.writeFrame(Banded(640, 480)));
    ASSERT_TRUE(writer.close());
    EXPECT_EQ(Decode(path).frames.size(), 1u);
  }
}

TEST(VideoWriter, ClosedWritersAndSharedHandles) {
  // A writer that was never opened answers each call with a plain failure or a zero size instead
  // of crashing.
  VideoWriter none;
  EXPECT_FALSE(none.isOpened());
  EXPECT_EQ(none.size(), (Point{0, 0}));
  EXPECT_FALSE(none.writeFrame(Banded(8, 8)));
  EXPECT_FALSE(none.close());

  test::TempDirectory dir("video-writer-handles");
  const std::string path = dir.file("shared.avi");
  {
    VideoWriter first;
    // The copy is made before the file is opened, yet sees it open, so copies share one state even
    // when they start out empty.
    VideoWriter copy = first;
    ASSERT_TRUE(first.open(Path(path), Point{16, 16}, 6, VideoFrameRate{1, 30}));
    EXPECT_TRUE(copy.isOpened());
    EXPECT_TRUE(copy.writeFrame(Banded(16, 16)));
    // The last copy going completes the file.
  }
  // close was never called. The file is complete because both handles went out of scope in the
  // block above.
  EXPECT_EQ(Decode(path).frames.size(), 1u);
}

TEST(VideoWriter, RateGivesTheBitRateAndFrameDuration) {
  test::TempDirectory dir("video-writer-rate");
  struct Case {
    VideoFrameRate rate;
    int32_t fps;
    int64_t duration;
  };
  // The frame rate is truncated, 59 / 2 = 29 and 30000 / 1001 = 29, while the duration is rounded
  // in units of 100 nanoseconds: 10,000,000 * 2 / 59 = 338983.
  const Case cases[] = {
      {{1, 60}, 60, 166667},
      {{2, 59}, 29, 338983},
      {{1001, 30000}, 29, 333667},
  };
  for (const Case& c : cases) {
    VideoWriterMF writer;
    // This class takes the codec before the size, the other way round from VideoWriter.
    ASSERT_TRUE(writer.open(Path(dir.file("rate.mp4")), 7, Point{32, 16}, c.rate));
    // The expected bit rate is the truncated frame rate times the pixel count, so 29 frames a
    // second at 32 x 16 give 14848.
    EXPECT_EQ(writer.bitRate(), c.fps * 32 * 16);
    EXPECT_EQ(writer.frameDuration(), c.duration);
    ASSERT_TRUE(writer.writeFrame(Banded(32, 16)));
    // The clock starts at zero and moves on by one duration per written frame, so after one frame
    // it equals that duration.
    EXPECT_EQ(writer.timestamp(), c.duration);
    EXPECT_TRUE(writer.close());
  }
  EXPECT_EQ(FrameRateToAverageTimePerFrame(60, 1), 166667);
  EXPECT_EQ(FrameRateToAverageTimePerFrame(60000, 1001), 166833);
  // A rate of zero gives a duration of zero rather than a division by zero.
  EXPECT_EQ(FrameRateToAverageTimePerFrame(0, 1), 0);
}

TEST(VideoEncoder, AnUnfinishedFileIsDroppedAndAnUnwritableFolderFailsTheOpen) {
  test::TempDirectory dir("video-encoder");
  os::media::VideoEncoderSettings settings;
  settings.path = dir.file("abandoned.mp4");
  settings.width = 32;
  settings.height = 32;
  settings.timeNum = 1;
  settings.timeDen = 60;
  settings.stride = 32 * 4;
  std::vector<uint8_t> pixels(32 * 32 * 4, 128);
  {
    os::media::VideoEncoder encoder;
    // This scope ends without finish, so the destructor alone has to remove the temporary file.
    ASSERT_TRUE(encoder.open(settings));
    ASSERT_TRUE(encoder.writeFrame(pixels.data(), 0, 1));
    // Only the temporary file beside the path, held until finish.
    const std::set<std::string> names = Entries(dir.path());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(test::IsReplacementTemporary(*names.begin(), "abandoned.mp4")) << *names.begin();
  }
  EXPECT_TRUE(Entries(dir.path()).empty());

  os::media::VideoEncoder encoder;
  ASSERT_TRUE(encoder.open(settings));
  // Here the file is dropped by an explicit call instead. Afterwards the encoder counts as closed,
  // and later calls fail without creating anything.
  encoder.abandon();
  EXPECT_FALSE(encoder.isOpen());
  EXPECT_FALSE(encoder.writeFrame(pixels.data(), 0, 1));
  EXPECT_FALSE(encoder.finish());
  EXPECT_TRUE(Entries(dir.path()).empty());

  // The encoder does not create missing folders, unlike the AVI recording through VideoWriter
  // above. The object that was abandoned is used again and must explain the failure in error().
  settings.path = dir.file("no/such/folder/clip.mp4");
  EXPECT_FALSE(encoder.open(settings));
  EXPECT_FALSE(encoder.error().empty());
}

TEST(AnimatedGIFWriter, FramesDecodeBackWithTheirDelaysAndOrientation) {
  test::TempDirectory dir("gif-writer");
  const std::string path = dir.file("anim.gif");
  AnimatedGIFWriter writer;
  ASSERT_TRUE(writer.open(Path(path), Point{40, 32}));
  // The delay is in hundredths of a second: 5 means 0.05 s, so the four frames start at 0, 0.05,
  // 0.10 and 0.15.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(writer.writeFrame(Banded(40, 32, i), 5));
  ASSERT_TRUE(writer.close());
  const DecodedVideo video = Decode(path);
  ASSERT_TRUE(video.opened);
  EXPECT_EQ(video.container, "gif");
  EXPECT_EQ(video.codec, AV_CODEC_ID_GIF);
  ASSERT_EQ(video.frames.size(), 4u);
  for (size_t i = 0; i < video.times.size(); ++i) {
    // Unlike the video check, this compares the times themselves, so the first frame must start at
    // zero.
    EXPECT_NEAR(video.times[i], 0.05 * double(i), 0.005);
  }
  // For a height of 32 red fills rows 0 to 7 and green rows 24 to 31. The last frame is sampled,
  // so it must still show the whole picture after the frames before it.
  EXPECT_TRUE(Near(RowColor(video, 3, 1), Color{255, 0, 0, 255}, 8));
  EXPECT_TRUE(Near(RowColor(video, 3, 30), Color{0, 255, 0, 255}, 8));
}

}  // namespace
}  // namespace qil
