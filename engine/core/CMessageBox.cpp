// Message boxes on the window thread, asked for by the main thread through the notifier.
#include "core/CMessageBox.hpp"

#include <chrono>
#include <thread>

#include "base/QuillonEngine.hpp"
#include "core/IQuillonNotifier.hpp"
#include "os/dialogs/Dialogs.hpp"
#include "os/window/Window.hpp"

namespace qil {

int32_t CMessageBox::run() {
  return os::Dialogs().messageBox(ToUTF8(caption_), ToUTF8(text_), style_);
}

int32_t CMessageBox::show(const String& caption, const String& text, uint32_t style) {
  caption_ = caption;
  text_ = text;
  style_ = style;
  return WaitForWindowThread(MainThreadRequest::MessageBox);
}

int32_t WaitForWindowThread(int32_t code) {
  IQuillonNotifier* notifier = QuillonEngine::instance->get<IQuillonNotifier>();
  notifier->postRequest(code);
  // The window thread may be in a long wait for messages.
  os::WakeWindowThread();
  Optional<int32_t> result = notifier->getResult();
  while (!result) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    result = notifier->getResult();
  }
  return result.value();
}

}  // namespace qil
