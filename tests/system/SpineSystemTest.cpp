// The engine end to end under X: the real executable and a probe program with its own Main
// are started on an X server of the test's own (Xvfb), driven with xdotool, and judged by
// exit code, stdout, the log page and what the start leaves of earlier runs' work folders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "os/fs/File.hpp"
#include "support/ReplacementAttacks.hpp"
#include "support/ScopedEnv.hpp"
#include "system/EditorHarness.hpp"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using qil::test::Editor;
using qil::test::kStateSeconds;
using qil::test::ReadFile;
using qil::test::TempDirectory;
using qil::test::WaitFor;

// The log page takes its name from the program: this one writes spine_probe_log.html, and the one
// below writes spine_probe_no_table_log.html.
std::string Probe() {
  return std::string(QIL_BINARY_DIR) + "/tests/system/spine_probe";
}
std::string ProbeNoTable() {
  return std::string(QIL_BINARY_DIR) + "/tests/system/spine_probe_no_table";
}

TEST(Spine, EscapeEndsTheEditorWithExitCodeZeroAndACompleteLogPage) {
  // The editor's window appears once start-up is done; Escape then ends the frame loop.
  Editor run;
  ASSERT_TRUE(run.start());
  run.key("Escape");
  ASSERT_EQ(run.wait(kStateSeconds), 0) << run.err();
  const std::string page = ReadFile(run.file("stavelark_log.html"));
  EXPECT_THAT(page, HasSubstr("<title>stavelark Log</title>"));
  // The first rule is matched together with the line that starts the main thread and the second
  // with the line that ends it, so the exit event has to lie between the two.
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
    // The search goes on from the end of the last match, so a part that stands too early in the
    // page counts as missing.
    const size_t found = page.find(part, at);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << part;
    at = found + part.size();
  }
  // Nothing may follow the closing tags, so the page was finished after the last log line.
  EXPECT_TRUE(page.ends_with("</body>\n</html>"));
  EXPECT_THAT(run.err(), HasSubstr("[info]System::Update() : ExitEvent EscapeKey\n"));
  EXPECT_TRUE(qil::test::TemporariesOf(run.dir().path(), "stavelark_log.html").empty());
}

TEST(Spine, StartRemovesTheWorkFoldersOfKilledRunsAndNoOther) {
  const TempDirectory tmp("qil-spine-tmp");
  std::string dead;
  // Made inside the block below, while TMPDIR points at the test's folder, but kept until the test
  // ends: its owner, this process, is still running when the editor looks.
  std::optional<qil::os::WorkFolder> live;
  {
    const qil::test::ScopedEnv env("TMPDIR", tmp.path());
    // This gives a bare name inside the folder, while the live folder gives its whole path; hence
    // tmp.file() around one and not the other in the checks below.
    dead = qil::test::LeaveTheWorkFolderOfAKilledProcess();
    live.emplace();
  }
  ASSERT_FALSE(dead.empty());
  ASSERT_FALSE(live->path().empty());
  // Of an older kind of name: no owner to tell.
  ASSERT_EQ(mkdir(tmp.file("quillon-aB3dE6").c_str(), 0700), 0);
  // The block's TMPDIR was for this process's own folders; the editor gets the same folder through
  // its setup.
  Editor run({.env = {{"TMPDIR", tmp.path()}}});
  ASSERT_TRUE(run.start());
  struct stat info;
  // A stat that fails means the folder is gone. The checks come before Escape, so the removal is
  // the work of the start and not of the exit.
  EXPECT_NE(stat(tmp.file(dead).c_str(), &info), 0) << "the killed run's folder stays";
  EXPECT_EQ(stat(live->path().c_str(), &info), 0);
  EXPECT_EQ(stat(tmp.file("quillon-aB3dE6").c_str(), &info), 0);
  run.key("Escape");
  EXPECT_EQ(run.wait(kStateSeconds), 0) << run.err();
}

TEST(Spine, KeysButtonsWheelAndTextReachTheMainThreadOncePerFrame) {
  Editor run({.program = Probe()});
  // The probe's window has a caption of its own, so it is waited for by that name and not by the
  // editor's.
  ASSERT_TRUE(run.start("Quillon App")) << run.err();
  // Each stroke is a tap, its modifiers held over frames around it.
  run.key("a shift+z ctrl+Left Return 1 space F1");
  run.pointTo(40, 40);
  // X numbers the left button 1 and the right button 3; the probe reports them as 0x01 and 0x02.
  for (int button : {1, 3}) {
    run.button("mousedown", button);
    run.button("mouseup", button);
  }
  // X sends wheel steps as clicks of button 4 (up) and button 5 (down).
  run.button("click", 4);
  run.button("click", 5);
  run.key("Escape");
  ASSERT_EQ(run.wait(kStateSeconds), 0) << run.err();
  const std::string out = run.out();
  // Each entry is looked for in the whole output, so the order of the list is not checked. The
  // wheel entry holds two lines and so also demands that they follow each other directly.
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
  // The probe asks for 0xA1 in each frame, so a missing line means the engine did not report that
  // key.
  EXPECT_THAT(out, Not(HasSubstr("down 0xA1\n"))) << "the right Shift was never pressed";
}

// The windows directly under the root of `display`, as "WxH+X+Y" texts.
std::string RootChildren(const std::string& display) {
  std::string text;
  FILE* pipe = popen(("DISPLAY=" + display + " xwininfo -root -children 2>/dev/null").c_str(), "r");
  if (!pipe) return text;
  // A line longer than the buffer arrives in pieces, which are simply joined again.
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
  pclose(pipe);
  return text;
}

TEST(Spine, SplashIsCentredDuringStartUpAndGoneAfterTheFirstFrame) {
  Editor run({.env = {{"QIL_PROBE_MODE", "hold-splash"}}, .program = Probe()});
  // The probe prints this before it sleeps 1.5 s, so the look for the splash starts while the
  // first update is still held back.
  ASSERT_TRUE(run.process().waitForOutput("main", kStateSeconds)) << run.err();
  // 600 x 150 centred on 1024 x 768, up while Main holds the first frame back.
  const auto splashShown = [&] {
    // The place is half of what the splash leaves free: (1024 - 600) / 2 = 212 and (768 - 150) / 2
    // = 309.
    return RootChildren(run.display()).find("600x150+212+309") != std::string::npos;
  };
  bool seen = false;
  WaitFor(
      [&] {
        // Once seen, the splash counts as seen even if it goes before the next look. The probe's
        // "ready" also ends the wait, so a splash that never came fails the test without using up
        // the 30 s.
        seen = seen || splashShown();
        return seen || run.out().find("ready") != std::string::npos;
      },
      30000);
  EXPECT_TRUE(seen) << RootChildren(run.display());
  ASSERT_TRUE(run.process().waitForOutput("ready", kStateSeconds));
  // "ready" is printed before the loop's first update, which is what takes the splash down, so the
  // window is waited for as well.
  ASSERT_TRUE(run.start("Quillon App"));
  EXPECT_FALSE(splashShown()) << RootChildren(run.display());
  run.key("Escape");
  EXPECT_EQ(run.wait(kStateSeconds), 0) << run.err();
}

TEST(Spine, MainReturningAtOnceGivesTheSeparatorsInOrderAndExitCodeZero) {
  Editor run({.env = {{"QIL_PROBE_MODE", "exit-at-once"}}, .program = Probe()});
  // The probe ends by itself here, so no window is waited for and no key is sent.
  ASSERT_EQ(run.wait(kStateSeconds), 0) << run.err();
  const std::string page = ReadFile(run.file("spine_probe_log.html"));
  // Main logs nothing in this mode, so the rule after the start line and the rule before the end
  // line stand side by side.
  EXPECT_THAT(page, HasSubstr("<p class=\"info\">メインスレッドを開始しました。</p>\n"
                              "<hr width=\"76%\">\r\n<hr width=\"76%\">\r\n"
                              "<p class=\"info\">メインスレッドを終了しました。</p>\n"
                              "<p class=\"info\">ウィンドウメッセージの終了を待機中です。</p>\n"));
}

TEST(Spine, FailedStartUpShowsTheErrorBoxAndExitsWithMinusOne) {
  Editor run({.env = {{"QIL_PROBE_MODE", "fail-init"}}, .program = Probe()});
  // The program returns -1, of which the exit status keeps the low eight bits: 255.
  EXPECT_EQ(run.wait(kStateSeconds), 255) << run.err();
  const std::string page = ReadFile(run.file("spine_probe_log.html"));
  EXPECT_THAT(page, HasSubstr("<p class=\"error\">エンジンの初期化に失敗したため、"
                              "アプリケーションを終了します。</p>\n"));
  EXPECT_THAT(page, Not(HasSubstr("メインスレッドを開始しました。")));
  EXPECT_TRUE(page.ends_with("</body>\n</html>"));
  // The harness notes the box as its title, a tab and its text.
  EXPECT_THAT(run.asked(), HasSubstr("Quillon 初期化エラー\tエンジンの初期化に失敗しました。"
                                     "詳細は生成されたログファイルを確認してください。"));
}

TEST(Spine, MissingMessageTableEndsWithMinusOneBeforeAnythingIsShown) {
  Editor run({.program = ProbeNoTable()});
  EXPECT_EQ(run.wait(kStateSeconds), 255) << run.err();
  const std::string page = ReadFile(run.file("spine_probe_no_table_log.html"));
  // Without the table the page carries this fixed English line in place of a message from it.
  EXPECT_THAT(page, HasSubstr("<p class=\"error\">Log messages not found</p>\r\n"));
  EXPECT_EQ(run.asked(), "") << "no box is shown";
}

TEST(Spine, OneExistingArgumentMovesTheWorkingDirectoryToTheExecutablesFolder) {
  const std::string probeFolder = std::string(QIL_BINARY_DIR) + "/tests/system";
  const std::string probeLog = probeFolder + "/spine_probe_log.html";
  // A folder serves as the existing argument; it need not be a file.
  const TempDirectory existing("qil-spine-args");
  struct Case {
    std::vector<std::string> args;
    bool movesToProbeFolder;
  };
  const Case cases[] = {
      {{}, false},
      {{existing.path()}, true},
      {{existing.path() + "/missing.txt"}, false},
      {{existing.path(), existing.path()}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size());
    // A page left by an earlier case would pass for this one's: the second case writes here, and
    // the third must not.
    unlink(probeLog.c_str());
    Editor run({.env = {{"QIL_PROBE_MODE", "exit-at-once"}}, .program = Probe(), .args = c.args});
    ASSERT_EQ(run.wait(kStateSeconds), 0) << run.err();
    struct stat info;
    // The page lands in the working directory, so it shows where the program moved: it must be in
    // one of the two folders and missing from the other.
    EXPECT_EQ(stat(probeLog.c_str(), &info) == 0, c.movesToProbeFolder);
    EXPECT_EQ(stat(run.file("spine_probe_log.html").c_str(), &info) == 0, !c.movesToProbeFolder);
  }
  // The probe's folder belongs to the build tree and not to a scratch folder, so the page has to
  // be removed by hand.
  unlink(probeLog.c_str());
}

}  // namespace
