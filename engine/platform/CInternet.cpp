// The internet component on POSIX: getifaddrs for the connection state, the OS layer's browser
// opener for web pages (no shell sees the URL).
#include "platform/CInternet.hpp"

#include <ifaddrs.h>  // getifaddrs, freeifaddrs
#include <net/if.h>   // IFF_UP, IFF_RUNNING, IFF_LOOPBACK

#include <chrono>

#include "text/Time.hpp"

namespace qil {
namespace {

constexpr auto kOpenerWait = std::chrono::milliseconds(2000);

}  // namespace

CInternet::CInternet() : CInternet(&Time::Milliseconds, "xdg-open") {}

CInternet::CInternet(Clock clock, std::string opener)
    : opener_(std::move(clock), std::move(opener)) {}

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
  return opener_.throttle();
}

bool CInternet::launchBrowserIE(const String& url) {
  return opener_.open(ToUTF8(url), kOpenerWait);
}

}  // namespace qil
