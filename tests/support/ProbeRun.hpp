// A probe program of the tests started on a display of the test's own, in a temporary
// directory that holds its stdout and stderr (out.txt, err.txt). Test code only.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "support/TestFiles.hpp"

namespace qil::test {

class ProbeRun {
 public:
  using Environment = std::vector<std::pair<std::string, std::string>>;

  // Starts `program` with DISPLAY set to `display`, SDL's silent audio driver and `environment`;
  // its directory is named after `prefix`.
  ProbeRun(const std::string& program, const std::string& display, const Environment& environment,
           const std::string& prefix);
  ~ProbeRun();
  ProbeRun(const ProbeRun&) = delete;
  ProbeRun& operator=(const ProbeRun&) = delete;

  const std::string& dir() const { return directory_.path(); }
  std::string out() const;
  std::string err() const;
  // Waits until stdout holds `text`, the program ends or `seconds` pass.
  bool waitFor(const std::string& text, int seconds);
  // The exit code (128 + signal when killed), or -1 when it still runs after `seconds`.
  int wait(int seconds);

 private:
  bool exited();

  TempDirectory directory_;
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = -1;
};

}  // namespace qil::test
