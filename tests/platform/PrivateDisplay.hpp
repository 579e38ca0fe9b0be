// A private X server (Xvfb) for one test process, so that keys and clicks sent with xdotool
// reach this test's window even while other tests share the CI's display. Sets DISPLAY for
// the process and its children; the server ends with the object.
#pragma once

#include <cstdlib>
#include <string>

#include "support/PrivateXServer.hpp"

namespace qil::test {

class PrivateDisplay {
 public:
  PrivateDisplay() : server_({"-noreset"}) {
    if (ok()) setenv("DISPLAY", server_.display().c_str(), 1);
  }
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  bool ok() const { return !server_.display().empty(); }
  const std::string& name() const { return server_.display(); }

 private:
  PrivateXServer server_;
};

// Runs xdotool with fixed arguments on the private display; true when it succeeded.
inline bool XDoTool(const std::string& arguments) {
  const std::string command = "xdotool " + arguments + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

}  // namespace qil::test
