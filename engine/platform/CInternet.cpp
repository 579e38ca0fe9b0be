// The internet component on POSIX: getifaddrs for the connection state, the OS layer's program
// start with an argument list for the browser (no shell sees the URL).
#include "platform/CInternet.hpp"

#include <ifaddrs.h>  // getifaddrs, freeifaddrs
#include <net/if.h>   // IFF_UP, IFF_RUNNING, IFF_LOOPBACK

#include <chrono>

#include "os/shell/Program.hpp"
#include "text/Time.hpp"

namespace qil {
namespace {

constexpr uint32_t kThrottleMs = 1000;
constexpr auto kOpenerWait = std::chrono::milliseconds(2000);

// http:// or https:// (scheme case-insensitive) followed by something.
bool IsWebUrl(const std::string& url) {
  auto hasScheme = [&url](std::string_view scheme) {
    if (url.size() <= scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
      const char c = url[i];
      const char lower = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
      if (lower != scheme[i]) return false;
    }
    return true;
  };
  if (!hasScheme("http://") && !hasScheme("https://")) return false;
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7F) return false;  // no control characters or line breaks
  }
  return true;
}

}  // namespace

CInternet::CInternet() : CInternet(&Time::Milliseconds, "xdg-open") {}

CInternet::CInternet(Clock clock, std::string opener)
    : clock_(std::move(clock)), opener_(std::move(opener)) {}

bool CInternet::isConnected() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool connected = false;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    const unsigned flags = entry->ifa_flags;
    if (!entry->ifa_addr || (flags & IFF_LOOPBACK)) continue;
    if ((flags & IFF_UP) && (flags & IFF_RUNNING)) {
      const int family = entry->ifa_addr->sa_family;
      if (family == AF_INET || family == AF_INET6) connected = true;
    }
  }
  freeifaddrs(list);
  return connected;
}

bool CInternet::throttleBrowserLaunch() {
  const uint32_t now = clock_();
  if (throttleActive_ && now - throttleStart_ < kThrottleMs) return false;
  throttleActive_ = true;
  throttleStart_ = now;
  return true;
}

bool CInternet::launchBrowserIE(const String& url) {
  const std::string target = ToUTF8(url);
  if (!IsWebUrl(target)) return false;
  // An opener still running after the wait (one that stays with its browser) is reaped later.
  const os::ProgramRun run = os::RunProgram({opener_, target}, kOpenerWait);
  if (!run.started) return false;
  return !run.finished || run.exitCode == 0;
}

}  // namespace qil
