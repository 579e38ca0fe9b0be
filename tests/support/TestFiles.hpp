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

// A directory under /tmp named after `prefix`, removed with everything in it at the end.
class TempDirectory {
 public:
  explicit TempDirectory(const std::string& prefix);
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace qil::test
