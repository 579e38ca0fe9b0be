// The widget interface of GUI windows, the per-widget style, the state record a window hands
// to its widgets each frame, and what every widget shares: the box model, the highlight
// animation and the debug boxes. Widgets are owned by shared pointers (the window's entry and
// every reference). Main thread only.
#pragma once

#include "gui/GUIStyle.hpp"
#include "text/String.hpp"

namespace qil {

struct WidgetState {
  // Screen position of the widget's layout box (margin included).
  Point position;
  // Width and height of the window's widget area.
  Point availableSize;
  bool showBoxes = false;
  // The window's enabled flag.
  bool enabled = true;
};

struct WidgetStyle {
  WidgetStyle();

  // Outer space; a negative side counts as 0.
  Padding margin{0};
  // Between the margin and the content box; not clamped.
  Padding padding{5};
  // Text alignment of GUIText: 1 right, 2 centre, anything else left.
  Optional<int32_t> alignment;
  // GUIText fills its content box with the colour; no widget draws the texture.
  BackgroundStyle background;
  // Fixed content width; empty: each class computes its own.
  Optional<int32_t> width;
  // Text or line colour; empty: black.
  Optional<Color> color;
  Font font;
};

class IWidget {
 public:
  explicit IWidget(const WidgetStyle& style) : style(style) {}
  virtual ~IWidget() = default;
  IWidget(const IWidget&) = delete;
  IWidget& operator=(const IWidget&) = delete;

  virtual const String& typeName() const = 0;
  // Size of the layout box.
  virtual Point getSize() const = 0;
  virtual bool startsNewRow() const = 0;
  virtual bool endsRow() const = 0;
  virtual void update(const WidgetState& state) = 0;
  virtual void draw(const WidgetState& state) const = 0;

  WidgetStyle style;
};

// The three boxes of a widget whose content is `content` (w, h) with its layout box at
// `position`:
//   layout  (x, y, ml+pl+cw+pr+mr, mt+pt+ch+pb+mb)       what getSize returns
//   middle  (x+pl, y+pt, cw+ml+mr, ch+mt+mb)             drawn as a debug frame only
//   content (x+ml+pl, y+mt+pt, cw, ch)                   drawing and input
// m is the margin with negative sides taken as 0, p the padding as it is.
struct WidgetBoxes {
  Rect layout;
  Rect middle;
  Rect content;
};
WidgetBoxes ComputeWidgetBoxes(const WidgetStyle& style, const Point& position,
                               const Point& content);
Point WidgetLayoutSize(const WidgetStyle& style, const Point& content);

// One frame of the highlight of a pressable control (h in 0..1):
//   held and the left button down inside  h = min(h + 0.25, 1.0)
//   otherwise over                        h = min(h + 0.04, 0.2)
//   otherwise held (down outside)         h = max(h - 0.1, 0.4)
//   otherwise                             h = max(h - 0.08, 0.0)
double StepHighlight(double h, bool held, bool leftDownInside, bool over);
// (1 - 0.6h, 1 - 0.3h, 1 - 0.05h): white at rest, blue when fully pressed.
Color HighlightFill(double h);

// Three one-pixel frames inside the boxes: layout red, middle dark green, content dark blue.
void DrawWidgetBoxes(const WidgetBoxes& boxes);

// The style colour, or opaque black.
Color WidgetColor(const WidgetStyle& style);

// Font height and text size in the widget's font, through the current painter.
int32_t WidgetFontHeight(const WidgetStyle& style);
Point WidgetTextSize(const WidgetStyle& style, const String& text);

}  // namespace qil
