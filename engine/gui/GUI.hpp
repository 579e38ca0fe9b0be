// The GUI handle: one window of the GUI component. Copies share the window; the last copy
// releases its id (while the engine and the component still exist). A default GUI is the
// Null GUI (id 0), on which adding, titling and moving do nothing. Look-ups by name never
// fail: a miss gives a reference to a fresh widget that belongs to no window.
// Main thread only.
#pragma once

#include <memory>

#include "base/QuillonHandle.hpp"
#include "gui/GUIButton.hpp"
#include "gui/GUICheckBox.hpp"
#include "gui/GUIHorizontalLine.hpp"
#include "gui/GUINewLine.hpp"
#include "gui/GUIText.hpp"
#include "gui/GUITextField.hpp"
#include "gui/IQuillonGUI.hpp"

namespace qil {

class GUI {
 public:
  struct Handle {
    using Owner = IQuillonGUI;
    static void Release(Owner& owner, uint32_t id) { owner.release(id); }
  };

  GUI();
  // A new window with every field of `style`.
  explicit GUI(const GUIStyle& style);

  uint32_t id() const { return handle_->id; }

  GUIStyle& style();
  void add(const String& name, const std::shared_ptr<IWidget>& widget);
  // add, then an unnamed GUINewLine.
  void addln(const String& name, const std::shared_ptr<IWidget>& widget);
  void addln(const std::shared_ptr<IWidget>& widget);
  Rect getRect() const;
  void setPos(int32_t x, int32_t y);
  // Centres the window rectangle on `center`, halves truncated toward zero.
  void setCenter(const Point& center);
  String getTitle() const;
  void setTitle(const String& title);
  // visible = enabled = on.
  void show(bool on = true);
  // visible = enabled = false: hidden and inert.
  void hide();
  // This handle becomes the Null GUI.
  void release();

  GUIButtonRef button(const String& name) const;
  GUITextRef text(const String& name) const;
  GUIHorizontalLineRef horizontalLine(const String& name) const;
  GUICheckBoxRef checkBox(const String& name) const;
  GUITextFieldRef textField(const String& name) const;

 private:
  std::shared_ptr<QuillonHandle<Handle>> handle_;
};

}  // namespace qil
