// A lower limit on the size of the files this process, and what it starts meanwhile, may write:
// a full disk without a file system of the test's own. Test code only.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace qil::test {

// Writes past `bytes` fail with EFBIG instead of the signal while it lives; the limit and the
// signal's handler come back as they were at the end. held() is false when the limit could not
// be set (nothing is changed then).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    if (::getrlimit(RLIMIT_FSIZE, &previous_) != 0) return;
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    held_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    if (held_) previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    if (!held_) return;
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  bool held() const { return held_; }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = SIG_DFL;
  bool held_ = false;
};

}  // namespace qil::test
