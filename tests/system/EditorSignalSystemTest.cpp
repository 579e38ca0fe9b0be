// The real editor asked to end by a signal (Ctrl+C in its terminal, the session ending) ends
// as through its close button: exit code 0 and a complete log page.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/PrivateXServer.hpp"
#include "support/TestFiles.hpp"

namespace {

using qil::test::PrivateXServer;
using qil::test::ReadFile;
using qil::test::Shell;
using qil::test::TempDirectory;
using qil::test::WaitFor;

// Generous bounds for a loaded machine and a sanitized build; each wait ends on a state.
constexpr int kStartMs = 180000;
constexpr int kEndMs = 120000;

class EditorSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(EditorSignalTest, EndsLikeTheCloseButtonWithACompleteLogPage) {
  const int signal = GetParam();
  PrivateXServer x;
  ASSERT_FALSE(x.display().empty()) << "no X server";
  TempDirectory dir("/tmp/qil-editorsignal");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(121);
    setenv("DISPLAY", x.display().c_str(), 1);
    setenv("HOME", dir.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
    setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1);
    if (!freopen("out.txt", "w", stdout) || !freopen("err.txt", "w", stderr)) _exit(122);
    const std::string program = std::string(QIL_BINARY_DIR) + "/app/stavelark";
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(123);
  }
  int status = 0;
  bool ended = false;
  const auto reap = [&] {
    ended = ended || waitpid(pid, &status, WNOHANG) == pid;
    return ended;
  };
  // The editor's own window is up (its frame loop runs by then).
  const bool up = WaitFor(
      [&] {
        if (reap()) return true;
        return !Shell("DISPLAY=" + x.display() +
                      " xdotool search --onlyvisible --name '^Stavelark ver1\\.02$' 2>/dev/null")
                    .empty();
      },
      kStartMs);
  ASSERT_FALSE(ended) << "the editor ended on its own\n" << ReadFile(dir.file("err.txt"));
  if (!up) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    FAIL() << "no window\n" << ReadFile(dir.file("err.txt"));
  }

  ASSERT_EQ(kill(pid, signal), 0);
  if (!WaitFor(reap, kEndMs)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    FAIL() << "still running after signal " << signal;
  }
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(dir.file("err.txt"));
  const std::string page = ReadFile(dir.file("stavelark_log.html"));
  EXPECT_NE(page.find("ExitEvent CloseButton"), std::string::npos) << page;
  EXPECT_TRUE(page.ends_with("</body>\n</html>"))
      << page.substr(page.size() > 400 ? page.size() - 400 : 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, EditorSignalTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

}  // namespace
