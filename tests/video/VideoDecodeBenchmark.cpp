// Decoding speed of the player's media source: a 640 x 360 H.264 clip made here is decoded to
// RGBA frames as playback does, and the time is printed as a multiple of real time beside the
// goal (4 times). QIL_VIDEO_BENCH_SECONDS sets the clip's length (default 2 s).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "os/media/VideoSession.hpp"
#include "support/PlayerClips.hpp"

int main() {
  using namespace qil;
  double seconds = 2.0;
  if (const char* text = std::getenv("QIL_VIDEO_BENCH_SECONDS")) seconds = std::atof(text);
  if (seconds <= 0) seconds = 2.0;
  constexpr int kFps = 30;
  test::ClipRecipe recipe{640, 360, int(seconds * kFps), kFps, true, 0.0, true};
  const std::string path = test::ClipFolder() + "/bench-640x360.mp4";
  std::string error;
  if (!test::WriteClip(path, recipe, &error)) {
    std::fprintf(stderr, "could not make the clip: %s\n", error.c_str());
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  auto source = os::media::MediaSource::OpenFile(path, &error);
  if (!source) {
    std::fprintf(stderr, "could not open the clip: %s\n", error.c_str());
    return 1;
  }
  os::media::VideoFrame frame;
  os::media::AudioBlock sound;
  int frames = 0;
  for (;;) {
    const auto item = source->next(frame, sound);
    if (item == os::media::MediaSource::Item::Video) ++frames;
    if (item == os::media::MediaSource::Item::End || item == os::media::MediaSource::Item::Error) {
      break;
    }
  }
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (frames != recipe.frames) {
    std::fprintf(stderr, "decoded %d of %d frames\n", frames, recipe.frames);
    return 1;
  }
  const double clip = double(frames) / kFps;
  std::printf(
      "video decode 640x360 H.264 to RGBA: %d frames (%.1f s) in %.3f s = %.1f x real time"
      " (goal >= 4 x)\n",
      frames, clip, elapsed, clip / elapsed);
  return 0;
}
