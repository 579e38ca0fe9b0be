// What the process writes on stderr while an object of this class lives, for the tests of the
// lines that name a library that cannot be used. One at a time. Test code only.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace qil::test {

class StderrLines {
 public:
  StderrLines() { ::testing::internal::CaptureStderr(); }
  ~StderrLines() {
    if (!taken_) ::testing::internal::GetCapturedStderr();
  }
  StderrLines(const StderrLines&) = delete;
  StderrLines& operator=(const StderrLines&) = delete;

  // Ends the capture: the lines written since its start that begin with `start`.
  std::vector<std::string> take(const std::string& start) {
    taken_ = true;
    std::istringstream text(::testing::internal::GetCapturedStderr());
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) {
      if (line.rfind(start, 0) == 0) lines.push_back(line);
    }
    return lines;
  }

 private:
  bool taken_ = false;
};

}  // namespace qil::test
