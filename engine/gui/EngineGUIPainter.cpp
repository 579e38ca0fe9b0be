// The GUI's drawing on the engine's 2D shapes and fonts. Without the font component text
// measures as empty and draws nothing.
#include "core/QuillonEngine.hpp"
#include "gui/EngineGUIBackend.hpp"

namespace qil {
namespace {

bool HasFonts() {
#ifdef QIL_GUI_HAS_FONT
  return QuillonEngine::instance && QuillonEngine::instance->get<IQuillonFont>();
#else
  return false;
#endif
}

}  // namespace

void EngineGUIPainter::rect(const RectF&, const Color&) {}
void EngineGUIPainter::rectColors(const RectF&, const Color (&)[4]) {}
void EngineGUIPainter::rectFrame(const RectF&, double, double, const Color&) {}
void EngineGUIPainter::shadow(const RectF&, const Vec2&, double, double, const ColorF&) {}
void EngineGUIPainter::roundRect(const RectF&, double, const Color&) {}
void EngineGUIPainter::roundRectFrame(const RectF&, double, double, double, const Color&) {}
void EngineGUIPainter::roundRectTopRounded(const RectF&, double, const Color&) {}
void EngineGUIPainter::line(const Vec2&, const Vec2&, double, const Color&) {}
void EngineGUIPainter::quad(const Vec2&, const Vec2&, const Vec2&, const Vec2&, const Color&) {}
void EngineGUIPainter::texture(const Texture&, const RectF&, const Vec2&, bool, const Vec2&) {}

int32_t EngineGUIPainter::fontHeight(const Font& font) {
#ifdef QIL_GUI_HAS_FONT
  if (HasFonts()) return font.height();
#endif
  (void)font;
  return 0;
}

Rect EngineGUIPainter::textRegion(const Font& font, const String& text, const Point& offset) {
#ifdef QIL_GUI_HAS_FONT
  if (HasFonts()) return font.region(text, offset);
#endif
  (void)font;
  (void)text;
  return Rect{offset.x, offset.y, 0, 0};
}

size_t EngineGUIPainter::fitChars(const Font& font, const String& text, double width) {
#ifdef QIL_GUI_HAS_FONT
  if (HasFonts()) return font.fit(text, width);
#endif
  (void)font;
  (void)text;
  (void)width;
  return 0;
}

void EngineGUIPainter::text(const Font& font, const String& text, const Vec2& pos,
                            const Color& color) {
#ifdef QIL_GUI_HAS_FONT
  if (HasFonts()) font.draw(text, pos, color);
#endif
  (void)font;
  (void)text;
  (void)pos;
  (void)color;
}

}  // namespace qil
