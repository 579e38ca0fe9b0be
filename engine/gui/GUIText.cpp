// The text widget: size, alignment and look.
#include "gui/GUIText.hpp"

#include "gui/GUIBackend.hpp"

namespace qil {

const String& GUIText::TypeName() {
  static const String name(u"Text");
  return name;
}

std::shared_ptr<IWidget> GUIText::Create(const String& text, const WidgetStyle& style) {
  auto widget = std::make_shared<GUIText>(style);
  widget->text = text;
  return widget;
}

Point GUIText::contentSize() const {
  const Point size = measured_.textSize(style, text);
  // A style width replaces the measured width only: longer text is neither wrapped nor cut, and
  // the height stays that of the text.
  return Point{style.width ? style.width.value() : size.x, size.y};
}

Point GUIText::getSize() const {
  return WidgetLayoutSize(style, contentSize());
}

int32_t GUIText::textOffset() const {
  const int32_t cw = contentSize().x;
  const int32_t tw = measured_.textSize(style, text).x;
  const int32_t alignment = style.alignment.valueOr(0);
  // With a style width of 100 and a 60 wide text, alignment 2 gives 20 and alignment 1 gives 40.
  // Text wider than the box gives a negative offset and starts left of it.
  if (alignment == 2) return (cw - tw) / 2;
  if (alignment == 1) return cw - tw;
  return 0;
}

void GUIText::draw(const WidgetState& state) const {
  IGUIPainter& painter = CurrentGUIPainter();
  const WidgetBoxes boxes = ComputeWidgetBoxes(style, state.position, contentSize());
  const Rect& c = boxes.content;
  // Filled before the text so that the text lies on top; it covers the content box, not the
  // margins or paddings.
  if (style.background.color) {
    painter.rect(RectF{static_cast<double>(c.x), static_cast<double>(c.y), static_cast<double>(c.w),
                       static_cast<double>(c.h)},
                 style.background.color.value());
  }
  painter.text(style.font, text,
               Vec2{static_cast<double>(c.x + textOffset()), static_cast<double>(c.y)},
               WidgetColor(style));
  if (state.showBoxes) DrawWidgetBoxes(boxes);
}

bool GUIText::describeLook(LookKey& key) const {
  key.add(style).add(text);
  return true;
}

// The references point into the widget, which the shared pointer keeps alive, so the argument must
// not be null.
GUITextRef::GUITextRef(std::shared_ptr<GUIText> text)
    : widget(std::move(text)), text(widget->text), style(widget->style) {}

}  // namespace qil
