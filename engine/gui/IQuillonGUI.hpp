// The GUI component (slot 38): the table of GUI windows, their per-frame update and drawing
// inside System::Update, and the default GUI font. init on the window thread at start-up;
// everything else on the main thread.
#pragma once

#include <cstdint>
#include <memory>

#include "base/Component.hpp"
#include "gui/GUIStyle.hpp"
#include "text/String.hpp"

namespace qil {

class IWidget;

class IQuillonGUI : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::GUI;

  // The default font, then the Null GUI as id 0; false (one fail line) without the Null GUI.
  virtual bool init() = 0;
  virtual const Font& getDefaultFont() = 0;
  // Every window in ascending order key: update (layout, drag, widgets), then draw.
  virtual void updateAll() = 0;
  virtual void drawAll() = 0;
  // A new window with the default style, or 0 (one fail line).
  virtual uint32_t create() = 0;
  virtual void release(uint32_t id) = 0;
  // The first widget added with both this type name and this name; empty when none.
  virtual std::shared_ptr<IWidget> getWidget(uint32_t id, const String& typeName,
                                             const String& name) = 0;
  // Appends and lays out the widget; id 0 is ignored.
  virtual void addWidget(uint32_t id, const String& name, std::shared_ptr<IWidget> widget) = 0;
  virtual String getTitle(uint32_t id) = 0;
  // Without units below 32 and in 127..159; turns the title bar on. Id 0 is ignored.
  virtual void setTitle(uint32_t id, const String& title) = 0;
  virtual Point getPos(uint32_t id) = 0;
  // Id 0 is ignored.
  virtual void setPos(uint32_t id, const Point& pos) = 0;
  virtual Rect getRect(uint32_t id) = 0;
  // The window's style itself; callers change it in place.
  virtual GUIStyle& getStyle(uint32_t id) = 0;
};

}  // namespace qil
