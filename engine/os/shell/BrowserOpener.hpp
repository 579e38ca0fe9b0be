// Opening web pages in the desktop's browser: only http:// and https:// addresses, each handed
// to the opener program as its one argument (no shell reads it), and a throttle of one opening
// a second on the caller's millisecond clock. Any thread; one object's calls are serialised.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace qil::os {

class BrowserOpener {
 public:
  // Milliseconds on a clock that may wrap.
  using Clock = std::function<uint32_t()>;

  // `opener` is the program started with the address (a name without "/" is looked up on PATH).
  explicit BrowserOpener(Clock clock, std::string opener = "xdg-open");

  // "http://" or "https://" (the scheme in any case) followed by something, with no control
  // character or line break anywhere.
  static bool IsWebUrl(std::string_view url);

  // True on the first call and then once 1000 ms have passed since the last true result.
  bool throttle();

  // Starts the opener on `url` when it is a web address and waits up to `wait` for it to end.
  // True when it started and did not end with an error within the wait.
  bool open(const std::string& url, std::chrono::milliseconds wait) const;

 private:
  static constexpr uint32_t kThrottleMs = 1000;

  Clock clock_;
  std::string opener_;
  std::mutex mutex_;  // guards the throttle
  uint32_t lastOpening_ = 0;
  bool opened_ = false;
};

}  // namespace qil::os
