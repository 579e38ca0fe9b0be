// The look of the editor's panels: window styles with their own paddings and the panels'
// widget style. Main thread only (the styles hold a font handle).
#pragma once

#include <cstdint>

#include "gui/GUIStyle.hpp"
#include "gui/IWidget.hpp"
#include "text/Optional.hpp"

namespace qil {

// The default window style with the panel font, the padding and the order key.
GUIStyle LkPanelWindowStyle(int32_t padding, int32_t order);
// Margin 2 and padding 2 on every side, the panel font, and the fixed width when given.
WidgetStyle LkPanelWidgetStyle(const Optional<int32_t>& width = {});
// The grey two-pixel rule between groups, in `base` with its colour set.
std::shared_ptr<IWidget> LkPanelRule(const WidgetStyle& base);

}  // namespace qil
