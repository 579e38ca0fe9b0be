// The webcam permission component: the dialog that asks and the answer it keeps.
#include "sensors/CWebcam.hpp"

#include <limits>

#include "base/QuillonEngine.hpp"
#include "gui/GUIButton.hpp"
#include "gui/GUIStyle.hpp"
#include "gui/GUIText.hpp"
#include "platform/Window.hpp"

namespace qil {

// Asks for camera use through a dialog: requestPermission builds it, and update polls its buttons,
// keeps the answer and releases it. A request does nothing while a dialog is open or after a yes.
void CWebcam::requestPermission() {
  if (dialog_.id() != 0 || (permission_ && permission_.value())) return;
  dialog_ = GUI(GUIStyle{});
  dialog_.setTitle(u"カメラの使用");
  dialog_.addln(GUIText::Create(u"アプリケーションがカメラを\n使うことを許可しますか?"));
  dialog_.add(u"allow", GUIButton::Create(u"はい"));
  dialog_.add(u"deny", GUIButton::Create(u"いいえ"));
  if (QuillonEngine::Find<IQuillonWindow>()) dialog_.setCenter(Window::Center());
  dialog_.style().order = std::numeric_limits<int32_t>::max();
}

void CWebcam::update() {
  if (dialog_.id() == 0) return;
  if (dialog_.button(u"allow").pushed()) {
    permission_ = true;
  } else if (dialog_.button(u"deny").pushed()) {
    permission_ = false;
  } else {
    // With neither button pushed, the dialog stays open and any earlier answer stands.
    return;
  }
  dialog_.release();
}

}  // namespace qil
