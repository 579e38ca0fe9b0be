// The GUI's drawing on the engine's 2D shapes and fonts. Without the 2D renderer nothing is
// drawn; without the font component text measures as empty. Text is measured once per font
// and text in the engine's GUI component (GUITextSizes), or each time without one.
#include <typeinfo>

#include "base/QuillonEngine.hpp"
#include "graphics/IQuillonRenderer2D.hpp"
#include "graphics/Shapes.hpp"
#include "gui/CGUI.hpp"
#include "gui/EngineGUIBackend.hpp"

namespace qil {
namespace {

IQuillonFont* Fonts() {
  return QuillonEngine::Find<IQuillonFont>();
}

bool HasFonts() {
  return Fonts() != nullptr;
}

// The published engine's measured sizes: its own GUI component's, so that a font id of one
// engine never finds a size measured in another engine's font of the same id.
GUITextSizes* TextSizes() {
  IQuillonGUI* found = QuillonEngine::Find<IQuillonGUI>();
  if (!found) return nullptr;
  // The engine's own component is a CGUI itself: told by its type, without a cast's search.
  CGUI* gui =
      typeid(*found) == typeid(CGUI) ? static_cast<CGUI*>(found) : dynamic_cast<CGUI*>(found);
  return gui ? &gui->textSizes() : nullptr;
}

IQuillonRenderer2D* Renderer() {
  return QuillonEngine::Find<IQuillonRenderer2D>();
}

// The GUI's integer rectangles, in the shape that has the operation.
Rect ToRect(const RectF& r) {
  return Rect{static_cast<int32_t>(r.x), static_cast<int32_t>(r.y), static_cast<int32_t>(r.w),
              static_cast<int32_t>(r.h)};
}

// The font component's glyph generation; 0 without one.
uint64_t GlyphGeneration() {
  IQuillonFont* fonts = Fonts();
  return fonts ? fonts->glyphGeneration() : 0;
}

RoundRect ToRoundRect(const RectF& r, double radius) {
  return RoundRect{r.x, r.y, r.w, r.h, radius};
}

}  // namespace

void EngineGUIPainter::rect(const RectF& r, const Color& color) {
  r.draw(color);
}

void EngineGUIPainter::rectColors(const RectF& r, const Color (&colors)[4]) {
  ToRect(r).draw(std::array<Color, 4>{colors[0], colors[1], colors[2], colors[3]});
}

void EngineGUIPainter::rectFrame(const RectF& r, double inner, double outer, const Color& color) {
  ToRect(r).drawFrame(inner, outer, color);
}

void EngineGUIPainter::shadow(const RectF& r, const Vec2& offset, double blur, double spread,
                              const ColorF& color) {
  r.drawShadow(offset, blur, spread, color);
}

void EngineGUIPainter::roundRect(const RectF& r, double radius, const Color& color) {
  ToRoundRect(r, radius).draw(color);
}

void EngineGUIPainter::roundRectFrame(const RectF& r, double radius, double inner, double outer,
                                      const Color& color) {
  ToRoundRect(r, radius).drawFrame(inner, outer, color);
}

void EngineGUIPainter::roundRectTopRounded(const RectF& r, double radius, const Color& color) {
  ToRoundRect(r, radius).drawTopRounded(color);
}

void EngineGUIPainter::line(const Vec2& begin, const Vec2& end, double thickness,
                            const Color& color) {
  Line{begin, end}.draw(thickness, color);
}

void EngineGUIPainter::quad(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3,
                            const Color& color) {
  Quad{p0, p1, p2, p3}.draw(color);
}

void EngineGUIPainter::texture(const Texture& texture, const RectF& source, const Vec2& size, bool,
                               const Vec2& pos) {
  const double tw = texture.width();
  const double th = texture.height();
  if (tw <= 0 || th <= 0) return;
  // Texture coordinates past 1 repeat the texture with the 2D renderer's wrapping sampler.
  TextureRegion region = texture.region(source.x, source.y, source.w, source.h);
  region.width = size.x;
  region.height = size.y;
  region.draw(pos, Color(255, 255, 255, 255));
}

int32_t EngineGUIPainter::fontHeight(const Font& font) {
  IQuillonFont* fonts = Fonts();
  if (!fonts) return 0;
  if (GUITextSizes* sizes = TextSizes()) return sizes->height(*fonts, font);
  return font.height();
}

Rect EngineGUIPainter::textRegion(const Font& font, const String& text, const Point& offset) {
  IQuillonFont* fonts = Fonts();
  if (!fonts) return Rect{offset.x, offset.y, 0, 0};
  GUITextSizes* sizes = TextSizes();
  if (!sizes) return font.region(text, offset);
  Rect r = sizes->region(*fonts, font, text);
  r.x += offset.x;
  r.y += offset.y;
  return r;
}

uint64_t EngineGUIPainter::measureEpoch() {
  IQuillonFont* fonts = Fonts();
  GUITextSizes* sizes = fonts ? TextSizes() : nullptr;
  return sizes ? sizes->epoch(*fonts) : 0;
}

size_t EngineGUIPainter::fitChars(const Font& font, const String& text, double width) {
  IQuillonFont* fonts = Fonts();
  if (!fonts) return 0;
  if (GUITextSizes* sizes = TextSizes()) return sizes->fitChars(*fonts, font, text, width);
  return font.countFittingChars(text, width);
}

void EngineGUIPainter::text(const Font& font, const String& text, const Vec2& pos,
                            const Color& color) {
  if (HasFonts() && Renderer()) font.draw(text, pos, color);
}

void EngineGUIPainter::beginRecording(GUIRecording& recording) {
  recording_ = &recording;
  if (IQuillonRenderer2D* renderer = Renderer()) {
    renderer->beginDrawList(recording.shapes);
  } else {
    recording.shapes.clear();
  }
}

bool EngineGUIPainter::endRecording() {
  GUIRecording* recording = recording_;
  recording_ = nullptr;
  IQuillonRenderer2D* renderer = Renderer();
  if (!recording || !renderer || !renderer->endDrawList()) return false;
  // Taken after the drawing, which may have put new glyphs into an atlas.
  recording->glyphs = GlyphGeneration();
  return true;
}

bool EngineGUIPainter::replay(const GUIRecording& recording) {
  IQuillonRenderer2D* renderer = Renderer();
  return renderer && recording.glyphs == GlyphGeneration() &&
         renderer->addDrawList(recording.shapes);
}

}  // namespace qil
