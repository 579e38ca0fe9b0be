// Child processes of the tests: started with fork and exec, their end and output polled.
#include "support/ChildProcess.hpp"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/TestFiles.hpp"

namespace qil::test {

pid_t ParentOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return -1;
  // "pid (name) state ppid ...": the name may hold spaces and parentheses, so read after the last.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 1));
  char state = 0;
  pid_t parent = -1;
  rest >> state >> parent;
  return parent;
}

int ChildrenOfThisProcess() {
  int children = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (ParentOf(std::stoi(name)) == getpid()) ++children;
  }
  return children;
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::string& cwd, const Environment& env)
    : cwd_(cwd) {
  // What this process has buffered goes out first: the child would write its copy of the
  // buffers again as it reopens stdout and stderr.
  fflush(nullptr);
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

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !exited()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::string ChildProcess::out() const {
  return ReadFile(cwd_ + "/out.txt");
}
std::string ChildProcess::err() const {
  return ReadFile(cwd_ + "/err.txt");
}

bool ChildProcess::exited() {
  if (exited_) return true;
  int status = 0;
  if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
    exited_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return exited_ || pid_ <= 0;
}

bool ChildProcess::running() {
  return !exited();
}

int ChildProcess::wait(int seconds) {
  WaitFor([&] { return exited(); }, seconds * 1000);
  return exited_ ? status_ : -1;
}

bool ChildProcess::waitForOutput(const std::string& text, int seconds) {
  WaitFor([&] { return exited() || out().find(text) != std::string::npos; }, seconds * 1000);
  return out().find(text) != std::string::npos;
}

}  // namespace qil::test
