// Files, shell commands, polling and scratch directories for tests that drive real programs.
// Test code only.
#pragma once

#include <functional>
#include <string>

namespace qil::test {

// The whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// Runs `command` through the shell; its output without the line ends at the end.
std::string Shell(const std::string& command);

void Sleep(int ms);

// Polls `done` every 50 ms for up to `ms`; then asks once more.
bool WaitFor(const std::function<bool()>& done, int ms);

// The temporary folder: $TMPDIR, else /tmp.
std::string TemporaryFolder();

// A fresh directory in the temporary folder, "<name>-" and six characters, removed with
// everything in it at the end. `name` holds no "/". path() is empty when it could not be made.
class TempDirectory {
 public:
  explicit TempDirectory(const std::string& name);
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A fresh TempDirectory made the working directory for the object's life; the previous
// working directory comes back and the directory is removed at the end.
class TempWorkingDirectory {
 public:
  explicit TempWorkingDirectory(const std::string& name = "qil-core");
  ~TempWorkingDirectory();
  TempWorkingDirectory(const TempWorkingDirectory&) = delete;
  TempWorkingDirectory& operator=(const TempWorkingDirectory&) = delete;

  // Empty when the directory could not be made or entered.
  const std::string& path() const { return path_; }

 private:
  TempDirectory directory_;
  std::string path_;
  std::string previous_;
};

}  // namespace qil::test
