// The score views' canvas drawn through the engine's shapes and fonts.
#include "LkEngineCanvas.hpp"

#include <utility>

#include "base/QuillonEngine.hpp"
#include "font/IQuillonFont.hpp"
#include "graphics/Shapes.hpp"
#include "platform/Input.hpp"
#include "platform/Window.hpp"

namespace qil {

namespace {

using Kind = LkPaintMemo::Call::Kind;

// Thickness and text keep their defaults unless the caller fills them in. The memo compares whole
// calls, so a field that a kind does not use must hold the same value every frame.
LkPaintMemo::Call Call(Kind kind, const Vec2& a, const Vec2& b, const Color& color) {
  LkPaintMemo::Call call;
  call.kind = kind;
  call.a = a;
  call.b = b;
  call.color = color;
  return call;
}

}  // namespace

LkEngineCanvas::LkEngineCanvas() : font_(10, Typeface::UmePlusPGothic) {}

int32_t LkEngineCanvas::clientWidth() const {
  return Window::Width();
}

int32_t LkEngineCanvas::clientHeight() const {
  return Window::Height();
}

// Both hover tests answer from this reading until the next call, so a view has to call this before
// it tests its targets.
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
  // The top edge is inside and the bottom edge outside: top 100 with height 20 takes 100 up to but
  // not including 120, so a row starting at 120 never matches together with it. A height of zero
  // matches nothing.
  return rows.y <= pointer_.y && pointer_.y < rows.y + rows.h;
}

// A pass still open is drawn first, so its held calls come before those of the new pass. An index
// outside passes_ leaves open_ null, and the calls that follow are then painted at once.
void LkEngineCanvas::beginPaint(int32_t pass) {
  endPaint();
  if (pass < 0 || static_cast<size_t>(pass) >= passes_.size()) return;
  open_ = &passes_[static_cast<size_t>(pass)];
  open_->begin();
}

void LkEngineCanvas::endPaint() {
  // Clearing open_ as it is read makes a second endPaint do nothing, which is why beginPaint can
  // call it unconditionally.
  LkPaintMemo* memo = std::exchange(open_, nullptr);
  if (memo) memo->end([this](const LkPaintMemo::Call& call) { paint(call); });
}

void LkEngineCanvas::fillRect(const Rect& rect, const Color& color) {
  // The integers travel as doubles, which hold every 32-bit value exactly, so the casts back in
  // paint lose nothing.
  send(Call(Kind::Rect, {static_cast<double>(rect.x), static_cast<double>(rect.y)},
            {static_cast<double>(rect.w), static_cast<double>(rect.h)}, color));
}

void LkEngineCanvas::drawLine(const Vec2& begin, const Vec2& end, double thickness,
                              const Color& color) {
  LkPaintMemo::Call call = Call(Kind::Line, begin, end, color);
  call.thickness = thickness;
  send(std::move(call));
}

void LkEngineCanvas::fillEllipse(const Vec2& centre, double a, double b, const Color& color) {
  send(Call(Kind::Ellipse, centre, {a, b}, color));
}

void LkEngineCanvas::fillCircle(const Vec2& centre, double radius, const Color& color) {
  send(Call(Kind::Circle, centre, {radius, 0}, color));
}

void LkEngineCanvas::drawText(const String& text, const Point& pos, const Color& color) {
  LkPaintMemo::Call call =
      Call(Kind::Text, {static_cast<double>(pos.x), static_cast<double>(pos.y)}, {}, color);
  call.text = text;
  send(std::move(call));
}

// While a pass is open the call is only held, and nothing reaches the renderer until endPaint;
// otherwise it is painted immediately and not kept.
void LkEngineCanvas::send(LkPaintMemo::Call&& call) {
  if (open_) {
    open_->add(std::move(call));
  } else {
    paint(call);
  }
}

// Reached directly from send, or from the memo's end when the recorded shapes cannot be drawn
// again. It must read each argument from the field where the matching draw method put it.
void LkEngineCanvas::paint(const LkPaintMemo::Call& call) {
  const Vec2& a = call.a;
  const Vec2& b = call.b;
  switch (call.kind) {
    case Kind::Rect:
      Rect{static_cast<int32_t>(a.x), static_cast<int32_t>(a.y), static_cast<int32_t>(b.x),
           static_cast<int32_t>(b.y)}
          .draw(call.color);
      break;
    case Kind::Line:
      Line{a, b}.draw(call.thickness, call.color);
      break;
    case Kind::Ellipse:
      Ellipse{a.x, a.y, b.x, b.y}.draw(call.color);
      break;
    case Kind::Circle:
      Circle{a.x, a.y, b.x}.draw(call.color);
      break;
    case Kind::Text:
      font_(call.text).draw(static_cast<int32_t>(a.x), static_cast<int32_t>(a.y), call.color, 1.0);
      break;
  }
}

Point LkEngineCanvas::textSize(const String& text) const {
  // Without the engine's font component the text is measured by the font itself and the size is
  // not kept.
  IQuillonFont* fonts = QuillonEngine::Find<IQuillonFont>();
  const Rect region = fonts ? sizes_.region(*fonts, font_, text) : font_.region(text);
  return Point{region.w, region.h};
}

}  // namespace qil
