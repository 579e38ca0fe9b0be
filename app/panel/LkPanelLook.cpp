// Style records of the panels.
#include "panel/LkPanelLook.hpp"

#include "gui/GUIHorizontalLine.hpp"
#include "menu/LkEditorLook.hpp"

namespace qil {

// Builds the style records the panels share, with one font for windows and widgets alike.
GUIStyle LkPanelWindowStyle(int32_t padding, int32_t order) {
  GUIStyle style;
  style.padding = Padding(padding);
  style.font = LkGuiFont();
  style.order = order;
  return style;
}

WidgetStyle LkPanelWidgetStyle(const Optional<int32_t>& width) {
  WidgetStyle style;
  style.margin = Padding(2);
  style.padding = Padding(2);
  style.font = LkGuiFont();
  style.width = width;
  return style;
}

std::shared_ptr<IWidget> LkPanelRule(const WidgetStyle& base) {
  // Colours a copy, so the caller can go on using its own style for other widgets, as the option
  // panel does between groups.
  WidgetStyle style = base;
  style.color = Color(128, 128, 128, 255);
  return GUIHorizontalLine::Create(2, style);
}

}  // namespace qil
