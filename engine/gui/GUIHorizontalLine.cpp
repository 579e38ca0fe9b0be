// The horizontal rule: size and look.
#include "gui/GUIHorizontalLine.hpp"

#include <algorithm>

#include "gui/GUIBackend.hpp"

namespace qil {

// Draws a rule as one filled rectangle that spans the width its window offers. Layout and drawing
// differ on purpose: getSize assumes no available width, while draw uses the width from the state.
const String& GUIHorizontalLine::TypeName() {
  static const String name(u"HorizontalLine");
  return name;
}

std::shared_ptr<IWidget> GUIHorizontalLine::Create(int32_t thickness, const WidgetStyle& style) {
  auto line = std::make_shared<GUIHorizontalLine>(style);
  line->thickness = std::max(thickness, 0);
  return line;
}

Point GUIHorizontalLine::contentSize(int32_t availableWidth) const {
  const int32_t marginLeft = std::max(style.margin.left, 0);
  const int32_t marginRight = std::max(style.margin.right, 0);
  // Negative margins count as 0 but paddings are taken as they are: 300 available, margins 5 and
  // -3 and paddings of 2 give 291.
  const int32_t w = style.width ? style.width.value()
                                : availableWidth - marginLeft - marginRight - style.padding.left -
                                      style.padding.right;
  return Point{w, thickness};
}

Point GUIHorizontalLine::getSize() const {
  // The available width comes from the layout this size feeds into, so it cannot be used here.
  return WidgetLayoutSize(style, contentSize(0));
}

void GUIHorizontalLine::update(const WidgetState&) {
  // The reference exposes thickness for writing, so the clamp in Create is not enough.
  thickness = std::max(thickness, 0);
}

void GUIHorizontalLine::draw(const WidgetState& state) const {
  const WidgetBoxes boxes =
      ComputeWidgetBoxes(style, state.position, contentSize(state.availableSize.x));
  const Rect& c = boxes.content;
  CurrentGUIPainter().rect(RectF{static_cast<double>(c.x), static_cast<double>(c.y),
                                 static_cast<double>(c.w), static_cast<double>(c.h)},
                           WidgetColor(style));
  if (state.showBoxes) DrawWidgetBoxes(boxes);
}

bool GUIHorizontalLine::describeLook(LookKey& key) const {
  // The available width also shapes the rule; GUIData::draw adds it to the key.
  key.add(style).add(thickness);
  return true;
}

GUIHorizontalLineRef::GUIHorizontalLineRef(std::shared_ptr<GUIHorizontalLine> line)
    : widget(std::move(line)), thickness(widget->thickness), style(widget->style) {}

}  // namespace qil
