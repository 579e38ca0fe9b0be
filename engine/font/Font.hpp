// Font: the public handle of one font of the font component, and DrawableText, a font paired
// with a text; the typeface names of the built-in fonts. Every operation is one call on the
// font component. Copies of a Font share its id; the last copy releases it.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "base/QuillonHandle.hpp"
#include "font/FontTypes.hpp"
#include "font/IQuillonFont.hpp"
#include "text/String.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

// The families of the built-in fonts, to pass to Font.
namespace Typeface {
inline const String UmePlusPGothic = u"UmePlus P Gothic";
inline const String MPlus1pThin = u"M+ 1p thin";
inline const String MPlus1pLight = u"M+ 1p light";
inline const String MPlus1pRegular = u"M+ 1p regular";
inline const String MPlus1pMedium = u"M+ 1p medium";
inline const String MPlus1pBold = u"M+ 1p bold";
inline const String MPlus1pHeavy = u"M+ 1p heavy";
inline const String MPlus1pBlack = u"M+ 1p black";
}  // namespace Typeface

class DrawableText;

class Font {
 public:
  struct Handle {
    using Owner = IQuillonFont;
    static void Release(IQuillonFont& owner, uint32_t id) { owner.release(id); }
  };

  // The null font (id 0: "Meiryo", 24).
  Font();
  // A new font; the null font when creation fails (the component logs why).
  Font(uint32_t size, const String& name, FontStyle style = FontStyle::Regular);

  uint32_t id() const { return handle_->id; }
  // The line height in pixels (a quarter of the metrics' height for the outline style).
  int32_t height() const;

  // The font must outlive the result.
  DrawableText operator()(const String& text) const;

  RectF draw(const String& text, const Vec2& pos, const Color& color = Color(255),
             double scale = 1.0) const;
  RectF draw(const String& text, double x, double y, const Color& color = Color(255),
             double scale = 1.0) const;
  // Draws the text with its region's centre at `center` (halves truncated toward zero).
  RectF drawCenter(const String& text, const Vec2& center, const Color& color = Color(255),
                   double scale = 1.0) const;
  // The text's rectangle at `offset`.
  Rect region(const String& text, const Point& offset = Point{}, double scale = 1.0) const;
  // How many leading characters fit `width`.
  uint32_t countFittingChars(const String& text, double width) const;

 private:
  std::shared_ptr<QuillonHandle<Handle>> handle_;
};

// A text to draw or measure in several places. Must not outlive its Font.
class DrawableText {
 public:
  DrawableText(const Font& font, const String& text) : font(&font), text(text) {}

  RectF draw(const Vec2& pos, const Color& color = Color(255), double scale = 1.0) const {
    return font->draw(text, pos, color, scale);
  }
  RectF draw(double x, double y, const Color& color = Color(255), double scale = 1.0) const {
    return font->draw(text, x, y, color, scale);
  }
  Rect region(const Point& pos = Point{}, double scale = 1.0) const {
    return font->region(text, pos, scale);
  }

  const Font* font;
  String text;
};

}  // namespace qil
