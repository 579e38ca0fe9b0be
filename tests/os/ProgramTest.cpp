// Starting programs: the arguments reach the program as they are, the exit status comes back,
// and no child of this process is left behind, whether it ended within the wait or after it.
#include <gtest/gtest.h>

#include <fcntl.h>   // O_CLOEXEC
#include <unistd.h>  // pipe2, getpid

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "os/shell/Program.hpp"
#include "support/ChildProcess.hpp"

namespace qil::test {
namespace {

using std::chrono::milliseconds;

// Whether `pid` is still a child of this process (running, or a zombie nobody reaped).
bool IsOurChild(int pid) {
  return ParentOf(pid) == getpid();
}

// Polls until `pid` is no child of ours any more; false when it still is after ten seconds.
bool Reaped(int pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (IsOurChild(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

TEST(RunProgram, ReportsHowTheProgramEndedAndLeavesNoChild) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    bool started;
    int exitCode;
  };
  const Case cases[] = {
      {"ExitCode", {"sh", "-c", "exit 3"}, true, 3},
      // No shell reads the argument: its quotes, separators and substitutions arrive unchanged.
      {"ArgumentAsItIs",
       {"sh", "-c", "test \"$1\" = 'a;b $(false) * \"c\"'", "sh", "a;b $(false) * \"c\""},
       true,
       0},
      {"EndedBySignal", {"sh", "-c", "kill -TERM $$"}, true, -1},
      {"FoundByPath", {"/bin/sh", "-c", "exit 0"}, true, 0},
      {"NoSuchProgram", {"qil-no-such-program"}, false, -1},
      {"NoProgram", {}, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const os::ProgramRun run = os::RunProgram(c.argv, milliseconds(30000));
    EXPECT_EQ(run.started, c.started);
    if (!c.started) continue;
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_FALSE(IsOurChild(run.pid));
  }
}

TEST(RunProgram, AProgramStillRunningAfterTheWaitIsReapedWhenItEnds) {
  // Ends once its input, a pipe whose only writing end this test holds, closes. The child opens
  // the reading end through this process's descriptor table: it inherits neither end.
  int pipeEnds[2];
  ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
  const std::string input =
      "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(pipeEnds[0]);
  const os::ProgramRun run =
      os::RunProgram({"sh", "-c", "read line < \"$1\"", "sh", input}, milliseconds(0));
  ASSERT_TRUE(run.started);
  EXPECT_FALSE(run.finished);
  EXPECT_TRUE(IsOurChild(run.pid));
  close(pipeEnds[1]);
  close(pipeEnds[0]);
  EXPECT_TRUE(Reaped(run.pid));
}

}  // namespace
}  // namespace qil::test
