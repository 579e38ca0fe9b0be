// A private X server (Xvfb) for one test process, so that keys and clicks sent with xdotool
// reach this test's window even while other tests share the CI's display. Sets DISPLAY for
// the process and its children while the object lives (the previous DISPLAY comes back); the
// server ends with the object.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "support/PrivateXServer.hpp"
#include "support/ScopedEnv.hpp"

namespace qil::test {

class PrivateDisplay {
 public:
  PrivateDisplay() {
    if (ok()) display_.emplace("DISPLAY", server_.display());
  }
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  bool ok() const { return !server_.display().empty(); }
  const std::string& name() const { return server_.display(); }

 private:
  PrivateXServer server_;
  std::optional<ScopedEnv> display_;  // ends before the server
};

// Runs xdotool with fixed arguments on the private display; true when it succeeded.
inline bool XDoTool(const std::string& arguments) {
  const std::string command = "xdotool " + arguments + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

}  // namespace qil::test
