// Page screenshots: the frames of a capture, pages per window, labels, the lock, and image
// names that stay unique within one millisecond.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "app/LkEditorTestEngine.hpp"
#include "shot/LkScreenshotTaker.hpp"
#include "support/TempDirectory.hpp"

namespace qil {
namespace {

using test::IsShown;
using test::Push;

// Time and waiting are passed in as callables, so the test drives the clock by hand. The name
// comes from year, month and day, then hour, minute and second, then milliseconds, each padded
// with zeros: 2026-3-7 9:05:07 and 42 ms gives 20260307-090507-042.
TEST(PageImageNames, TimeStampedAndUniqueWithinAMillisecond) {
  const test::TempDirectory folder{"stavelark-shots"};
  // The trailing slash matters because the expected path is the directory string with the file
  // name appended directly.
  const String dir = FromUTF8(folder.path() + "/");
  DateTime now{2026, 3, 7, 9, 5, 7, 42};
  int waits = 0;
  LkPageImageNames names(
      dir, [&] { return now; },
      [&] {
        ++waits;
        if (waits % 3 == 0) ++now.milliseconds;  // the clock moves after a few waits
      });
  const String first = names.next();
  EXPECT_EQ(first, dir + u"20260307-090507-042.png");
  // The clock still reads 42 ms here, so next() has to keep calling the wait callable; the third
  // call moves the clock to 43.
  const String second = names.next();  // same millisecond
  EXPECT_EQ(second, dir + u"20260307-090507-043.png");
  // A file left by an earlier run is not overwritten either.
  test::WriteBytes(folder.file("20260307-090507-044.png"), "old");
  // The clock now reads 44, whose name is taken on disk, so next() has to wait on until 45.
  ++now.milliseconds;
  const String third = names.next();
  EXPECT_EQ(third, dir + u"20260307-090507-045.png");
  EXPECT_EQ(test::ReadBytes(folder.file("20260307-090507-044.png")), "old");

  const std::regex pattern(R"(^\d{8}-\d{6}-\d{3}\.png$)");
  EXPECT_TRUE(std::regex_match(ToUTF8(LkPageImageNames::FileName(DateTime::Now())), pattern));
}

// The wait callable does nothing, so the second name can never get a fresh millisecond. next()
// must still return, and with a non-empty path.
TEST(PageImageNames, AStuckClockGivesUpInsteadOfHanging) {
  const test::TempDirectory folder{"stavelark-shots"};
  LkPageImageNames names(
      FromUTF8(folder.path() + "/"), [] { return DateTime{2026, 1, 1, 0, 0, 0, 0}; }, [] {});
  names.next();
  EXPECT_FALSE(names.next().empty());
}

TEST(PageLabel, FileNameAndPageOfCount) {
  EXPECT_EQ(LkScreenshotTaker::PageLabel(u"song.csv", 2, 5), String(u"song.csv 2/5"));
  EXPECT_EQ(LkScreenshotTaker::PageLabel(String(), 1, 3), String(u" 1/3"));
}

// Runs the taker against a real score and settings without writing images: the callback only
// collects the requested paths. The taker is declared last because its initializer uses the score,
// settings and folder, which must already exist.
class ScreenshotTakerTest : public ::testing::Test {
 protected:
  ScreenshotTakerTest() {
    engine.window().resize({768, 480});
    score.clear();
  }
  // Columns on display lines 0 .. lines - 1, as the staff view would have laid them out.
  void lines(int32_t count) {
    for (int32_t line = 0; line < count; ++line) {
      score.addColumn(60, 4, 0, kNoteSound);
      score.columns.edit().back().lineIndex = line;
    }
  }
  // The callback runs between the GUI pass and update(), so a pushed button is seen by the taker
  // in the same frame. The scroll is recorded after update(), so each entry is the value that
  // update left behind.
  template <class F>
  void frame(F afterGuiPass) {
    engine.frame();
    afterGuiPass();
    taker.update();
    scrolls.push_back(score.scrollY);
  }
  void frame() {
    frame([] {});
  }
  // Takes two frames: the first turns the request into the open window, the second answers it.
  // Page frames start with the next call to frame().
  void confirm() {
    settings.screenshotRequest = 1;
    frame();
    frame([&] { Push(taker.confirmGui, u"Yes"); });
  }

  test::EditorTestEngine engine;
  LkSettings settings;
  LkScore score;
  const test::TempDirectory folder{"stavelark-shots"};
  std::vector<String> requested;
  std::vector<int32_t> scrolls;
  LkScreenshotTaker taker{score, settings,
                          [this](const String& path) { requested.push_back(path); },
                          LkPageImageNames(FromUTF8(folder.path() + "/"))};
};

TEST_F(ScreenshotTakerTest, WindowsHoldTheirTextsAndLook) {
  EXPECT_FALSE(IsShown(taker.confirmGui));
  EXPECT_FALSE(IsShown(taker.doneGui));
  EXPECT_EQ(taker.confirmGui.text(u"Text").text, String(LkScreenshotTaker::kConfirmText));
  EXPECT_EQ(taker.confirmGui.button(u"Yes").label, String(u"はい"));
  EXPECT_EQ(taker.confirmGui.button(u"No").label, String(u"いいえ"));
  EXPECT_EQ(taker.doneGui.button(u"Ok").label, String(u"OK"));
  EXPECT_EQ(taker.confirmGui.button(u"Yes").style.width.value(), 150);
  EXPECT_EQ(taker.doneGui.text(u"Text").style.width.value(), 300);
  EXPECT_EQ(taker.doneGui.style().padding, Padding(1));
  EXPECT_EQ(taker.doneGui.style().order, 0);
}

// Frames run as request, Yes, three pages, then one closing frame that restores editing. The lock
// is taken with the first window and held until Ok is pushed in the last one.
TEST_F(ScreenshotTakerTest, ThreeLinesGiveThreePagesInFivePlusOneFrames) {
  lines(3);
  score.setFilePath(u"/tmp/song.csv");
  settings.screenshotRequest = 1;
  frame();
  EXPECT_EQ(settings.screenshotRequest, 0);
  EXPECT_TRUE(IsShown(taker.confirmGui));
  EXPECT_EQ(settings.modalLock, 1);

  frame([&] { Push(taker.confirmGui, u"Yes"); });
  EXPECT_FALSE(IsShown(taker.confirmGui));
  EXPECT_EQ(score.mode, LkScoreMode::PageScreenshots);
  EXPECT_EQ(taker.linesPerPage, 1);  // line height 270 in a 480-pixel window
  EXPECT_EQ(taker.lastLineIndex, 2);
  EXPECT_EQ(taker.pageCount, 3);
  EXPECT_EQ(taker.pageIndex, 0);
  for (int i = 0; i < 3; ++i) frame();
  // Fatal on a mismatch, because requested[0] and requested[1] are indexed further down.
  ASSERT_EQ(requested.size(), 3u);
  EXPECT_EQ(score.mode, LkScoreMode::PageScreenshots);
  EXPECT_FALSE(IsShown(taker.doneGui));
  frame();
  EXPECT_EQ(score.mode, LkScoreMode::Editing);
  EXPECT_EQ(score.scrollY, 0);
  EXPECT_TRUE(IsShown(taker.doneGui));
  EXPECT_EQ(settings.modalLock, 1);
  EXPECT_EQ(requested.size(), 3u);
  // Page k is drawn with the scroll -50 - k x 270.
  EXPECT_EQ(scrolls, (std::vector<int32_t>{0, 220, -50, -320, -590, 0}));

  std::vector<String> labels;
  for (const auto& drawn : engine.fonts().drawn) labels.push_back(drawn.text);
  EXPECT_EQ(labels, (std::vector<String>{u"song.csv 1/3", u"song.csv 2/3", u"song.csv 3/3"}));
  // Right-aligned 20 pixels from the edge, 10 from the top (10 pixels per unit here).
  EXPECT_EQ(engine.fonts().drawn[0].pos.x, 768 - 120 - 20);
  EXPECT_EQ(engine.fonts().drawn[0].pos.y, 10);
  EXPECT_NE(requested[0], requested[1]);
  EXPECT_TRUE(std::filesystem::is_directory(folder.path()));

  frame([&] { Push(taker.doneGui, u"Ok"); });
  EXPECT_FALSE(IsShown(taker.doneGui));
  EXPECT_EQ(settings.modalLock, 0);
}

// Lines per page is the window height divided by the line height, rounded down but at least 1;
// pages are rounded up. TAB only: 480 / 155 gives 3, so 7 lines need 3 pages. In the last case 100
// / 270 gives 0, which is raised to 1.
TEST_F(ScreenshotTakerTest, LinesPerPageFollowTheLineHeight) {
  struct Case {
    bool staff, tab;
    int32_t strings, windowHeight, lines;
    int32_t linesPerPage, pages;
  };
  const Case cases[] = {
      {true, true, 6, 480, 1, 1, 1},      // one line: one page
      {false, true, 6, 480, 7, 3, 3},     // TAB only: 155 pixels a line
      {true, false, 6, 480, 4, 4, 1},     // staff only: 120
      {false, false, 6, 480, 3, 480, 1},  // no view: line height 0 counts as 1 pixel
      {true, true, 6, 100, 2, 1, 2},      // a window lower than one line
  };
  for (const Case& c : cases) {
    score.clear();
    lines(c.lines);
    settings.drawStaffNotation = c.staff;
    settings.drawTabScore = c.tab;
    settings.stringCount = c.strings;
    engine.window().resize({768, c.windowHeight});
    requested.clear();
    confirm();
    EXPECT_EQ(taker.linesPerPage, c.linesPerPage) << c.lines;
    EXPECT_EQ(taker.pageCount, c.pages) << c.lines;
    // One frame for each page and one more that returns to editing.
    for (int i = 0; i < c.pages + 1; ++i) frame();
    EXPECT_EQ(requested.size(), static_cast<size_t>(c.pages));
    EXPECT_EQ(score.mode, LkScoreMode::Editing);
    // Ok releases the lock, so the next case starts from an unlocked state with both windows
    // answered.
    frame([&] { Push(taker.doneGui, u"Ok"); });
    EXPECT_EQ(settings.modalLock, 0);
  }
}

TEST_F(ScreenshotTakerTest, NoReleasesTheLockAtOnce) {
  lines(1);
  settings.screenshotRequest = 1;
  frame();
  frame([&] { Push(taker.confirmGui, u"No"); });
  EXPECT_FALSE(IsShown(taker.confirmGui));
  EXPECT_EQ(settings.modalLock, 0);
  EXPECT_EQ(score.mode, LkScoreMode::Editing);
  EXPECT_TRUE(requested.empty());
  EXPECT_TRUE(engine.fonts().drawn.empty());
}

// No file path is set, so the name part of the label is empty and only the separating space and
// the page count remain.
TEST_F(ScreenshotTakerTest, UnsavedScoreLabelsStartWithASpace) {
  lines(1);
  confirm();
  frame();
  ASSERT_EQ(engine.fonts().drawn.size(), 1u);
  EXPECT_EQ(engine.fonts().drawn[0].text, String(u" 1/1"));
}

}  // namespace
}  // namespace qil
