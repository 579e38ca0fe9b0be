// A GUI window with a Japanese text that nothing drew before shows all of it in its first frame:
// the GUI probe shows its hidden "Error" window (UmePlus P Gothic 9, as the editor's message
// windows) and takes the engine's screenshot of that frame and of one 30 frames later.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "image/Image.hpp"
#include "support/PrivateXServer.hpp"
#include "support/ProbeRun.hpp"
#include "support/TestFiles.hpp"

namespace {

int Difference(const qil::Color& a, const qil::Color& b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

TEST(GUIFirstFrame, NewJapaneseTextIsWholeInTheWindowsFirstFrame) {
  qil::test::PrivateXServer server;
  if (server.display().empty()) GTEST_SKIP() << "Xvfb could not be started";
  qil::test::TempDirectory dir("qil-gui-first-frame");
  const std::string path = dir.file("first.png");
  qil::Rect window;
  {
    qil::test::ProbeRun run(std::string(QIL_BINARY_DIR) + "/tests/gui/gui_probe", server.display(),
                            {{"QIL_GUI_PROBE_SHOT", path}, {"QIL_GUI_PROBE_NEW_TEXT", "1"}},
                            "qil-gui");
    ASSERT_TRUE(run.waitFor("shot\n", 120)) << run.err();
    const std::string out = run.out();
    const size_t at = out.find("message ");
    ASSERT_NE(at, std::string::npos) << out;
    std::istringstream(out.substr(at + 8)) >> window.x >> window.y >> window.w >> window.h;
  }
  const qil::Image first(qil::FromUTF8(path));
  const qil::Image later(qil::FromUTF8(path + ".later.png"));
  ASSERT_FALSE(first.isEmpty());
  ASSERT_EQ(first.width(), later.width());
  ASSERT_EQ(first.height(), later.height());
  ASSERT_GT(window.w, 100);
  ASSERT_LE(uint32_t(window.x + window.w), first.width());
  ASSERT_LE(uint32_t(window.y + window.h), first.height());

  // The window's first frame is the picture it keeps: the same pixels 30 frames later.
  int differing = 0;
  for (int32_t y = window.y; y < window.y + window.h; ++y) {
    for (int32_t x = window.x; x < window.x + window.w; ++x) {
      differing += Difference(first(uint32_t(x), uint32_t(y)), later(uint32_t(x), uint32_t(y))) > 3;
    }
  }
  EXPECT_EQ(differing, 0);

  // Below the title bar (28 pixels) the dark ink of the text spans the window but for its
  // margins and padding: the 16 glyphs, not only the first (which alone is 1/20 of the width).
  const qil::Color background = first(uint32_t(window.x + 4), uint32_t(window.y + window.h - 4));
  int32_t left = window.x + window.w, right = -1;
  for (int32_t y = window.y + 30; y < window.y + window.h - 2; ++y) {
    for (int32_t x = window.x + 2; x < window.x + window.w - 2; ++x) {
      if (Difference(first(uint32_t(x), uint32_t(y)), background) < 96) continue;
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  ASSERT_GE(right, left) << "no text in the window";
  EXPECT_GT(right - left + 1, window.w * 8 / 10)
      << "ink from " << left << " to " << right << " in a window " << window.w << " wide";
}

}  // namespace
