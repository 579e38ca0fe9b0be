// The widget interface of GUI windows, the per-widget style, the state record a window hands
// to its widgets each frame, and what every widget shares: the box model, the highlight
// animation and the debug boxes. Widgets are owned by shared pointers (the window's entry and
// every reference). Main thread only.
#pragma once

#include <cstring>
#include <type_traits>
#include <vector>

#include "gui/GUIStyle.hpp"
#include "text/String.hpp"

namespace qil {

class IGUIPainter;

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

// What a look is drawn from, as bytes: drawing with equal keys gives equal calls, so a window
// draws a widget again from what it recorded while the widget's key stays (see GUIData).
class LookKey {
 public:
  template <class T>
  LookKey& add(const T& value) {
    static_assert(std::is_trivially_copyable_v<T> && std::has_unique_object_representations_v<T>,
                  "only values whose bytes are all of their value");
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    bytes_.insert(bytes_.end(), bytes, bytes + sizeof(T));
    return *this;
  }
  LookKey& add(bool value) { return add(static_cast<uint8_t>(value)); }
  LookKey& add(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return add(bits);
  }
  LookKey& add(const ColorF& color) { return add(color.r).add(color.g).add(color.b).add(color.a); }
  LookKey& add(const String& text);
  template <class T>
  LookKey& add(const Optional<T>& value) {
    add(value.hasValue());
    return value ? add(value.value()) : *this;
  }
  // Every field of the style that a widget's look reads.
  LookKey& add(const WidgetStyle& style);
  void clear() { bytes_.clear(); }
  friend bool operator==(const LookKey&, const LookKey&) = default;

 private:
  std::vector<uint8_t> bytes_;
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
  // Adds everything but the state that draw reads (its style, its own fields) and returns true;
  // false, the default, draws the widget anew every frame. A widget returns false while its
  // look follows the clock.
  virtual bool describeLook(LookKey& key) const {
    (void)key;
    return false;
  }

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

// WidgetFontHeight and WidgetTextSize of one text of a widget (its label, say), kept by the
// widget while the painter's measure epoch stays (IGUIPainter::measureEpoch) and the font and
// text are the same: a window lays out and updates its widgets every frame.
class WidgetMeasures {
 public:
  int32_t fontHeight(const WidgetStyle& style) const;
  Point textSize(const WidgetStyle& style, const String& text) const;

 private:
  mutable uint64_t heightEpoch_ = 0;
  mutable uint32_t heightFont_ = 0;
  mutable int32_t height_ = 0;
  mutable uint64_t textEpoch_ = 0;
  mutable uint32_t textFont_ = 0;
  mutable String text_;
  mutable Point textSize_;
};

}  // namespace qil
