// The layout rules every text operation of the font component shares: lines and line height,
// the first glyph of a line shifted back by its left bearing, tab stops every 8 spaces, the
// widest line without the last inked glyph's right bearing, no kerning. The glyph metrics come
// from a source the caller passes (the atlas, the glyph layer, or a stub in tests).
// Header-only; any thread may lay out with its own source.
#pragma once

#include <algorithm>
#include <cstdint>

#include "text/String.hpp"

namespace qil {

// Codes 32..126 and above 159; line feed and tab have meanings of their own, the rest is skipped.
constexpr bool IsDrawableChar(char16_t unit) {
  return (unit >= 32 && unit <= 126) || unit > 159;
}

// One drawable character as the layout sees it.
struct LayoutGlyph {
  int32_t advance = 0;
  int32_t offsetX = 0;       // left bearing: the line's first glyph moves back by it
  int32_t offsetY = 0;       // line top to the glyph's top
  int32_t width = 0;         // of the ink
  int32_t rightBearing = 0;  // what the widest line leaves out after this glyph (inked only)
  bool ink = false;
  bool shiftAtLineStart = true;  // false for characters measured without a bitmap
};

template <class T>
struct LayoutResult {
  T widest = 0;
  int32_t lines = 1;
};

// Lays the text out from (startX, startY). `source(unit)` gives a drawable character's
// LayoutGlyph; `emit(index, unit, glyph, x, y)` receives each inked glyph's top-left.
// `lineHeight` moves the pen down after a line feed; a `tabWidth` of 0 makes tabs move nothing.
template <class T, class Source, class Emit>
LayoutResult<T> LayOutText(const String& text, T startX, T startY, int32_t lineHeight,
                           int32_t tabWidth, Source&& source, Emit&& emit) {
  LayoutResult<T> result;
  T penX = startX;
  T penY = startY;
  T lineWidth = 0;
  T rightBearing = 0;
  for (size_t i = 0; i < text.length(); ++i) {
    const char16_t unit = text[i];
    if (i > 0 && text[i - 1] == u'\n') ++result.lines;
    if (IsDrawableChar(unit)) {
      const LayoutGlyph g = source(unit);
      if (g.shiftAtLineStart && penX == startX) {
        penX -= g.offsetX;
        lineWidth -= g.offsetX;
      }
      if (g.ink) {
        emit(uint32_t(i), unit, g, penX + g.offsetX, penY + g.offsetY);
        rightBearing = g.rightBearing;
      }
      penX += g.advance;
      lineWidth += g.advance;
      result.widest = std::max(result.widest, lineWidth - rightBearing);
      continue;
    }
    if (unit == u'\n') {
      penX = startX;
      lineWidth = 0;
      penY += lineHeight;
    } else if (unit == u'\t' && tabWidth > 0) {
      const T d = penX - startX;
      const T next = startX + d - T(int64_t(d) % tabWidth) + tabWidth;
      lineWidth += next - penX;
      penX = next;
    }
    result.widest = std::max(result.widest, lineWidth);
  }
  return result;
}

// How many leading characters fit `width`: characters are taken while the line so far is not
// wider; a line feed is taken and ends the count; when the width was passed, the last one is
// given back. `source(unit)` gives advance and offsetX of a drawable character.
template <class Source>
uint32_t CountFittingChars(const String& text, double width, int32_t tabWidth, Source&& source) {
  uint32_t count = 0;
  int32_t lineWidth = 0;
  for (size_t i = 0; i < text.length() && lineWidth <= width; ++i) {
    const char16_t unit = text[i];
    ++count;
    if (unit == u'\n') break;
    if (IsDrawableChar(unit)) {
      const LayoutGlyph g = source(unit);
      if (lineWidth == 0) lineWidth -= g.offsetX;
      lineWidth += g.advance;
    } else if (unit == u'\t' && tabWidth > 0) {
      lineWidth = lineWidth - lineWidth % tabWidth + tabWidth;
    }
  }
  if (lineWidth > width && count > 0) --count;
  return count;
}

}  // namespace qil
