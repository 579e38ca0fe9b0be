// The cursor component: the system arrow, the hand, or none over the client area.
#include "platform/CCursor.hpp"

#include "base/QuillonEngine.hpp"
#include "platform/IQuillonInput.hpp"
#include "platform/IQuillonWindow.hpp"

namespace qil {

CCursor::CCursor() : system_(os::WindowSystem()) {}

bool CCursor::init() {
  // The arrow and the hand are the window system's own shapes, made with the window.
  if (auto* window = QuillonEngine::instance->get<IQuillonWindow>()) window_ = window->getHandle();
  return true;
}

void CCursor::setPos(const Point& clientPos) {
  auto* window = QuillonEngine::instance->get<IQuillonWindow>();
  if (!window || !window->getState().focused) return;
  system_.warpCursor(clientPos.x, clientPos.y);
}

void CCursor::setStyle(const CursorStyle& style) {
  style_ = style;
  shownStyle_ = style.style;
  // The shape changes now, not only when the pointer next enters the window.
  system_.requestSetCursor();
}

void CCursor::draw() {
  if (style_.style != CursorStyle::kCustom || !style_.region || !painter_) return;
  auto* input = QuillonEngine::Find<IQuillonInput>();
  if (!input) return;
  const Point pos = input->getMouse().pos;
  painter_(*style_.region, Vec2{double(pos.x - style_.hotSpot.x), double(pos.y - style_.hotSpot.y)},
           Color(255, 255, 255, 255));
}

void CCursor::onSetCursor() {
  switch (shownStyle_.load()) {
    case CursorStyle::kArrow:
      system_.setCursorShape(os::CursorShape::Arrow);
      break;
    case CursorStyle::kHand:
      system_.setCursorShape(os::CursorShape::Hand);
      break;
    default:
      system_.setCursorShape(os::CursorShape::Hidden);
      break;
  }
}

}  // namespace qil
