// The message-box component: the main thread stores a box and waits; the window thread runs
// it through the OS dialog layer (os/dialogs) when it serves the request.
#pragma once

#include "core/IQuillonMessageBox.hpp"

namespace qil {

class CMessageBox : public IQuillonMessageBox {
 public:
  int32_t run() override;
  int32_t show(const String& caption, const String& text, uint32_t style) override;

 private:
  String caption_;
  String text_;
  uint32_t style_ = 0;
};

// Main thread: posts `code` on the notifier and polls every 25 ms until the window thread has
// completed it; its result. Used by the message box and the dialog getters.
int32_t WaitForWindowThread(int32_t code);

}  // namespace qil
