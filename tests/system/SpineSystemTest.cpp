// The engine end to end under X: the real executable and a probe program with its own Main
// are started on an X server of the test's own (Xvfb), driven with xdotool, and judged by
// exit code, stdout and the log page.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::steady_clock;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Probe() {
  return std::string(QIL_BINARY_DIR) + "/tests/system/spine_probe";
}
std::string ProbeNoTable() {
  return std::string(QIL_BINARY_DIR) + "/tests/system/spine_probe_no_table";
}
std::string Stavelark() {
  return std::string(QIL_BINARY_DIR) + "/app/stavelark";
}

// A temporary directory, removed with its contents.
class TempDirectory {
 public:
  TempDirectory() {
    char pattern[] = "/tmp/qil-spine-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDirectory() { (void)system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// One run of a program in `cwd`, stdout and stderr going to files there.
class ChildRun {
 public:
  ChildRun(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
           const std::map<std::string, std::string>& env = {})
      : cwd_(cwd) {
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(cwd.c_str()) != 0) _exit(121);
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      if (!freopen("out.txt", "w", stdout) || !freopen("err.txt", "w", stderr)) _exit(122);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(program.c_str()));
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(123);
    }
  }
  ~ChildRun() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string out() const { return ReadFile(cwd_ + "/out.txt"); }
  std::string err() const { return ReadFile(cwd_ + "/err.txt"); }
  // True once stdout holds `text`, false after `seconds`.
  bool waitForOutput(const std::string& text, int seconds) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
      if (out().find(text) != std::string::npos) return true;
      if (exited()) return out().find(text) != std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // The exit status (0..255), or -1 when the process had to be killed after `seconds`.
  int wait(int seconds) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
      if (exited()) return status_;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }

 private:
  bool exited() {
    if (exited_) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return exited_;
  }

  std::string cwd_;
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = -1;
};

// An X server of the test's own, so that keys and focus are not shared with tests running
// at the same time.
class PrivateXServer {
 public:
  PrivateXServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      const int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      dup2(devnull, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~PrivateXServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // ":N", or empty when the server did not start.
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

std::string gDisplay;  // the display the current test's programs and xdotool use

void Xdotool(const std::string& arguments) {
  const std::string command = "DISPLAY=" + gDisplay + " xdotool " + arguments + " >/dev/null 2>&1";
  ASSERT_EQ(system(command.c_str()), 0) << arguments;
}

// Gives the engine a few frames to sample what was sent.
void Frames() {
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
}

class Spine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (server_.display().empty()) GTEST_SKIP() << "Xvfb could not be started";
    gDisplay = server_.display();
  }
  std::map<std::string, std::string> env(std::map<std::string, std::string> more = {}) {
    more["DISPLAY"] = server_.display();
    more["SDL_AUDIODRIVER"] = "dummy";
    more["QIL_DIALOG_ANSWERS"] = directory_.path() + "/answers.txt";
    more["QIL_DIALOG_RECORD"] = directory_.path() + "/dialogs.txt";
    return more;
  }
  PrivateXServer server_;
  TempDirectory directory_;
};

TEST_F(Spine, EscapeEndsTheEditorWithExitCodeZeroAndACompleteLogPage) {
  ChildRun run(Stavelark(), {}, directory_.path(), env());
  // The editor's window appears once start-up is done; Escape then ends the frame loop.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Xdotool("search --sync --onlyvisible --name \"Stavelark ver1.02\"");
  Frames();
  Xdotool("key Escape");
  ASSERT_EQ(run.wait(30), 0) << run.err();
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
  ChildRun run(Probe(), {}, directory_.path(), env());
  ASSERT_TRUE(run.waitForOutput("ready", 30)) << run.err();
  Xdotool("search --sync --onlyvisible --name \"Quillon App\"");
  Frames();
  // The engine samples key states once per frame, so each key is held for a few frames.
  for (const char* keys : {"a", "shift+z", "ctrl+Left", "Return", "1", "space", "F1"}) {
    Xdotool(std::string("keydown ") + keys);
    Frames();
    Xdotool(std::string("keyup ") + keys);
    Frames();
  }
  Xdotool("mousemove --window $(DISPLAY=" + gDisplay +
          " xdotool search --onlyvisible --name 'Quillon App' | head -1) 40 40");
  Frames();
  for (const char* button : {"1", "3"}) {
    Xdotool(std::string("mousedown ") + button);
    Frames();
    Xdotool(std::string("mouseup ") + button);
    Frames();
  }
  Xdotool("click 4");
  Frames();
  Xdotool("click 5");
  Frames();
  Xdotool("key Escape");
  ASSERT_EQ(run.wait(30), 0) << run.err();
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
  ChildRun run(Probe(), {}, directory_.path(), env({{"QIL_PROBE_MODE", "hold-splash"}}));
  ASSERT_TRUE(run.waitForOutput("main", 30)) << run.err();
  // 600 x 150 centred on 1024 x 768, up while Main holds the first frame back.
  bool seen = false;
  for (int i = 0; i < 40 && !seen; ++i) {
    seen = RootChildren().find("600x150+212+309") != std::string::npos;
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_TRUE(seen) << RootChildren();
  ASSERT_TRUE(run.waitForOutput("ready", 30));
  Frames();
  EXPECT_THAT(RootChildren(), Not(HasSubstr("600x150+212+309")));
  Xdotool("search --sync --onlyvisible --name \"Quillon App\"");
  Xdotool("key Escape");
  EXPECT_EQ(run.wait(30), 0) << run.err();
}

TEST_F(Spine, MainReturningAtOnceGivesTheSeparatorsInOrderAndExitCodeZero) {
  ChildRun run(Probe(), {}, directory_.path(), env({{"QIL_PROBE_MODE", "exit-at-once"}}));
  ASSERT_EQ(run.wait(30), 0) << run.err();
  const std::string page = ReadFile(directory_.path() + "/spine_probe_log.html");
  EXPECT_THAT(page, HasSubstr("<p class=\"info\">メインスレッドを開始しました。</p>\n"
                              "<hr width=\"76%\">\r\n<hr width=\"76%\">\r\n"
                              "<p class=\"info\">メインスレッドを終了しました。</p>\n"
                              "<p class=\"info\">ウィンドウメッセージの終了を待機中です。</p>\n"));
}

TEST_F(Spine, FailedStartUpShowsTheErrorBoxAndExitsWithMinusOne) {
  ChildRun run(Probe(), {}, directory_.path(), env({{"QIL_PROBE_MODE", "fail-init"}}));
  EXPECT_EQ(run.wait(30), 255) << run.err();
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
  ChildRun run(ProbeNoTable(), {}, directory_.path(), env());
  EXPECT_EQ(run.wait(30), 255) << run.err();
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
    ChildRun run(Probe(), c.args, directory_.path(), env({{"QIL_PROBE_MODE", "exit-at-once"}}));
    ASSERT_EQ(run.wait(30), 0) << run.err();
    struct stat info;
    EXPECT_EQ(stat(probeLog.c_str(), &info) == 0, c.movesToProbeFolder);
    EXPECT_EQ(stat((directory_.path() + "/spine_probe_log.html").c_str(), &info) == 0,
              !c.movesToProbeFolder);
  }
  unlink(probeLog.c_str());
}

}  // namespace
