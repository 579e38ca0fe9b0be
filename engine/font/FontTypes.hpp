// The value types of the font API: styles, the outline record, a font's text metrics, the
// cached glyph record, and the parameters and callback record of text drawing.
// Plain records copied by value. Any thread; fonts themselves are main-thread only.
#pragma once

#include <cstdint>

#include "text/ValueTypes.hpp"

namespace qil {

// Weight, slant and glyph kind of a font. Values outside 0..8 behave as Regular.
enum class FontStyle : int32_t {
  Regular = 0,
  Bold = 1,
  Italic = 2,
  BoldItalic = 3,
  Bitmap = 4,  // 4..7: as 0..3 with 1-bit glyphs (no antialiasing)
  BitmapBold = 5,
  BitmapItalic = 6,
  BitmapBoldItalic = 7,
  Outline = 8,  // filled and stroked glyphs drawn at four times the size and reduced
};

// Colours and pen width of the outline style.
struct FontOutline {
  Color outline{0, 0, 0, 255};
  Color fill{255, 255, 255, 255};
  double width = 1.0;
};

// A font's line metrics in pixels (at four times the size for the outline style). The height
// is the line height: ascent + descent.
struct TextMetrics {
  int32_t height = 0;
  int32_t ascent = 0;
  int32_t descent = 0;
  int32_t internalLeading = 0;
  int32_t externalLeading = 0;
  int32_t aveCharWidth = 0;
  int32_t maxCharWidth = 0;
  int32_t weight = 0;
  uint8_t italic = 0;
};

// One cached glyph: where its bitmap sits in the font's atlas and how it advances the pen.
struct GlyphInfo {
  Rect region;              // in the atlas
  int32_t offsetY = 0;      // line top to the top of the glyph's ink
  uint32_t bitmapSize = 0;  // 0 for a glyph without ink
  int32_t advance = 0;
  int32_t offsetX = 0;  // left side bearing
};

struct TextDrawParams {
  double scale = 1.0;  // line-height scale
  Color color{255, 255, 255, 255};
};

// What a glyph callback sees and may change (glyphPos and color) before its glyph is drawn.
struct GlyphCallbackInfo {
  Vec2 glyphPos;
  Vec2 textPos;
  uint32_t textLength = 0;
  uint32_t index = 0;
  Color color;
  char16_t character = 0;
};

}  // namespace qil
