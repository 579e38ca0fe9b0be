// The process entry: the first thread becomes the window thread (start-up, the window's
// messages, every message box and dialog), a second thread, the main thread, runs the
// application's Main and the frame loop. Called once, from main().
#pragma once

#include "base/QuillonEngine.hpp"

// The application's code, run on the main thread; supplied by the executable.
void Main();

namespace qil {

// Runs the whole process on `table`'s components and `mainFunction` on the main thread;
// the process exit code: 0 after a normal shut-down, -1 when start-up failed.
int RunEngine(int argc, char** argv, const ComponentTable& table, void (*mainFunction)());

// Window thread: runs the main thread's pending request, if any, and completes it (the
// message box's answer; 0 for the dialogs, whose outcome stays in the dialog component, and
// for unknown codes).
void ServeMainThreadRequest(QuillonEngine& engine);

// RunEngine with every real component and ::Main.
int EngineMain(int argc, char** argv);

}  // namespace qil
