// An X server (Xvfb) of the test's own on a display number it picks itself, so keys, focus
// and the pointer are not shared with other tests. The server ends with the object.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qil::test {

class PrivateXServer {
 public:
  // `extra` is added to Xvfb's arguments (for instance "-noreset").
  explicit PrivateXServer(const std::vector<std::string>& extra = {});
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
