// The Window group of public functions, each a read of the window state or one call.
#include "platform/Window.hpp"

#include "base/QuillonEngine.hpp"
#include "platform/CWindow.hpp"

namespace qil {
namespace Window {
namespace {

// Forwards each call to the engine's one window object, which is looked up afresh every time, so
// nothing is cached here and the engine instance must exist first. The size helpers all derive
// from the client size in the window state, and the setters pass straight through.
IQuillonWindow& Get() {
  return *QuillonEngine::instance->get<IQuillonWindow>();
}

}  // namespace

Point Size() {
  return Get().getState().clientSize;
}
int32_t Width() {
  return Size().x;
}
int32_t Height() {
  return Size().y;
}
// The cast makes the division floating-point: 1280 by 720 gives about 1.78, not 1.
double AspectRatio() {
  return static_cast<double>(Width()) / Height();
}
Point Center() {
  return Point{Width() / 2, Height() / 2};
}
Rect ClientRect() {
  return Rect{0, 0, Width(), Height()};
}
const WindowState& GetState() {
  return Get().getState();
}
bool IsFocused() {
  return GetState().focused;
}
bool IsMaximized() {
  return GetState().maximized;
}
// Means only "not fullscreen", so a maximized window counts as windowed too.
bool IsWindowed() {
  return !GetState().fullscreen;
}
bool HasFrame() {
  return window_rules::HasFrame(GetState().windowType);
}
bool IsSizeable() {
  return window_rules::IsSizeable(GetState().windowType);
}
void SetPos(int32_t x, int32_t y) {
  Get().setPos(Point{x, y});
}

void CenterOnScreen() {
  IQuillonWindow& window = Get();
  if (window.getState().fullscreen) return;
  window.setPos(window_rules::CenteredPos(window.getState()));
}

void Resize(const Point& clientSize) {
  Get().resize(clientSize);
}
void SetStyle(WindowType type) {
  Get().setWindowType(type);
}
void SetTitle(const String& title) {
  Get().setTitle(title);
}

}  // namespace Window
}  // namespace qil
