// The engine end to end under X: the real executable and a probe program with its own Main
// are started on an X server of the test's own (Xvfb), driven with xdotool, and judged by
// exit code, stdout and the log page.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "system/EditorHarness.hpp"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using qil::test::ChildProcess;
using qil::test::Editor;
using qil::test::Environment;
using qil::test::PrivateHome;
using qil::test::PrivateXServer;
using qil::test::ReadFile;
using qil::test::ReadFrames;
using qil::test::TempDirectory;
using qil::test::WaitFor;

std::string Probe() {
  return std::string(QIL_BINARY_DIR) + "/tests/system/spine_probe";
}
std::string ProbeNoTable() {
  return std::string(QIL_BINARY_DIR) + "/tests/system/spine_probe_no_table";
}
std::string Stavelark() {
  return std::string(QIL_BINARY_DIR) + "/app/stavelark";
}

std::string gDisplay;  // the display the current test's programs and xdotool use

void Xdotool(const std::string& arguments) {
  const std::string command =
      "DISPLAY=" + gDisplay + " timeout 30 xdotool " + arguments + " >/dev/null 2>&1";
  ASSERT_EQ(system(command.c_str()), 0) << arguments;
}

class Spine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (server_.display().empty()) GTEST_SKIP() << "Xvfb could not be started";
    gDisplay = server_.display();
  }
  Environment env(Environment more = {}) {
    for (const auto& [name, value] : PrivateHome(directory_.path())) more[name] = value;
    more["DISPLAY"] = server_.display();
    more["SDL_AUDIODRIVER"] = "dummy";
    more["QIL_MIDI_AUDIO"] = "none";
    more["QIL_DIALOG_ANSWERS"] = directory_.path() + "/answers.txt";
    more["QIL_DIALOG_RECORD"] = directory_.path() + "/dialogs.txt";
    more["QIL_FRAME_LOG"] = directory_.path() + "/frames.txt";
    return more;
  }
  // Waits until the program has drawn `count` frames in all.
  bool framesDrawn(size_t count) const {
    return WaitFor([&] { return ReadFrames(directory_.path() + "/frames.txt").size() >= count; },
                   60000);
  }
  PrivateXServer server_;
  TempDirectory directory_{"/tmp/qil-spine"};
};

TEST_F(Spine, EscapeEndsTheEditorWithExitCodeZeroAndACompleteLogPage) {
  ChildProcess run(Stavelark(), {}, directory_.path(), env());
  // The editor's window appears once start-up is done; Escape then ends the frame loop.
  Xdotool("search --sync --onlyvisible --name \"^Stavelark ver1\\.02$\"");
  ASSERT_TRUE(framesDrawn(3));
  Xdotool("search --sync --onlyvisible --name \"^Stavelark ver1\\.02$\" windowfocus --sync");
  ASSERT_TRUE(framesDrawn(ReadFrames(directory_.path() + "/frames.txt").size() + 3));
  Xdotool("key Escape");
  ASSERT_EQ(run.wait(60), 0) << run.err();
  const std::string page = ReadFile(directory_.path() + "/stavelark_log.html");
  EXPECT_THAT(page, HasSubstr("<title>stavelark Log</title>"));
  const std::vector<std::string> inOrder = {
      "<p class=\"info\">エンジンの初期化が完了しました。</p>\n",
      "<p class=\"info\">メインスレッドを開始しました。</p>\n<hr width=\"76%\">\r\n",
      "<p class=\"info\">System::Update() : ExitEvent EscapeKey</p>\n",
      "<hr width=\"76%\">\r\n<p class=\"info\">メインスレッドを終了しました。</p>\n",
      "<p class=\"info\">ウィンドウメッセージの終了を待機中です。</p>\n",
      "<p class=\"info\">ウィンドウ表示を終了しました。</p>\n",
      "<p class=\"info\">エンジンを終了しました。</p>\n",
      "\n<br>\n<p class=\"c0\">Quillon Engine",
  };
  size_t at = 0;
  for (const std::string& part : inOrder) {
    const size_t found = page.find(part, at);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << part;
    at = found + part.size();
  }
  EXPECT_TRUE(page.ends_with("</body>\n</html>"));
  EXPECT_THAT(run.err(), HasSubstr("[info]System::Update() : ExitEvent EscapeKey\n"));
}

TEST_F(Spine, KeysButtonsWheelAndTextReachTheMainThreadOncePerFrame) {
  Editor run({}, Probe());
  ASSERT_TRUE(run.start("Quillon App")) << run.err();
  // Each stroke is a tap, its modifiers held over frames around it.
  run.key("a shift+z ctrl+Left Return 1 space F1");
  run.pointTo(40, 40);
  for (int button : {1, 3}) {
    run.button("mousedown", button);
    run.button("mouseup", button);
  }
  run.button("click", 4);
  run.button("click", 5);
  run.key("Escape");
  ASSERT_EQ(run.wait(60), 0) << run.err();
  const std::string out = run.out();
  for (const char* line : {"down 0x41\n",
                           "up 0x41\n",
                           "text a\n",  // a
                           "down 0xA0\n",
                           "down 0x10\n",
                           "down 0x5A\n",
                           "text Z\n",  // shift+z: sided and generic
                           "up 0x10\n",
                           "down 0xA2\n",
                           "down 0x11\n",
                           "down 0x25\n",  // ctrl+Left
                           "down 0x0D\n",
                           "down 0x31\n",
                           "text 1\n",
                           "down 0x20\n",
                           "text  \n",
                           "down 0x70\n",
                           "text \r\n",
                           "down 0x01\n",
                           "up 0x01\n",
                           "down 0x02\n",
                           "wheel -1\nwheel 1\n",  // a step away from the user, then one toward
                           "end\n"}) {
    EXPECT_THAT(out, HasSubstr(line)) << out;
  }
  EXPECT_THAT(out, Not(HasSubstr("down 0xA1\n"))) << "the right Shift was never pressed";
}

// The windows directly under the root of the test's display, as "WxH+X+Y" texts.
std::string RootChildren() {
  std::string text;
  FILE* pipe =
      popen(("DISPLAY=" + gDisplay + " xwininfo -root -children 2>/dev/null").c_str(), "r");
  if (!pipe) return text;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
  pclose(pipe);
  return text;
}

TEST_F(Spine, SplashIsCentredDuringStartUpAndGoneAfterTheFirstFrame) {
  ChildProcess run(Probe(), {}, directory_.path(), env({{"QIL_PROBE_MODE", "hold-splash"}}));
  ASSERT_TRUE(run.waitForOutput("main", 30)) << run.err();
  // 600 x 150 centred on 1024 x 768, up while Main holds the first frame back.
  bool seen = false;
  for (int i = 0; i < 40 && !seen; ++i) {
    seen = RootChildren().find("600x150+212+309") != std::string::npos;
    if (!seen) qil::test::Sleep(25);
  }
  EXPECT_TRUE(seen) << RootChildren();
  ASSERT_TRUE(run.waitForOutput("ready", 30));
  ASSERT_TRUE(framesDrawn(3));
  EXPECT_THAT(RootChildren(), Not(HasSubstr("600x150+212+309")));
  Xdotool("search --sync --onlyvisible --name \"Quillon App\"");
  Xdotool("key Escape");
  EXPECT_EQ(run.wait(60), 0) << run.err();
}

TEST_F(Spine, MainReturningAtOnceGivesTheSeparatorsInOrderAndExitCodeZero) {
  ChildProcess run(Probe(), {}, directory_.path(), env({{"QIL_PROBE_MODE", "exit-at-once"}}));
  ASSERT_EQ(run.wait(60), 0) << run.err();
  const std::string page = ReadFile(directory_.path() + "/spine_probe_log.html");
  EXPECT_THAT(page, HasSubstr("<p class=\"info\">メインスレッドを開始しました。</p>\n"
                              "<hr width=\"76%\">\r\n<hr width=\"76%\">\r\n"
                              "<p class=\"info\">メインスレッドを終了しました。</p>\n"
                              "<p class=\"info\">ウィンドウメッセージの終了を待機中です。</p>\n"));
}

TEST_F(Spine, FailedStartUpShowsTheErrorBoxAndExitsWithMinusOne) {
  ChildProcess run(Probe(), {}, directory_.path(), env({{"QIL_PROBE_MODE", "fail-init"}}));
  EXPECT_EQ(run.wait(60), 255) << run.err();
  const std::string page = ReadFile(directory_.path() + "/spine_probe_log.html");
  EXPECT_THAT(page, HasSubstr("<p class=\"error\">エンジンの初期化に失敗したため、"
                              "アプリケーションを終了します。</p>\n"));
  EXPECT_THAT(page, Not(HasSubstr("メインスレッドを開始しました。")));
  EXPECT_TRUE(page.ends_with("</body>\n</html>"));
  EXPECT_THAT(ReadFile(directory_.path() + "/dialogs.txt"),
              HasSubstr("Quillon 初期化エラー\tエンジンの初期化に失敗しました。"
                        "詳細は生成されたログファイルを確認してください。"));
}

TEST_F(Spine, MissingMessageTableEndsWithMinusOneBeforeAnythingIsShown) {
  ChildProcess run(ProbeNoTable(), {}, directory_.path(), env());
  EXPECT_EQ(run.wait(60), 255) << run.err();
  const std::string page = ReadFile(directory_.path() + "/spine_probe_no_table_log.html");
  EXPECT_THAT(page, HasSubstr("<p class=\"error\">Log messages not found</p>\r\n"));
  EXPECT_EQ(ReadFile(directory_.path() + "/dialogs.txt"), "") << "no box is shown";
}

TEST_F(Spine, OneExistingArgumentMovesTheWorkingDirectoryToTheExecutablesFolder) {
  const std::string probeFolder = std::string(QIL_BINARY_DIR) + "/tests/system";
  const std::string probeLog = probeFolder + "/spine_probe_log.html";
  struct Case {
    std::vector<std::string> args;
    bool movesToProbeFolder;
  };
  const Case cases[] = {
      {{}, false},
      {{directory_.path()}, true},
      {{directory_.path() + "/missing.txt"}, false},
      {{directory_.path(), directory_.path()}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size());
    unlink(probeLog.c_str());
    unlink((directory_.path() + "/spine_probe_log.html").c_str());
    ChildProcess run(Probe(), c.args, directory_.path(), env({{"QIL_PROBE_MODE", "exit-at-once"}}));
    ASSERT_EQ(run.wait(60), 0) << run.err();
    struct stat info;
    EXPECT_EQ(stat(probeLog.c_str(), &info) == 0, c.movesToProbeFolder);
    EXPECT_EQ(stat((directory_.path() + "/spine_probe_log.html").c_str(), &info) == 0,
              !c.movesToProbeFolder);
  }
  unlink(probeLog.c_str());
}

}  // namespace
