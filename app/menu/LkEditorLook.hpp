// The look of the editor's own small windows (tab bar, menus, confirmations, error and
// completion messages) and of the panels' widgets: style records to build GUI windows from.
// Plain values. Main thread only (a style holds a font handle).
#pragma once

#include <cstdint>

#include "gui/GUIStyle.hpp"
#include "gui/IWidget.hpp"
#include "text/Optional.hpp"

namespace qil {

// The face and size of every editor window's widgets.
inline constexpr uint32_t kLkGuiFontSize = 9;
Font LkGuiFont();

// The default window style with padding 1 on every side, a fully transparent shadow and
// the order key.
GUIStyle LkMessageWindowStyle(int32_t order);
// The default widget style with margin 1 and padding 1 on every side, the editor's font
// and the fixed content width when one is given.
WidgetStyle LkMessageWidgetStyle(const Optional<int32_t>& width = {});

}  // namespace qil
