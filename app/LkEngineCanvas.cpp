// The score views' canvas drawn through the engine's shapes and fonts.
#include "LkEngineCanvas.hpp"

#include "graphics/Shapes.hpp"
#include "platform/Input.hpp"
#include "platform/Window.hpp"

namespace qil {

LkEngineCanvas::LkEngineCanvas() : font_(10, Typeface::UmePlusPGothic) {}

int32_t LkEngineCanvas::clientWidth() const {
  return Window::Width();
}

int32_t LkEngineCanvas::clientHeight() const {
  return Window::Height();
}

void LkEngineCanvas::beginLayout() {
  pointer_ = Mouse::PosF();
}

bool LkEngineCanvas::mouseOver(const Rect& rect) const {
  // As Rect::mouseOver tests it, without asking the input component for every rectangle.
  const RectF area{static_cast<double>(rect.x), static_cast<double>(rect.y),
                   static_cast<double>(rect.w), static_cast<double>(rect.h)};
  return area.contains(pointer_);
}

bool LkEngineCanvas::mouseOverRows(int32_t top, int32_t height) const {
  // The vertical half of mouseOver's test, in the same arithmetic.
  const RectF rows{0, static_cast<double>(top), 0, static_cast<double>(height)};
  return rows.y <= pointer_.y && pointer_.y < rows.y + rows.h;
}

void LkEngineCanvas::fillRect(const Rect& rect, const Color& color) {
  rect.draw(color);
}

void LkEngineCanvas::drawLine(const Vec2& begin, const Vec2& end, double thickness,
                              const Color& color) {
  Line{begin, end}.draw(thickness, color);
}

void LkEngineCanvas::fillEllipse(const Vec2& centre, double a, double b, const Color& color) {
  Ellipse{centre.x, centre.y, a, b}.draw(color);
}

void LkEngineCanvas::fillCircle(const Vec2& centre, double radius, const Color& color) {
  Circle{centre.x, centre.y, radius}.draw(color);
}

void LkEngineCanvas::drawText(const String& text, const Point& pos, const Color& color) {
  font_(text).draw(pos.x, pos.y, color, 1.0);
}

Point LkEngineCanvas::textSize(const String& text) const {
  const Rect region = font_(text).region(Point{0, 0}, 1.0);
  return Point{region.w, region.h};
}

}  // namespace qil
