// Files, shell commands and polling for tests that drive real programs, and (through
// TempDirectory.hpp) their scratch directories. Test code only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/TempDirectory.hpp"

namespace qil::test {

// The whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
// The lines of `text`, without their line ends.
std::vector<std::string> Lines(const std::string& text);

// Runs `command` through the shell; its output without the line ends at the end.
std::string Shell(const std::string& command);

void Sleep(int ms);

// Polls `done` every 50 ms for up to `ms`; then asks once more.
bool WaitFor(const std::function<bool()>& done, int ms);

}  // namespace qil::test
