// The real editor asked to end by a signal (Ctrl+C in its terminal, the session ending) ends
// as through its close button: exit code 0 and a complete log page; killed, it leaves the log
// page it wrote so far. Either way no temporary file of the page is left. One whose start-up
// failed ends as through its error box's OK, even while nobody can press it.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "support/ReplacementAttacks.hpp"
#include "system/EditorHarness.hpp"

namespace {

using qil::test::Editor;
using qil::test::kStateSeconds;
using qil::test::ReadFile;
using qil::test::TemporariesOf;

// Generous for a loaded machine and a sanitized build; the wait ends on the exit.
constexpr int kEndSeconds = kStateSeconds;

class EditorSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(EditorSignalTest, EndsLikeTheCloseButtonWithACompleteLogPage) {
  const int signal = GetParam();
  // The editor's own window is up and its frame loop runs.
  Editor editor;
  ASSERT_TRUE(editor.start());

  ASSERT_EQ(kill(editor.process().pid(), signal), 0);
  const int status = editor.wait(kEndSeconds);
  ASSERT_NE(status, -1) << "still running after signal " << signal;
  EXPECT_EQ(status, 0) << "128 + n: ended by signal n\n" << editor.err();
  const std::string page = ReadFile(editor.file("stavelark_log.html"));
  EXPECT_NE(page.find("ExitEvent CloseButton"), std::string::npos) << page;
  EXPECT_TRUE(page.ends_with("</body>\n</html>"))
      << page.substr(page.size() > 400 ? page.size() - 400 : 0);
  EXPECT_TRUE(TemporariesOf(editor.dir().path(), "stavelark_log.html").empty());
}

TEST(EditorKilled, LeavesTheLogPageItWroteSoFar) {
  Editor editor;
  ASSERT_TRUE(editor.start());
  ASSERT_EQ(kill(editor.process().pid(), SIGKILL), 0);
  ASSERT_EQ(editor.wait(kEndSeconds), 128 + SIGKILL);
  // The lines of the start-up and of the main thread's start, each as it was written; none of
  // the closing lines.
  const std::string page = ReadFile(editor.file("stavelark_log.html"));
  EXPECT_TRUE(page.starts_with("\xEF\xBB\xBF<!DOCTYPE html>")) << page.substr(0, 200);
  size_t at = 0;
  for (const std::string line :
       {"<h2>stavelark Log</h2>\n", "<p class=\"info\">エンジンの初期化が完了しました。</p>\n",
        "<p class=\"info\">メインスレッドを開始しました。</p>\n"
        "<hr width=\"76%\">\r\n"}) {
    const size_t found = page.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << line;
    at = found + line.size();
  }
  EXPECT_EQ(page.find("メインスレッドを終了しました。"), std::string::npos);
  EXPECT_EQ(page.find("</html>"), std::string::npos);
  EXPECT_TRUE(TemporariesOf(editor.dir().path(), "stavelark_log.html").empty());
}

// No sound device (an audio driver that does not exist) and no setting that lets the engine
// start without one: start-up fails and shows its error box.
TEST_P(EditorSignalTest, EndsAFailedStartUpWhileItsErrorBoxIsShown) {
  const int signal = GetParam();
  Editor editor({.env = {{"SDL_AUDIODRIVER", "nosuchdriver"}}, .realDialogs = true});
  ASSERT_FALSE(editor.waitForWindow("Quillon 初期化エラー", qil::test::kStateMs).empty())
      << editor.err();

  ASSERT_EQ(kill(editor.process().pid(), signal), 0);
  const int status = editor.wait(kEndSeconds);
  ASSERT_NE(status, -1) << "still running after signal " << signal;
  EXPECT_EQ(status, 255) << "a failed start-up ends with -1\n" << editor.err();
  const std::string page = ReadFile(editor.file("stavelark_log.html"));
  EXPECT_NE(page.find("エンジンの初期化に失敗したため、アプリケーションを終了します。"),
            std::string::npos)
      << page;
  EXPECT_TRUE(page.ends_with("</body>\n</html>"))
      << page.substr(page.size() > 400 ? page.size() - 400 : 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, EditorSignalTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

}  // namespace
