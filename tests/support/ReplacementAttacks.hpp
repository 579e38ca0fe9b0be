// The attacks every engine writer of whole files must withstand, run against any writer given
// as a function: a refused open, a folder at the path, a link, read-only and private targets,
// a full disk at several points, an encoder's failure where one can be forced, and a kill -9
// in a child process. After each, the old bytes, the mode, the link and the folder's listing
// are checked. Test code only; one thread.
#pragma once

#include <functional>
#include <string>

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
};

// Runs every attack, each in a fresh folder of its own, as GoogleTest expectations.
void RunReplacementAttacks(const FileWriterUnderAttack& writer);

// Whether `name` is the temporary file a replacement of `target` makes beside it.
bool IsReplacementTemporary(const std::string& name, const std::string& target);

}  // namespace qil::test
