// The media player on the real engine under X (an Xvfb of the test's own): the probe plays a
// clip made here into a rectangle of its window, and the engine's own screenshot, taken while
// the video is paused, shows the clip's bands inside that rectangle the right way up and the
// window's own background around it.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "image/Image.hpp"
#include "support/NearColor.hpp"
#include "support/PlayerClips.hpp"
#include "support/PrivateXServer.hpp"
#include "support/ProbeRun.hpp"
#include "support/TestFiles.hpp"

namespace qil::test {
namespace {

using Clock = std::chrono::steady_clock;

// The video probe, playing `clip` and saving its screenshot as `shot`.
class VideoProbe : public ProbeRun {
 public:
  VideoProbe(const std::string& display, const std::string& clip, const std::string& shot)
      : ProbeRun(std::string(QIL_BINARY_DIR) + "/tests/video/video_probe", display,
                 {{"QIL_VIDEO_PROBE_CLIP", clip}, {"QIL_VIDEO_PROBE_SHOT", shot}}, "qil-video") {}
};

// The video's colours after scaling and conversion, within this of the source's.
constexpr int kVideoColorTolerance = 24;

TEST(VideoWindow, PausedVideoIsShownInItsRectangleTheRightWayUp) {
  PrivateXServer server;
  if (server.display().empty()) GTEST_SKIP() << "Xvfb could not be started";
  TempDirectory files("qil-video-files");
  const std::string clip = files.file("clip.mp4");
  std::string error;
  // 10 s, so the pause comes long before the end on a busy machine.
  ASSERT_TRUE(WriteClip(clip, ClipRecipe{64, 48, 100, 10, true, 0.0}, &error)) << error;
  const std::string shot = files.file("shot.png");
  {
    VideoProbe run(server.display(), clip, shot);
    ASSERT_TRUE(run.waitFor("end\n", 120)) << run.out() << run.err();
    EXPECT_NE(run.out().find("open 1 1 64 48\nplay 1\n"), std::string::npos) << run.out();
    // Paused still counts as active; stopped does not.
    EXPECT_NE(run.out().find("shot\nactive 1\nactive 0\n"), std::string::npos) << run.out();
  }
  const Image picture(FromUTF8(shot));
  ASSERT_FALSE(picture.isEmpty());
  ASSERT_GE(picture.width(), 320u);
  ASSERT_GE(picture.height(), 240u);
  // The clip fills (40, 30, 128, 96) exactly (same aspect): a red top third, a grey middle
  // and a blue bottom third.
  EXPECT_TRUE(NearRGB(picture(104, 40), Color(255, 0, 0), kVideoColorTolerance));
  EXPECT_TRUE(NearRGB(picture(104, 118), Color(0, 0, 255), kVideoColorTolerance));
  const Color middle = picture(104, 78);
  EXPECT_NEAR(int(middle.r), int(middle.b), 24);
  EXPECT_GT(middle.g, 20);
  // Around the rectangle the window shows its own frame, not the clip.
  for (const Point p : {Point{20, 40}, Point{200, 118}, Point{104, 10}, Point{104, 150}}) {
    const Color c = picture(uint32_t(p.x), uint32_t(p.y));
    EXPECT_FALSE(NearRGB(c, Color(255, 0, 0), kVideoColorTolerance) ||
                 NearRGB(c, Color(0, 0, 255), kVideoColorTolerance))
        << p.x << ", " << p.y;
  }
}

}  // namespace
}  // namespace qil::test
