// An X server (Xvfb) of the test's own on a display number it picks itself, so keys, focus
// and the pointer are not shared with other tests. The server ends with the object. It never
// resets: a server that resets as its last client leaves refuses a client that connects during
// the reset (an editor started again, or a test's own connection after it).
#pragma once

#include <sys/types.h>

#include <string>

namespace qil::test {

class PrivateXServer {
 public:
  PrivateXServer();
  ~PrivateXServer();
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  // ":N"; empty when the server could not be started.
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace qil::test
