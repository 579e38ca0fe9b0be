// The push button: size, frame update and look.
#include "gui/GUIButton.hpp"

#include "gui/GUIBackend.hpp"

namespace qil {

// Sizes, updates and draws a push button. update turns the pointer and left button into the
// pressed, pushed and highlight state that draw and describeLook read later. contentSize feeds
// layout, hit test and drawing alike, so the three agree on the box.
const String& GUIButton::TypeName() {
  static const String name(u"Button");
  return name;
}

std::shared_ptr<IWidget> GUIButton::Create(const String& label, const WidgetStyle& style) {
  auto button = std::make_shared<GUIButton>(style);
  button->label = label;
  return button;
}

Point GUIButton::contentSize() const {
  const Point text = measured_.textSize(style, label);
  const int32_t f = measured_.fontHeight(style);
  // A set style width replaces the computed one, even if the label is wider. Otherwise a label 40
  // wide in a font of height 12 gives 40 + 30 = 70.
  const int32_t w = style.width ? style.width.value() : static_cast<int32_t>(text.x + f * 2.5);
  return Point{w, static_cast<int32_t>(text.y * 1.2)};
}

Point GUIButton::getSize() const {
  return WidgetLayoutSize(style, contentSize());
}

void GUIButton::update(const WidgetState& state) {
  // A hidden or disabled window's button is never pressed: dialogs hide a window to make its
  // buttons inert.
  if (!state.enabled || !enabled) {
    mouseOver = false;
    pushed = false;
    pressed = false;
    highlight = 0;
    return;
  }
  const Rect box = ComputeWidgetBoxes(style, state.position, contentSize()).content;
  mouseOver = GUIMouseOver(box);
  // Must come before pressed is changed below: a push needs a press that began on the button in an
  // earlier frame and a release over it now. A release elsewhere only clears pressed.
  pushed = pressed && GUILeftJustReleased(box);
  if (GUILeftJustPressed(box)) {
    pressed = true;
  } else if (!GUILeftDown()) {
    // Cleared only once the left button is up, so dragging off the button while holding keeps it
    // pressed.
    pressed = false;
  }
  highlight = StepHighlight(highlight, pressed, GUILeftPressed(box), mouseOver);
}

void GUIButton::draw(const WidgetState& state) const {
  IGUIPainter& painter = CurrentGUIPainter();
  const Point content = contentSize();
  const WidgetBoxes boxes = ComputeWidgetBoxes(style, state.position, content);
  const Rect& c = boxes.content;
  const RectF box{static_cast<double>(c.x), static_cast<double>(c.y), static_cast<double>(c.w),
                  static_cast<double>(c.h)};
  Color fill;
  Color frame;
  Color labelColor;
  // Only the button's own flag selects the grey look; the window's enabled state is not read here.
  if (enabled) {
    const double t = highlight;
    fill = HighlightFill(t);
    // The frame goes from grey (0.66, 0.66, 0.66) at t 0 to light blue (0.51, 0.81, 0.96) at t 1.
    frame = ColorF(0.66 - 0.15 * t, 0.66 + 0.15 * t, 0.66 + 0.3 * t, 1.0).toColor();
    labelColor = WidgetColor(style);
    // Drawn before the fill, which covers its middle; leaving it out while pressed makes the
    // button look pushed in.
    if (!pressed) {
      painter.shadow(RectF{box.x + 1, box.y, box.w - 2, box.h}, Vec2{0, 3.2}, 7.0, -2.0,
                     ColorF(0, 0, 0, 0.5));
    }
  } else {
    fill = Color(255, 255, 255, 255);
    frame = Color(192, 192, 192, 255);
    labelColor = Color(216, 216, 216, 255);
  }
  painter.roundRect(box, 7.0, fill);
  painter.roundRectFrame(box, 7.0, 0.5, 0.5, frame);
  const Point text = measured_.textSize(style, label);
  // Centres the label: 70 wide content and 40 wide text leave 15 on the left. Text wider than the
  // content gives a negative offset and overhangs both sides.
  painter.text(style.font, label,
               Vec2{static_cast<double>(c.x + (c.w - text.x) / 2),
                    static_cast<double>(c.y + (c.h - text.y) / 2)},
               labelColor);
  if (state.showBoxes) DrawWidgetBoxes(boxes);
}

bool GUIButton::describeLook(LookKey& key) const {
  key.add(style).add(label).add(enabled);
  // The grey look has neither highlight nor shadow.
  if (enabled) key.add(highlight).add(pressed);
  return true;
}

// The other members read through widget, so it must be declared ahead of them and the given
// pointer must not be null.
GUIButtonRef::GUIButtonRef(std::shared_ptr<GUIButton> button)
    : widget(std::move(button)),
      enabled(widget->enabled),
      label(widget->label),
      style(widget->style) {}

}  // namespace qil
