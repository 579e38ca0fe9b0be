// An environment variable set (or removed) for the object's life: the value it had before, or
// its absence, comes back at the end, so one test's setting never reaches the next. Objects
// nest: the innermost setting holds until it ends. Test code only; one thread.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace qil::test {

class ScopedEnv {
 public:
  // `value` null removes the variable for the object's life.
  ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
    if (const char* previous = getenv(name_.c_str())) previous_ = previous;
    set(value);
  }
  ScopedEnv(std::string name, const std::string& value)
      : ScopedEnv(std::move(name), value.c_str()) {}
  ~ScopedEnv() { set(previous_ ? previous_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // Changes the value again; the end still restores the value from before the object.
  void set(const char* value) const {
    if (value) {
      setenv(name_.c_str(), value, 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  void set(const std::string& value) const { set(value.c_str()); }

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace qil::test
