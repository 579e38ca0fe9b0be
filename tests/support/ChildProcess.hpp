// A program the tests start and watch: run in a directory of the test's own with variables
// added to its environment, its stdout and stderr kept in files there, killed at the end if it
// still runs. Test code only; one thread.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace qil::test {

// The parent of process `pid` as /proc/<pid>/stat gives it (a zombie nobody reaped still has
// one); -1 when there is no such process.
pid_t ParentOf(pid_t pid);

// The processes whose parent is this process, running or ended and not yet reaped.
int ChildrenOfThisProcess();

// Variables added to (or replacing those of) a child's environment.
using Environment = std::map<std::string, std::string>;

// `program` with `args`, started in `cwd` with `env` added to the environment; stdout and
// stderr go to out.txt and err.txt there. Killed at the end if it still runs.
class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::string& cwd, const Environment& env);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  std::string out() const;
  std::string err() const;
  bool running();
  // The exit status (0..255, 128 + signal), or -1 when it still runs after `seconds`.
  int wait(int seconds);
  // True once stdout holds `text`; false when the program ends or `seconds` pass without it.
  bool waitForOutput(const std::string& text, int seconds);

 private:
  bool exited();

  std::string cwd_;
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = -1;
};

}  // namespace qil::test
