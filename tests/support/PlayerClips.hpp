// Small clips for the tests of the media layer and the media player, made with FFmpeg's
// encoders: H.264 video in MP4 (MPEG-4 video from FFmpeg's own encoder where libx264 is
// missing) whose frames show a red top band, a grey middle band that names the frame, and a
// blue bottom band, with an optional AAC sine tone; and the wait those tests poll their states
// with. Test code only.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

namespace qil::test {

struct ClipRecipe {
  int width = 64;
  int height = 48;
  int frames = 10;
  int fps = 10;
  bool video = true;
  // Seconds of a 440 Hz tone; 0 for none.
  double audioSeconds = 0.0;
  // A moving textured middle band at an ordinary quality instead of the flat grey, for
  // decoding speed.
  bool detailed = false;
};

// The grey of frame i's middle band.
inline int FrameGrey(int frame) {
  return 10 + (12 * frame) % 240;
}

// Writes the clip; false with the reason in `error`.
bool WriteClip(const std::string& path, const ClipRecipe& recipe, std::string* error);

// The scratch folder of this test program, made on first use and removed as the program ends.
std::string ClipFolder();

// The clip `name` of ClipFolder(), written from `recipe` unless it is there already; a clip
// that cannot be written fails the test.
inline std::string MakeClip(const std::string& name, const ClipRecipe& recipe) {
  const std::string path = ClipFolder() + "/" + name;
  if (!std::filesystem::exists(path)) {
    std::string error;
    EXPECT_TRUE(WriteClip(path, recipe, &error)) << error;
  }
  return path;
}

// Generous: the machine may be busy. A state that holds is reached far sooner.
inline constexpr auto kPlayerWait = std::chrono::seconds(20);

// Polls `done` every 5 ms, so that a state held only for a frame of a clip is seen; false
// when it is not true within kPlayerWait.
template <class Predicate>
bool WaitUntil(Predicate done) {
  const auto end = std::chrono::steady_clock::now() + kPlayerWait;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace qil::test
