// Programs started with posix_spawnp and reaped by a thread of their own.
#include <spawn.h>     // posix_spawnp
#include <sys/wait.h>  // waitpid

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "os/shell/Program.hpp"

extern char** environ;

namespace qil::os {
namespace {

// What the reaper found, shared by it and the caller that waits.
struct Reaped {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  int exitCode = -1;
};

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds wait) {
  ProgramRun run;
  if (argv.empty() || argv[0].empty()) return run;
  std::vector<std::string> arguments = argv;
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0) {
    return run;
  }
  run.started = true;
  run.pid = child;
  auto reaped = std::make_shared<Reaped>();
  // The reaper outlives this call when the program does; the shared state outlives both.
  std::thread([child, reaped] {
    int status = 0;
    pid_t result = 0;
    do {
      result = waitpid(child, &status, 0);
    } while (result < 0 && errno == EINTR);
    std::lock_guard<std::mutex> lock(reaped->mutex);
    if (result == child && WIFEXITED(status)) reaped->exitCode = WEXITSTATUS(status);
    reaped->done = true;
    reaped->ended.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(reaped->mutex);
  if (reaped->ended.wait_for(lock, wait, [&] { return reaped->done; })) {
    run.finished = true;
    run.exitCode = reaped->exitCode;
  }
  return run;
}

}  // namespace qil::os
