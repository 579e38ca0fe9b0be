// The check box column: geometry, frame update, look and the reference.
#include "gui/GUICheckBox.hpp"

#include <algorithm>

#include "gui/GUIBackend.hpp"

namespace qil {
namespace {

// Runs a column of labelled toggles: builds the items, sizes the rows, reads the pointer and
// paints. Each use computes the geometry afresh from the content origin and the font height, so
// the boxes that update tests and those that draw paints agree as long as BoxesAt and draw keep
// the same offsets. update advances the item states one step per call, draw only reads them, and
// describeLook lists the values draw depends on so that a caller can reuse an earlier drawing.
struct ItemBoxes {
  Rect box;
  Rect releaseArea;
};

// With f = 16 and top = 101 the box is (x, 102, 14, 14) and the release area (x - 2, 100, 18, 18).
ItemBoxes BoxesAt(int32_t x, int32_t top, int32_t f) {
  return ItemBoxes{Rect{x, top + 1, f - 2, f - 2}, Rect{x - 2, top - 1, f + 2, f + 2}};
}

int32_t RowHeight(int32_t f) {
  return static_cast<int32_t>(f * 1.2);
}
// The terms are truncated one by one: f = 14 gives 2 + 16 = 18, while int(1.4 f) would give 19.
int32_t LabelIndent(int32_t f) {
  return static_cast<int32_t>(f * 0.2) + static_cast<int32_t>(f * 1.2);
}

// Two white quads relative to the box corner: the short stroke A B C D and the long stroke
// C E F D. At J = 0 every point lies on x = K / 2; the tick opens sideways as J grows.
void DrawTick(IGUIPainter& painter, double bx, double by, double K, double J) {
  auto at = [&](double x, double y) { return Vec2{bx + x * K, by + y * K}; };
  const Vec2 a = at(0.5 - 0.37 * J, 0.49);
  const Vec2 b = at(0.5 - 0.28 * J, 0.40);
  const Vec2 c = at(0.5 - 0.11 * J, 0.55);
  const Vec2 d = at(0.5 - 0.09 * J, 0.75);
  const Vec2 e = at(0.5 + 0.21 * J, 0.20);
  const Vec2 f = at(0.5 + 0.31 * J, 0.30);
  const Color white(255, 255, 255, 255);
  painter.quad(a, b, c, d, white);
  // Shares the edge c-d with the first quad, so the two strokes stay joined at every J.
  painter.quad(c, e, f, d, white);
}

}  // namespace

const String& GUICheckBox::TypeName() {
  static const String name(u"CheckBox");
  return name;
}

std::shared_ptr<IWidget> GUICheckBox::Create(const Array<String>& labels,
                                             const Array<size_t>& checkedIndices, bool enabled,
                                             const WidgetStyle& style) {
  auto box = std::make_shared<GUICheckBox>(style);
  box->enabled = enabled;
  for (const String& label : labels) {
    CheckItem item;
    item.label = label;
    box->items.push_back(std::move(item));
    box->labelWidth = std::max(box->labelWidth, WidgetTextSize(style, label).x);
  }
  for (size_t index : checkedIndices) {
    if (index >= box->items.size()) continue;
    CheckItem& item = box->items[index];
    item.checked = true;
    item.highlight = 1.0;
    // Starting at 1 shows the finished tick at once; from 0 the first updates would animate it. A
    // repeated index just writes the same values again.
    item.checkAnimation = 1.0;
  }
  return box;
}

Point GUICheckBox::contentSize() const {
  const int32_t f = measured_.fontHeight(style);
  const int32_t w = style.width ? style.width.value() : labelWidth + LabelIndent(f);
  return Point{w, static_cast<int32_t>(items.size()) * RowHeight(f)};
}

int32_t GUICheckBox::rowTop(int32_t contentTop, size_t index) const {
  const int32_t f = measured_.fontHeight(style);
  const int32_t rowH = RowHeight(f);
  // With f = 16 a row is 19 high, so item 2 under contentTop 100 starts at 100 + 1 + 38 = 139.
  return contentTop + (rowH - f) / 2 + static_cast<int32_t>(index) * rowH;
}

Point GUICheckBox::getSize() const {
  return WidgetLayoutSize(style, contentSize());
}

void GUICheckBox::update(const WidgetState& state) {
  // Cleared ahead of the early return, so a column that gets disabled stops reporting its last
  // toggle.
  hasChanged = false;
  if (!state.enabled || !enabled) {
    for (CheckItem& item : items) {
      item.highlight = 0;
      // Dropping the press keeps a release after re-enabling from toggling the item.
      item.pressed = false;
    }
    return;
  }
  const Rect c = ComputeWidgetBoxes(style, state.position, contentSize()).content;
  const int32_t f = measured_.fontHeight(style);
  for (size_t i = 0; i < items.size(); ++i) {
    CheckItem& item = items[i];
    const ItemBoxes boxes = BoxesAt(c.x, rowTop(c.y, i), f);
    // Has to come before pressed is cleared below, since on the release frame that flag is what
    // tells a click from a stray release.
    if (item.pressed && GUILeftJustReleased(boxes.releaseArea)) {
      item.checked = !item.checked;
      hasChanged = true;
    }
    if (GUILeftJustPressed(boxes.box)) {
      item.pressed = true;
    } else if (!GUILeftDown()) {
      item.pressed = false;
    }
    // The reset and the growth both follow the toggle, so a newly checked item shows 0.2 in the
    // same update and is full after five.
    if (!item.checked) item.checkAnimation = 0;
    item.highlight = StepHighlight(item.highlight, item.pressed, GUILeftPressed(boxes.box),
                                   GUIMouseOver(boxes.box));
    if (item.checked) item.checkAnimation = std::min(item.checkAnimation + 0.2, 1.0);
  }
}

void GUICheckBox::draw(const WidgetState& state) const {
  IGUIPainter& painter = CurrentGUIPainter();
  const WidgetBoxes boxes = ComputeWidgetBoxes(style, state.position, contentSize());
  const Rect& c = boxes.content;
  const int32_t f = measured_.fontHeight(style);
  const double b = f - 2;
  for (size_t i = 0; i < items.size(); ++i) {
    const CheckItem& item = items[i];
    const int32_t top = rowTop(c.y, i);
    const double bx = c.x;
    const double by = top + 1;
    const double e = item.highlight;
    const RectF checkedBox{bx + 1, by + 1, b - 2, b - 2};
    // The outline is the part of the grey outer box that the inner one leaves uncovered: 1 at the
    // sides and bottom, 2 at the top.
    const RectF outer{bx, by - 0.5, b, b + 0.5};
    const RectF inner{bx + 1, by + 1.5, b - 2, b - 2.5};
    // The item's look follows the column's own flag; a disabled window sets the highlight to 0 but
    // keeps these colours.
    if (enabled && item.checked) {
      painter.roundRect(checkedBox, 4,
                        ColorF(0.1 + 0.3 * e, 0.5 + 0.2 * e, 1 - 0.05 * e, 1.0).toColor());
      DrawTick(painter, bx, by, f, item.checkAnimation);
    } else if (enabled) {
      painter.roundRect(outer, 5, ColorF(0.66, 0.66, 0.66, 1.0).toColor());
      painter.roundRect(inner, 5, HighlightFill(e));
    } else if (item.checked) {
      painter.roundRect(checkedBox, 4, ColorF(0.7, 0.85, 0.95, 1.0).toColor());
      DrawTick(painter, bx, by, f, item.checkAnimation);
    } else {
      painter.roundRect(outer, 5, Color(216, 216, 216, 255));
      painter.roundRect(inner, 5, Color(232, 232, 232, 255));
    }
    painter.text(style.font, item.label,
                 Vec2{static_cast<double>(c.x + LabelIndent(f)), static_cast<double>(top)},
                 enabled ? Color(0, 0, 0, 255) : Color(216, 216, 216, 255));
  }
  if (state.showBoxes) DrawWidgetBoxes(boxes);
}

bool GUICheckBox::describeLook(LookKey& key) const {
  // pressed is left out because draw does not read it; position and window state are for the
  // caller to add.
  key.add(style).add(enabled).add(labelWidth).add(uint64_t{items.size()});
  for (const CheckItem& item : items) {
    key.add(item.label).add(item.checked).add(item.highlight).add(item.checkAnimation);
  }
  return true;
}

// enabled and style bind to members of the widget, so widget must stay declared before them; the
// parameter is already moved from by then.
GUICheckBoxRef::GUICheckBoxRef(std::shared_ptr<GUICheckBox> checkBox)
    : widget(std::move(checkBox)), enabled(widget->enabled), style(widget->style) {}

bool GUICheckBoxRef::checked(size_t index) const {
  return index < widget->items.size() && widget->items[index].checked;
}

void GUICheckBoxRef::setChecked(size_t index, bool checked) {
  if (index < widget->items.size()) widget->items[index].checked = checked;
}

}  // namespace qil
