// What every widget shares: its style's defaults, the box model, the highlight animation,
// the debug boxes and text measurement in its font.
#include "gui/IWidget.hpp"

#include <algorithm>

#include "gui/GUIBackend.hpp"

namespace qil {
namespace {

Padding NonNegative(const Padding& p) {
  // Used for margins only: a negative margin counts as 0, while paddings enter the box sums with
  // their sign.
  return Padding(std::max(p.top, 0), std::max(p.right, 0), std::max(p.bottom, 0),
                 std::max(p.left, 0));
}

RectF ToRectF(const Rect& r) {
  return RectF{static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.w),
               static_cast<double>(r.h)};
}

}  // namespace

// The font is copied at construction, so a style made while there is no GUI component keeps the
// null font.
WidgetStyle::WidgetStyle() : font(DefaultGUIFont()) {}

LookKey& LookKey::add(const String& text) {
  // The length goes first so that neighbouring texts cannot run together: "ab" then "c" differs
  // from "a" then "bc".
  add(uint64_t{text.length()});
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  bytes_.insert(bytes_.end(), bytes, bytes + text.length() * sizeof(char16_t));
  return *this;
}

LookKey& LookKey::add(const WidgetStyle& style) {
  // A font id names one face, size and style for as long as the font lives.
  return add(style.margin)
      .add(style.padding)
      .add(style.alignment)
      .add(style.background.color)
      .add(style.width)
      .add(style.color)
      .add(style.font.id());
}

WidgetBoxes ComputeWidgetBoxes(const WidgetStyle& style, const Point& position,
                               const Point& content) {
  const Padding m = NonNegative(style.margin);
  const Padding& p = style.padding;
  WidgetBoxes boxes;
  const Point size = WidgetLayoutSize(style, content);
  boxes.layout = Rect{position.x, position.y, size.x, size.y};
  // Padding lies outside the margin. With margin 2, padding 3 and content 50 by 10 at (0, 0), the
  // layout box is 60 by 20, the middle box starts at (3, 3) with 54 by 14, and the content starts
  // at (5, 5).
  boxes.middle = Rect{position.x + p.left, position.y + p.top, content.x + m.left + m.right,
                      content.y + m.top + m.bottom};
  boxes.content =
      Rect{position.x + m.left + p.left, position.y + m.top + p.top, content.x, content.y};
  return boxes;
}

Point WidgetLayoutSize(const WidgetStyle& style, const Point& content) {
  const Padding m = NonNegative(style.margin);
  const Padding& p = style.padding;
  return Point{m.left + p.left + content.x + p.right + m.right,
               m.top + p.top + content.y + p.bottom + m.bottom};
}

double StepHighlight(double h, bool held, bool leftDownInside, bool over) {
  // The order of the tests matters. Held and pressed inside climbs to 1 in four frames; otherwise
  // being over caps the value at 0.2, even straight from 1. Held alone falls no lower than 0.4,
  // and lifts smaller values to it.
  if (held && leftDownInside) return std::min(h + 0.25, 1.0);
  if (over) return std::min(h + 0.04, 0.2);
  if (held) return std::max(h - 0.1, 0.4);
  return std::max(h - 0.08, 0.0);
}

Color HighlightFill(double h) {
  // 0 gives white and 1 gives (0.4, 0.7, 0.95): red falls fastest, so the fill turns blue.
  return ColorF(1 - 0.6 * h, 1 - 0.3 * h, 1 - 0.05 * h, 1.0).toColor();
}

void DrawWidgetBoxes(const WidgetBoxes& boxes) {
  IGUIPainter& painter = CurrentGUIPainter();
  painter.rectFrame(ToRectF(boxes.layout), 1, 0, Color(255, 0, 0, 255));
  painter.rectFrame(ToRectF(boxes.middle), 1, 0, Color(0, 127, 0, 255));
  painter.rectFrame(ToRectF(boxes.content), 1, 0, Color(0, 0, 127, 255));
}

Color WidgetColor(const WidgetStyle& style) {
  return style.color.valueOr(Color(0, 0, 0, 255));
}

int32_t WidgetFontHeight(const WidgetStyle& style) {
  return CurrentGUIPainter().fontHeight(style.font);
}

Point WidgetTextSize(const WidgetStyle& style, const String& text) {
  const Rect r = CurrentGUIPainter().textRegion(style.font, text, Point{});
  return Point{r.w, r.h};
}

int32_t WidgetMeasures::fontHeight(const WidgetStyle& style) const {
  const uint64_t epoch = CurrentGUIPainter().measureEpoch();
  const uint32_t font = style.font.id();
  // An epoch of 0 forces a new measurement on every call. The font id is compared too, because the
  // style's font can be changed in place.
  if (epoch == 0 || epoch != heightEpoch_ || font != heightFont_) {
    height_ = WidgetFontHeight(style);
    heightEpoch_ = epoch;
    heightFont_ = font;
  }
  return height_;
}

Point WidgetMeasures::textSize(const WidgetStyle& style, const String& text) const {
  const uint64_t epoch = CurrentGUIPainter().measureEpoch();
  const uint32_t font = style.font.id();
  // One text is remembered, so alternating between two texts measures each time. The text is
  // compared last, after the cheaper number tests.
  if (epoch == 0 || epoch != textEpoch_ || font != textFont_ || text != text_) {
    textSize_ = WidgetTextSize(style, text);
    textEpoch_ = epoch;
    textFont_ = font;
    text_ = text;
  }
  return textSize_;
}

}  // namespace qil
