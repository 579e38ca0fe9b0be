// The font component's interface (slot 37): font registration, creation by face name, size and
// style, the glyph atlas, and text layout, measurement and drawing. Fonts are named by their
// id; id 0 is the null font ("Meiryo", 24), made by init. Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "base/Component.hpp"
#include "font/FontTypes.hpp"
#include "text/String.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

class IReader;
class Image;
class TextureRegion;

class IQuillonFont : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Font;

  // Installs the built-in font packages and makes the null font; false only when the null
  // font cannot be made.
  virtual bool init() = 0;
  // Registers the fonts in the reader's bytes for this process.
  virtual bool registerFontFromReader(IReader& reader) = 0;
  // Registers a font file (or a built-in resource path) for this process.
  virtual bool registerFont(const String& path) = 0;
  // A new font's id; 0 (the null font) on failure, after one log line.
  virtual uint32_t create(const String& name, int32_t size, FontStyle style) = 0;
  virtual void release(uint32_t id) = 0;
  virtual String getName(uint32_t id) = 0;
  virtual int32_t getSize(uint32_t id) = 0;
  virtual FontStyle getStyle(uint32_t id) = 0;
  virtual TextMetrics getMetrics(uint32_t id) = 0;
  virtual FontOutline getOutline(uint32_t id) = 0;
  // Ignored once the font has drawn a glyph.
  virtual void setOutline(uint32_t id, const FontOutline& outline) = 0;
  // CPU drawing into an image: blended changes only covered pixels' colour; replacing writes
  // the colour with the coverage as alpha over every glyph box. Returns the text's rectangle.
  virtual Rect drawToImageBlended(uint32_t id, Image& image, const String& text, const Point& pos,
                                  const TextDrawParams& params) = 0;
  virtual Rect drawToImageReplacing(uint32_t id, Image& image, const String& text, const Point& pos,
                                    const TextDrawParams& params) = 0;
  // The text's size at (0, 0): widest line by line count x line height.
  virtual Rect getRegion(uint32_t id, const String& text, double scale) = 0;
  // Draws through the 2D renderer; returns (pos, widest line, line count x line height).
  virtual RectF draw(uint32_t id, const String& text, const Vec2& pos,
                     const TextDrawParams& params) = 0;
  virtual void drawWithCallback(uint32_t id, const String& text, const Vec2& pos,
                                std::function<void(GlyphCallbackInfo&)> callback,
                                const TextDrawParams& params) = 0;
  // The glyph's part of the font's atlas (caching the glyph first).
  virtual void getGlyphRegion(TextureRegion& region, uint32_t id, char16_t character) = 0;
  // How many leading characters of the text fit the width.
  virtual uint32_t countFittingChars(uint32_t id, const String& text, double width) = 0;
  // Counts the changes to the glyphs any font draws from (a glyph cached, an atlas made anew):
  // a text drawn again while it stays is drawn from the same atlas places. 0 for a component
  // whose glyphs never change.
  virtual uint64_t glyphGeneration() const = 0;
};

}  // namespace qil
