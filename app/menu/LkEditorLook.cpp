// Style records shared by the editor's windows.
#include "menu/LkEditorLook.hpp"

#include "font/Font.hpp"

namespace qil {

// Each style starts from the engine's defaults and overrides only a few fields; the widget style
// takes its font from LkGuiFont, so one size constant governs every widget built through it.
Font LkGuiFont() {
  return Font(kLkGuiFontSize, Typeface::UmePlusPGothic);
}

GUIStyle LkMessageWindowStyle(int32_t order) {
  GUIStyle style;
  style.padding = Padding(1);
  style.shadowColor = ColorF(0, 0, 0, 0);
  style.order = order;
  return style;
}

WidgetStyle LkMessageWidgetStyle(const Optional<int32_t>& width) {
  WidgetStyle style;
  style.margin = Padding(1);
  style.padding = Padding(1);
  style.font = LkGuiFont();
  style.width = width;
  return style;
}

}  // namespace qil
