// The loader's and the saver's error window.
#include "file/LkFileErrorWindow.hpp"

#include "gui/GUIText.hpp"
#include "menu/LkEditorLook.hpp"
#include "platform/Window.hpp"

namespace qil {

// The button is returned so that the owner can test it every frame without finding it by name.
std::shared_ptr<GUIButton> LkFileErrorWindow::build(GUI& window) const {
  window.setTitle(title);
  window.addln(textName, GUIText::Create(text, LkMessageWidgetStyle()));
  window.add(buttonName, GUIButton::Create(u"OK", LkMessageWidgetStyle()));
  window.hide();
  return window.button(buttonName).widget;
}

// Centred at each showing, since the editor's window may have moved or changed size.
void LkFileErrorWindow::show(GUI& window, int32_t& modalLock) const {
  window.setCenter(Window::Center());
  window.show();
  ++modalLock;
}

void LkFileErrorWindow::dismissOnOK(GUI& window, const GUIButton& ok, int32_t& modalLock) const {
  if (!ok.pressed) return;
  window.hide();
  // The lock is a count, and the guard keeps it from going below zero.
  if (modalLock > 0) --modalLock;
}

}  // namespace qil
