// The style record of one GUI window (GUIStyle) and its parts: the four-sided Padding and the
// BackgroundStyle, which widget styles use too. Plain values, copied by the GUI handle into
// the window and changed in place through GUI::style. Main thread.
#pragma once

#include <cstdint>

#include "gui/GUITypes.hpp"
#include "text/Optional.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

struct Padding {
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  int32_t left = 0;

  constexpr Padding() = default;
  // All four sides.
  constexpr Padding(int32_t all) : top(all), right(all), bottom(all), left(all) {}
  constexpr Padding(int32_t top, int32_t right, int32_t bottom, int32_t left)
      : top(top), right(right), bottom(bottom), left(left) {}
  friend bool operator==(const Padding&, const Padding&) = default;
};

struct BackgroundStyle {
  Optional<Texture> texture;
  Optional<Color> color;
  // How the texture fills the window (0..6, see GUIData); empty is read as 6 (tiled).
  Optional<int32_t> textureMode;
};

// The font every default window and widget style copies: the GUI component's default font,
// or the null font while there is no GUI component.
Font DefaultGUIFont();

struct GUIStyle {
  GUIStyle();

  // Between the window edge (below the title bar) and the widget area.
  Padding padding{10};
  // (242, 242, 242, 255), no texture.
  BackgroundStyle background;
  // Fixed window width; empty: the widgets' width plus the left and right padding.
  Optional<int32_t> width;
  // A one-pixel frame just outside the window rectangle.
  Optional<Color> frameColor{Color(90, 90, 90, 70)};
  Optional<ColorF> shadowColor{ColorF(0, 0, 0, 0.6)};
  // Background, frame and title-bar corners; 0 or less gives square corners.
  double cornerRadius = 8.0;
  // The title's font.
  Font font;
  // Update and drawing order, ascending: larger keys are drawn on top.
  int32_t order = 0;
  // Set by the title setter.
  bool hasTitle = false;
  // The title bar drags the window.
  bool movable = true;
  // Handed to every widget: the widgets of a disabled window ignore input.
  bool enabled = true;
  bool visible = true;
  // Every widget also outlines its layout, middle and content boxes.
  bool showBoxes = false;
};

}  // namespace qil
