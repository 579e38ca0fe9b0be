// The frame of a display line, alike in both views: the thick opening and closing bars, the
// staff or string lines between them and a bar line before each measure. Drawn on the views'
// canvas; main thread only.
#pragma once

#include <cstdint>

#include "model/LkScore.hpp"
#include "text/ValueTypes.hpp"
#include "view/LkCanvas.hpp"

namespace qil {

// How a view rules its lines: `lines` staff or string lines `spacing` apart, the top one at the
// line's start, and each bar line `barOffset` left of its measure's start.
struct LkLineRuling {
  int32_t lines = 0;
  int32_t spacing = 0;
  int32_t barOffset = 0;
};

// Draws in `color` the frame of the display line that starts at `start` (the first column's
// note centre on the top line): the opening bar `labelWidth` left of the start, the closing
// bar a line of the score's measures right of it, the ruled lines between them and the bar
// lines. It draws nothing but lines, so the renderer draws the whole frame in one go, and
// nothing left of the opening bar's thickness, where the TAB puts its open-string names.
inline void LkDrawLineFrame(LkCanvas& canvas, const LkScore& score, const Point& start,
                            int32_t labelWidth, const LkLineRuling& ruling, const Color& color) {
  const int32_t measureWidth = score.measureWidth();
  const double top = start.y;
  const double bottom = start.y + (ruling.lines - 1) * ruling.spacing;
  const double left = start.x - labelWidth;
  const double right = start.x + measureWidth * score.measuresPerLine;
  canvas.drawLine(Vec2{left, top}, Vec2{left, bottom}, 5, color);
  canvas.drawLine(Vec2{right, top}, Vec2{right, bottom}, 5, color);
  for (int32_t k = 0; k < ruling.lines; ++k) {
    const int32_t y = start.y + k * ruling.spacing;
    canvas.drawLine(Vec2{left, static_cast<double>(y)}, Vec2{right, static_cast<double>(y)}, 2,
                    color);
  }
  for (int32_t m = 0; m < score.measuresPerLine; ++m) {
    const double x = start.x + measureWidth * m - ruling.barOffset;
    canvas.drawLine(Vec2{x, top}, Vec2{x, bottom}, 2, color);
  }
}

}  // namespace qil
