// GUI widgets on the real engine under X: the probe program's button is clicked and its text
// field typed into with xdotool on an X server of the test's own (Xvfb).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "image/Image.hpp"
#include "support/NearColor.hpp"
#include "support/PrivateXServer.hpp"
#include "support/ProbeRun.hpp"
#include "support/TestFiles.hpp"

namespace {

using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

using qil::test::NearRGB;
using qil::test::PrivateXServer;
using qil::test::ReadFile;
using qil::test::TempDirectory;

// The GUI probe; `shot` names its screenshot, and the flags turn on the custom cursor picture
// and the print overlay.
class GuiProbe : public qil::test::ProbeRun {
 public:
  explicit GuiProbe(const std::string& display, const std::string& shot = "",
                    bool customCursor = false, bool print = false, bool countFrames = false)
      : ProbeRun(std::string(QIL_BINARY_DIR) + "/tests/gui/gui_probe", display,
                 Settings(shot, customCursor, print, countFrames), "qil-gui") {}

  // Waits until the probe has ended `count` frames after the last one it printed so far (it
  // prints them when made with `countFrames`): frames that sample what was sent before the call.
  bool frames(int count = 3) {
    const std::string out = this->out();
    const size_t last = out.rfind("frame ");
    const int drawn = last == std::string::npos ? 0 : std::atoi(out.c_str() + last + 6);
    return waitFor("frame " + std::to_string(drawn + count) + "\n", 30);
  }

 private:
  static Environment Settings(const std::string& shot, bool customCursor, bool print,
                              bool countFrames) {
    Environment environment;
    if (countFrames) environment.emplace_back("QIL_GUI_PROBE_FRAMES", "1");
    if (!shot.empty()) environment.emplace_back("QIL_GUI_PROBE_SHOT", shot);
    if (customCursor) environment.emplace_back("QIL_GUI_PROBE_CURSOR", "1");
    if (print) environment.emplace_back("QIL_GUI_PROBE_PRINT", "1");
    return environment;
  }
};

class GUISystem : public ::testing::Test {
 protected:
  void SetUp() override {
    if (server_.display().empty()) GTEST_SKIP() << "Xvfb could not be started";
  }
  void xdotool(const std::string& arguments) {
    const std::string command =
        "DISPLAY=" + server_.display() + " xdotool " + arguments + " >/dev/null 2>&1";
    ASSERT_EQ(system(command.c_str()), 0) << arguments;
  }
  // Moves the pointer to (x, y) of the probe's client area.
  void pointAt(int x, int y) {
    xdotool("mousemove --window $(DISPLAY=" + server_.display() +
            " xdotool search --onlyvisible --name 'Quillon App' | head -1) " + std::to_string(x) +
            " " + std::to_string(y));
  }
  PrivateXServer server_;
};

TEST_F(GUISystem, ClickPushesTheButtonAndTypingFillsTheField) {
  GuiProbe run(server_.display(), "", false, false, true);
  ASSERT_TRUE(run.waitFor("ready", 30)) << run.err();
  EXPECT_THAT(run.out(), HasSubstr("ready 20 20 192 156\n"));
  xdotool("search --sync --onlyvisible --name 'Quillon App' windowfocus --sync");
  ASSERT_TRUE(run.frames()) << run.err();
  // The button's content box is (35, 63, 75, 26).
  pointAt(70, 75);
  ASSERT_TRUE(run.frames()) << run.err();
  xdotool("mousedown 1");
  ASSERT_TRUE(run.frames()) << run.err();
  xdotool("mouseup 1");
  ASSERT_TRUE(run.waitFor("pushed\n", 10)) << run.out();
  // A press outside the button and a release on it push nothing.
  pointAt(300, 300);
  ASSERT_TRUE(run.frames()) << run.err();
  xdotool("mousedown 1");
  ASSERT_TRUE(run.frames()) << run.err();
  pointAt(70, 75);
  ASSERT_TRUE(run.frames()) << run.err();
  xdotool("mouseup 1");
  ASSERT_TRUE(run.frames()) << run.err();
  // The field's content box is (35, 99, 162, 26): a click focuses it, keys fill it.
  pointAt(100, 110);
  ASSERT_TRUE(run.frames()) << run.err();
  // Buttons are sampled once per frame, so each one is held for a few frames.
  xdotool("mousedown 1");
  ASSERT_TRUE(run.frames()) << run.err();
  xdotool("mouseup 1");
  ASSERT_TRUE(run.waitFor("active 1\n", 10)) << run.out();
  xdotool("type --delay 60 abc");
  ASSERT_TRUE(run.waitFor("text abc\n", 10)) << run.out();
  xdotool("key BackSpace");
  ASSERT_TRUE(run.waitFor("text ab\n", 10)) << run.out();
  xdotool("key Return");
  ASSERT_TRUE(run.waitFor("active 0\n", 10)) << run.out();
  // Typing into an inactive field changes nothing.
  xdotool("type --delay 60 z");
  ASSERT_TRUE(run.frames()) << run.err();
  xdotool("key Escape");
  // The frame loop ends (how the graphics components tear down is not judged here).
  ASSERT_TRUE(run.waitFor("end\n", 30)) << run.err();
  const std::string out = run.out();
  EXPECT_EQ(out.find("pushed\n"), out.rfind("pushed\n")) << out;
  EXPECT_THAT(out, ::testing::Not(HasSubstr("z\n")));
}

// The engine's own PNG screenshot of the window: background, title bar and line, button,
// field and the ticked box at rest, sampled inside each part.
TEST_F(GUISystem, ScreenshotShowsTheWindowsColours) {
  const TempDirectory dir("qil-gui-shot");
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.file("shot.png");
  {
    GuiProbe run(server_.display(), path);
    ASSERT_TRUE(run.waitFor("shot\n", 60)) << run.err();
  }
  const qil::Image shot(qil::FromUTF8(path));
  ASSERT_FALSE(shot.isEmpty());
  ASSERT_GE(shot.width(), 480u);
  auto at = [&](int x, int y) { return shot(x, y); };
  // Window (20, 20, 192, 156), title bar 28 high.
  EXPECT_TRUE(NearRGB(at(400, 300), qil::Color(11, 22, 33)));
  EXPECT_TRUE(NearRGB(at(25, 98), qil::Color(242, 242, 242)));
  EXPECT_TRUE(NearRGB(at(23, 25), qil::Color(226, 226, 226)));
  EXPECT_TRUE(NearRGB(at(23, 47), qil::Color(160, 160, 160)));
  // Button content box (35, 63, 75, 26), idle.
  EXPECT_TRUE(NearRGB(at(40, 76), qil::Color(255, 255, 255)));
  // Field content box (35, 99, 162, 26): white inside its grey one-pixel frame.
  EXPECT_TRUE(NearRGB(at(185, 112), qil::Color(255, 255, 255)));
  EXPECT_TRUE(NearRGB(at(35, 112), qil::Color(127, 127, 127)));
  // Check box at (35, 138): the tick's long stroke and the blue fill.
  EXPECT_TRUE(NearRGB(at(47, 147), qil::Color(255, 255, 255)));
  EXPECT_TRUE(NearRGB(at(49, 153), qil::Color(26, 128, 255)));
}

// The custom cursor picture, drawn over the GUI window with its own colours and its hot spot
// under the pointer: the pointer rests on (150, 60), so the 16 x 8 picture with hot spot (4, 2)
// covers (146, 58) to (162, 66), where the window's background lies otherwise.
TEST_F(GUISystem, CustomCursorPictureIsDrawnOverTheGUIAtThePointer) {
  const TempDirectory dir("qil-gui-cursor");
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.file("shot.png");
  {
    GuiProbe run(server_.display(), path, true);
    ASSERT_TRUE(run.waitFor("ready", 30)) << run.err();
    xdotool("search --sync --onlyvisible --name 'Quillon App'");
    // Pointed at again until the probe has seen the pointer rest there.
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < end && !run.waitFor("shot\n", 1)) pointAt(150, 60);
    ASSERT_TRUE(run.waitFor("shot\n", 1)) << run.err();
  }
  const qil::Image shot(qil::FromUTF8(path));
  ASSERT_FALSE(shot.isEmpty());
  const struct {
    int x, y;
    qil::Color color;
  } samples[] = {
      {147, 59, qil::Color(255, 0, 0)},  // top-left corner of the red half
      {153, 65, qil::Color(255, 0, 0)},  // bottom-right corner of the red half
      {154, 59, qil::Color(0, 255, 0)},  // the green half
      {161, 65, qil::Color(0, 255, 0)},
      {144, 62, qil::Color(242, 242, 242)},  // the window beside the picture
      {164, 62, qil::Color(242, 242, 242)},
      {150, 68, qil::Color(242, 242, 242)},
  };
  for (const auto& s : samples) {
    EXPECT_TRUE(NearRGB(shot(s.x, s.y), s.color)) << s.x << ", " << s.y;
  }
}

// The print overlay over the frame: the three printed lines from (10, 10) down, white over a
// black shadow one pixel lower right, and the queued text centred on (360, 60), all on the
// window's background where nothing else is drawn.
TEST_F(GUISystem, PrintOverlayShowsPrintedLinesAndQueuedTextOverTheFrame) {
  const TempDirectory dir("qil-gui-print");
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.file("shot.png");
  {
    GuiProbe run(server_.display(), path, false, true);
    ASSERT_TRUE(run.waitFor("shot\n", 60)) << run.err();
  }
  const qil::Image shot(qil::FromUTF8(path));
  ASSERT_FALSE(shot.isEmpty());
  ASSERT_GE(shot.width(), 480u);
  ASSERT_GE(shot.height(), 190u);
  const auto white = [](const qil::Color& c) { return c.r > 240 && c.g > 240 && c.b > 240; };
  const auto black = [](const qil::Color& c) { return c.r < 8 && c.g < 8 && c.b < 8; };
  struct Found {
    int white = 0, black = 0, top = 100000, bottom = -1, left = 100000, right = -1;
  };
  const auto scan = [&](int x0, int y0, int x1, int y1) {
    Found found;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const qil::Color c = shot(x, y);
        if (black(c)) ++found.black;
        if (!white(c)) continue;
        ++found.white;
        found.top = std::min(found.top, y);
        found.bottom = std::max(found.bottom, y);
        found.left = std::min(found.left, x);
        found.right = std::max(found.right, x);
      }
    }
    return found;
  };
  // The console: text from (10, 10), three lines tall, with its shadow.
  const Found console = scan(0, 0, 300, 190);
  EXPECT_GT(console.white, 60);
  EXPECT_GT(console.black, 30);
  EXPECT_GE(console.left, 10);
  EXPECT_LE(console.left, 14);
  EXPECT_GE(console.top, 10);
  EXPECT_LE(console.top, 18);
  EXPECT_GT(console.bottom - console.top, 24) << "three lines, not one";
  // The queued text, centred on (360, 60).
  const Found queued = scan(300, 0, 480, 190);
  EXPECT_GT(queued.white, 20);
  EXPECT_GT(queued.black, 10);
  EXPECT_LT(queued.left, 360);
  EXPECT_GT(queued.right, 360);
  EXPECT_LE(queued.top, 60);
  EXPECT_GE(queued.bottom, 55);
  EXPECT_LT(queued.bottom - queued.top, 30) << "one line";
  // Between and below them only the background.
  EXPECT_TRUE(NearRGB(shot(400, 150), qil::Color(11, 22, 33)));
  EXPECT_TRUE(NearRGB(shot(250, 180), qil::Color(11, 22, 33)));
}

}  // namespace
