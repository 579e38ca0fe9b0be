// The Font handle: one call on the font component per operation.
#include "font/Font.hpp"

#include "base/IQuillonProfiler.hpp"

namespace qil {
namespace {

// Font operations pass the id held in the shared handle to the font component, which is looked up
// on the engine for each call. The lookup result is dereferenced directly, so the engine instance
// and its font component must exist first. Centred drawing measures the text, then goes through
// the ordinary draw path.
IQuillonFont& Component() {
  return *QuillonEngine::instance->get<IQuillonFont>();
}

}  // namespace

Font::Font() : handle_(std::make_shared<QuillonHandle<Handle>>(0)) {}

Font::Font(uint32_t size, const String& name, FontStyle style)
    : handle_(std::make_shared<QuillonHandle<Handle>>(
          Component().create(name, static_cast<int32_t>(size), style))) {
  // The profiler is optional. The creation is reported even when the component returned id 0.
  if (IQuillonProfiler* profiler = QuillonEngine::instance->get<IQuillonProfiler>()) {
    profiler->reportAssetCreation();
  }
}

int32_t Font::height() const {
  IQuillonFont& font = Component();
  const int32_t h = font.getMetrics(id()).height;
  // Outline faces are requested at 8 x size instead of 2 x size: size 24 asks for 192 rather than
  // 48, and 192 / 4 = 48.
  return font.getStyle(id()) == FontStyle::Outline ? h / 4 : h;
}

DrawableText Font::operator()(const String& text) const {
  return DrawableText(*this, text);
}

RectF Font::draw(const String& text, const Vec2& pos, const Color& color, double scale) const {
  return Component().draw(id(), text, pos, TextDrawParams{scale, color});
}

RectF Font::draw(const String& text, double x, double y, const Color& color, double scale) const {
  return draw(text, Vec2{x, y}, color, scale);
}

RectF Font::drawCenter(const String& text, const Vec2& center, const Color& color,
                       double scale) const {
  const Rect r = region(text, Point{}, scale);
  // Subtracting r.x and r.y cancels the region's own origin. A region (0, 0, 101, 48) centred on
  // (200, 100) is drawn at (150, 76).
  return draw(text, center.x - (r.w / 2 + r.x), center.y - (r.h / 2 + r.y), color, scale);
}

Rect Font::region(const String& text, const Point& offset, double scale) const {
  Rect r = Component().getRegion(id(), text, scale);
  r.x += offset.x;
  r.y += offset.y;
  return r;
}

uint32_t Font::countFittingChars(const String& text, double width) const {
  return Component().countFittingChars(id(), text, width);
}

}  // namespace qil
