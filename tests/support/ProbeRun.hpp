// A probe program of the tests started on a display of the test's own, in a temporary
// directory that holds its stdout and stderr (out.txt, err.txt). Test code only.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/ChildProcess.hpp"
#include "support/TestFiles.hpp"

namespace qil::test {

class ProbeRun {
 public:
  using Environment = std::vector<std::pair<std::string, std::string>>;

  // Starts `program` with DISPLAY set to `display`, SDL's silent audio driver and `environment`;
  // its directory is named after `prefix`.
  ProbeRun(const std::string& program, const std::string& display, const Environment& environment,
           const std::string& prefix);
  ProbeRun(const ProbeRun&) = delete;
  ProbeRun& operator=(const ProbeRun&) = delete;

  const std::string& dir() const { return directory_.path(); }
  std::string out() const { return child_.out(); }
  std::string err() const { return child_.err(); }
  // Waits until stdout holds `text`, the program ends or `seconds` pass.
  bool waitFor(const std::string& text, int seconds) { return child_.waitForOutput(text, seconds); }
  // The exit code (128 + signal when killed), or -1 when it still runs after `seconds`.
  int wait(int seconds) { return child_.wait(seconds); }

 private:
  TempDirectory directory_;
  ChildProcess child_;  // ends before its directory
};

}  // namespace qil::test
