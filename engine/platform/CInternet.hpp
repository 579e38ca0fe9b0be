// The internet component: the connection state from the system's interface list, the browser
// throttle on the millisecond clock, and URLs opened with xdg-open. Main thread only.
#pragma once

#include <functional>
#include <string>

#include "os/shell/BrowserOpener.hpp"
#include "platform/IQuillonInternet.hpp"

namespace qil {

class CInternet final : public IQuillonInternet {
 public:
  using Clock = os::BrowserOpener::Clock;

  // On the engine's millisecond clock and the xdg-open found on PATH.
  CInternet();
  // On `clock` and the opener program `opener` (tests).
  CInternet(Clock clock, std::string opener);

  bool isConnected() override;
  bool throttleBrowserLaunch() override;
  // Runs the opener with the URL as its only argument, never through a shell, and waits up to
  // 2000 ms for it: a start failure or an opener that exits with an error gives false. Only
  // http and https URLs are opened.
  bool launchBrowserIE(const String& url) override;

 private:
  os::BrowserOpener opener_;
};

}  // namespace qil
