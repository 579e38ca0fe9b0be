#include "support/ProbeRun.hpp"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace qil::test {

using Clock = std::chrono::steady_clock;

ProbeRun::ProbeRun(const std::string& program, const std::string& display,
                   const Environment& environment, const std::string& prefix)
    : directory_(prefix) {
  pid_ = fork();
  if (pid_ == 0) {
    if (chdir(directory_.path().c_str()) != 0) _exit(121);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    if (!freopen("out.txt", "w", stdout) || !freopen("err.txt", "w", stderr)) _exit(122);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(123);
  }
}

ProbeRun::~ProbeRun() {
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::string ProbeRun::out() const {
  return ReadFile(directory_.file("out.txt"));
}

std::string ProbeRun::err() const {
  return ReadFile(directory_.file("err.txt"));
}

bool ProbeRun::waitFor(const std::string& text, int seconds) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    if (out().find(text) != std::string::npos) return true;
    if (exited()) break;
    Sleep(50);
  }
  return out().find(text) != std::string::npos;
}

int ProbeRun::wait(int seconds) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    if (exited()) return status_;
    Sleep(50);
  }
  return -1;
}

bool ProbeRun::exited() {
  if (exited_) return true;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    exited_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return exited_;
}

}  // namespace qil::test
