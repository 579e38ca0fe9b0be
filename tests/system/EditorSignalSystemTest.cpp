// The real editor asked to end by a signal (Ctrl+C in its terminal, the session ending) ends
// as through its close button: exit code 0 and a complete log page. One whose start-up failed
// ends as through its error box's OK, even while nobody can press it.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "system/EditorHarness.hpp"

namespace {

using qil::test::Editor;
using qil::test::kStateSeconds;
using qil::test::ReadFile;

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
