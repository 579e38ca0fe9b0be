// The attacks every engine writer of whole files must withstand, run against any writer given
// as a function: a refused open, a folder at the path, a link, read-only and private targets,
// a full disk at several points, an encoder's failure where one can be forced, and a kill -9
// in a child process followed by an engine start and another write in a process of their own,
// which leave nothing of the killed write. After each, the old bytes, the mode, the link and
// the folder's listing are checked, and for a writer that logs, the refusal's log line.
// Test code only; one thread.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace qil::test {

struct FileWriterUnderAttack {
  // For failure messages ("WAV").
  std::string name;
  // What the writer writes, a plain file name ("clip.wav").
  std::string fileName;
  // Writes a new file at `path` (UTF-8) and gives what the writer reported.
  std::function<bool(const std::string& path)> write;
  // Where an encoder's failure can be forced: writes at `path` failing so, and gives what the
  // writer reported. Empty where none can be.
  std::function<bool(const std::string& path)> writeFailing;
  // For a writer that logs a refused open: every line logged so far. The table then checks
  // that each refused open (a folder at the path, a path through a plain file) added one.
  // Empty for a writer that reports a refusal by its result alone.
  std::function<std::vector<std::string>()> logged = {};
  // Whether the writer makes its content in a work folder (os::WorkFolder) before it writes
  // the file, which a kill then leaves in $TMPDIR.
  bool usesWorkFolder = false;
};

// Runs every attack, each in a fresh folder of its own, as GoogleTest expectations.
void RunReplacementAttacks(const FileWriterUnderAttack& writer);

// Whether `name` is the temporary file a replacement of `target` makes beside it.
bool IsReplacementTemporary(const std::string& name, const std::string& target);
// The entries of `folder` that are temporary files of replacements of its file `target`.
std::set<std::string> TemporariesOf(const std::string& folder, const std::string& target);

// Runs `run` in a child process and waits for it (with a generous bound): whether it ended by
// itself with `run` true. The child starts after everything made before the call.
bool RunInAFreshProcess(const std::function<bool()>& run);

// Waits until a process started now counts every entry of `folder` as older than itself (the
// kernel gives a process's start in clock ticks, coarser than the entries' times).
void WaitUntilOlderThanANewProcess(const std::string& folder);

// Leaves in $TMPDIR the work folder (with a file in it) of a process killed with SIGKILL while
// it held it; the folder's name, "" when it could not be made.
std::string LeaveTheWorkFolderOfAKilledProcess();

}  // namespace qil::test
