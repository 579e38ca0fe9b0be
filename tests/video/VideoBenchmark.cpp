// Speed of the writers, printed (not a test of a goal): frames of 768 x 480 recorded to H.264
// MP4 at 60 frames per second through the video writer, as the screen recording writes them,
// and the animated GIF writer's frames per second at the same size. QIL_VIDEO_BENCH_FRAMES
// sets the frames of each figure (default 20 recorded and 4 GIF frames, what CTest runs).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "image/AnimatedGIFWriter.hpp"
#include "image/VideoWriter.hpp"
#include "support/TempDirectory.hpp"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

using Clock = std::chrono::steady_clock;

// A moving picture: bands that scroll one pixel a frame and a gradient, so that every frame
// differs from the one before as a screen in use does.
void Paint(qil::Image& image, int frame) {
  for (uint32_t y = 0; y < image.height(); ++y) {
    for (uint32_t x = 0; x < image.width(); ++x) {
      const uint32_t band = ((x + uint32_t(frame)) / 32) % 3;
      image(x, y) = qil::Color{uint8_t(band == 0 ? 220 : x / 4), uint8_t(band == 1 ? 200 : y / 2),
                               uint8_t(band == 2 ? 240 : (x + y) / 5), 255};
    }
  }
}

int CountPackets(const std::string& path) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return -1;
  int frames = 0;
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    ++frames;
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  return frames;
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Records `frames` painted frames to an H.264 MP4 at `path` and prints the figures; false when
// the file could not be written whole.
bool MeasureRecording(const std::string& path, int frames, qil::Image& image) {
  qil::VideoWriter writer;
  if (!writer.open(qil::FromUTF8(path), {768, 480}, 7, qil::VideoFrameRate{1, 60})) {
    std::printf("recording: the writer did not open\n");
    return false;
  }
  bool ok = true;
  double slowest = 0, painting = 0;
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < frames; ++i) {
    const Clock::time_point paintStart = Clock::now();
    Paint(image, i);
    painting += Seconds(paintStart);
    const Clock::time_point frameStart = Clock::now();
    if (!writer.writeFrame(image)) ok = false;
    slowest = std::max(slowest, Seconds(frameStart));
  }
  const Clock::time_point closeStart = Clock::now();
  if (!writer.close()) ok = false;
  const double closing = Seconds(closeStart);
  const double writing = Seconds(start) - painting;
  const int written = CountPackets(path);
  const double fps = frames / writing;
  std::printf(
      "recording 768x480 to H.264 MP4: %d frames in %.3f s of writing (close %.3f s): "
      "%.1f frames/s, %.2f x the 60 frames/s goal, slowest frame %.1f ms; "
      "%d of %d frames in the file%s\n",
      frames, writing, closing, fps, fps / 60.0, slowest * 1000.0, written, frames,
      written == frames ? "" : " (frames lost)");
  return ok && written == frames;
}

// Writes `frames` painted frames to an animated GIF at `path` and prints the figures; false
// when it could not be written.
bool MeasureGIF(const std::string& path, int frames, qil::Image& image) {
  qil::AnimatedGIFWriter writer;
  if (!writer.open(qil::FromUTF8(path), {768, 480})) {
    std::printf("GIF: the writer did not open\n");
    return false;
  }
  bool ok = true;
  double encoding = 0;
  for (int i = 0; i < frames; ++i) {
    Paint(image, i);
    const Clock::time_point frameStart = Clock::now();
    if (!writer.writeFrame(image, 2)) ok = false;
    encoding += Seconds(frameStart);
  }
  if (!writer.close()) ok = false;
  std::printf("animated GIF 768x480: %d frames in %.3f s: %.1f frames/s\n", frames, encoding,
              frames / encoding);
  return ok;
}

}  // namespace

int main() {
  int frames = 20;
  int gifFrames = 4;
  if (const char* text = std::getenv("QIL_VIDEO_BENCH_FRAMES")) {
    frames = gifFrames = std::max(1, std::atoi(text));
  }
  const qil::test::TempDirectory folder("qil-video-bench");
  if (folder.path().empty()) return 1;
  qil::Image image(768, 480);
  const bool recorded = MeasureRecording(folder.file("record.mp4"), frames, image);
  const bool animated = MeasureGIF(folder.file("anim.gif"), gifFrames, image);
  return recorded && animated ? 0 : 1;
}
