// Programs started with posix_spawnp and reaped by a thread of their own, started first.
#include <spawn.h>     // posix_spawnp
#include <sys/wait.h>  // waitpid

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "os/shell/Program.hpp"

extern char** environ;

namespace qil::os {
namespace {

// What the caller tells the reaper and what the reaper found, shared by the two.
struct Reaped {
  std::mutex mutex;
  std::condition_variable changed;
  bool told = false;  // the caller has said whether the program started
  pid_t child = 0;    // the started program; 0 when none started
  bool done = false;
  int exitCode = -1;
};

// Waits to be told of the child, then for its end.
void Reap(const std::shared_ptr<Reaped>& reaped) {
  std::unique_lock<std::mutex> lock(reaped->mutex);
  reaped->changed.wait(lock, [&] { return reaped->told; });
  const pid_t child = reaped->child;
  if (child == 0) return;
  lock.unlock();
  int status = 0;
  pid_t result = 0;
  do {
    result = waitpid(child, &status, 0);
  } while (result < 0 && errno == EINTR);
  lock.lock();
  if (result == child && WIFEXITED(status)) reaped->exitCode = WEXITSTATUS(status);
  reaped->done = true;
  reaped->changed.notify_all();
}

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds wait) {
  ProgramRun run;
  if (argv.empty() || argv[0].empty()) return run;
  std::vector<std::string> arguments = argv;
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  auto reaped = std::make_shared<Reaped>();
  // The reaper starts before the program, so that every program started has one: a process
  // that cannot start a thread starts no program (not started, as without resources) rather
  // than one that nobody reaps. The reaper outlives this call when the program does; the shared
  // state outlives both. (Thread creation cannot be made to fail here cheaply: the limit on
  // processes does not hold for a privileged user, so no test forces it.)
  try {
    std::thread(Reap, reaped).detach();
  } catch (const std::system_error&) {
    return run;
  }
  pid_t child = 0;
  const bool spawned =
      posix_spawnp(&child, pointers[0], nullptr, nullptr, pointers.data(), environ) == 0;
  {
    std::lock_guard<std::mutex> lock(reaped->mutex);
    reaped->told = true;
    reaped->child = spawned ? child : 0;
  }
  reaped->changed.notify_all();
  if (!spawned) return run;
  run.started = true;
  run.pid = child;
  std::unique_lock<std::mutex> lock(reaped->mutex);
  if (reaped->changed.wait_for(lock, wait, [&] { return reaped->done; })) {
    run.finished = true;
    run.exitCode = reaped->exitCode;
  }
  return run;
}

}  // namespace qil::os
