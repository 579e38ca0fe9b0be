// The internet component (slot 14): whether the machine is connected, a one-second throttle for
// opening web pages, and opening a URL in the system's browser. Main thread only.
#pragma once

#include "base/Component.hpp"
#include "text/String.hpp"

namespace qil {

class IQuillonInternet : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Internet;

  // An interface other than loopback is up and has an address.
  virtual bool isConnected() = 0;
  // True on the first call and then when 1000 ms have passed since the last true result.
  virtual bool throttleBrowserLaunch() = 0;
  // Opens `url` (http, https or ftp) in the system's browser; false when it cannot.
  virtual bool launchBrowserIE(const String& url) = 0;
};

}  // namespace qil
