// The browser opener: the address check, the throttle and the opener's start through RunProgram.
#include "os/shell/BrowserOpener.hpp"

#include <utility>

#include "os/shell/Program.hpp"

namespace qil::os {

BrowserOpener::BrowserOpener(Clock clock, std::string opener)
    : clock_(std::move(clock)), opener_(std::move(opener)) {}

bool BrowserOpener::IsWebUrl(std::string_view url) {
  auto hasScheme = [url](std::string_view scheme) {
    if (url.size() <= scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
      const char c = url[i];
      const char lower = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
      if (lower != scheme[i]) return false;
    }
    return true;
  };
  if (!hasScheme("http://") && !hasScheme("https://")) return false;
  for (const unsigned char c : url) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

bool BrowserOpener::throttle() {
  const std::lock_guard<std::mutex> lock(mutex_);
  const uint32_t now = clock_();
  // Unsigned difference: right across the clock's wrap.
  if (opened_ && now - lastOpening_ < kThrottleMs) return false;
  opened_ = true;
  lastOpening_ = now;
  return true;
}

bool BrowserOpener::open(const std::string& url, std::chrono::milliseconds wait) const {
  if (!IsWebUrl(url)) return false;
  // An opener still running after the wait (one that stays with its browser) is reaped later.
  const ProgramRun run = RunProgram({opener_, url}, wait);
  if (!run.started) return false;
  return !run.finished || run.exitCode == 0;
}

}  // namespace qil::os
