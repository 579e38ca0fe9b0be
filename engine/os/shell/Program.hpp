// Starting another program, in place of the shell's execute: an argument vector handed to the
// program as it is (no shell reads it), its end waited for a while, and the child always reaped,
// so no zombie is left. Any thread.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace qil::os {

// How a started program's run ended, as far as the wait saw it.
struct ProgramRun {
  bool started = false;   // false: it could not be started (no such program, no resources)
  bool finished = false;  // false: still running when the wait ended (it is reaped when it ends)
  int exitCode = -1;      // once finished: its exit status; -1 when a signal ended it
  int pid = 0;            // the child's process id, once started
};

// Starts the program argv[0] (a name without "/" is looked up on PATH) with the arguments
// `argv`, in this process's environment and working folder, and waits up to `wait` for it to
// end. A program still running then goes on alone; a thread of this process reaps it when it
// ends.
ProgramRun RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds wait);

}  // namespace qil::os
