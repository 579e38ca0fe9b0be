// What the score views draw on and test the mouse against: the window's client width, the
// pointer's rectangle test and the handful of shapes and texts the staff and TAB views use.
// The engine's canvas draws through the 2D renderer and the view font; tests substitute a
// recording canvas so the layout is checked without a window. Main thread only.
#pragma once

#include <cstdint>

#include "text/String.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

class LkCanvas {
 public:
  virtual ~LkCanvas() = default;

  // The window's client width in pixels.
  virtual int32_t clientWidth() const = 0;
  // The window's client height in pixels. Nothing drawn wholly above 0 or at or below this
  // height shows, so the views send no drawing for display lines outside 0..height.
  virtual int32_t clientHeight() const = 0;
  // Called by each view as it starts a frame's layout, before its first mouseOver. The
  // pointer stands still within a frame, so a canvas may read it here once for all the
  // frame's tests.
  virtual void beginLayout() {}
  // This frame's pointer lies in `rect` (left and top inclusive, right and bottom exclusive).
  virtual bool mouseOver(const Rect& rect) const = 0;
  // False when no rectangle of the rows top .. top + height, however far across, holds this
  // frame's pointer (mouseOver of any such rectangle is false), so a view can skip the tests of
  // the display lines the pointer is not on, and find its line among many by halving. True
  // when it may: a canvas that cannot tell says so, and its views test every line.
  virtual bool mouseOverRows(int32_t top, int32_t height) const {
    (void)top;
    (void)height;
    return true;
  }

  // Around one view's shapes and texts of a frame, `pass` telling the views apart: a canvas
  // may hold them until endPaint and keep what they drew, to draw it again while a later
  // frame's pass sends the very same calls.
  static constexpr int32_t kStaffPass = 0;
  static constexpr int32_t kTabPass = 1;
  virtual void beginPaint(int32_t pass) { (void)pass; }
  virtual void endPaint() {}

  virtual void fillRect(const Rect& rect, const Color& color) = 0;
  virtual void drawLine(const Vec2& begin, const Vec2& end, double thickness,
                        const Color& color) = 0;
  // Semi-axes `a` along x and `b` along y.
  virtual void fillEllipse(const Vec2& centre, double a, double b, const Color& color) = 0;
  virtual void fillCircle(const Vec2& centre, double radius, const Color& color) = 0;
  // `pos` is the text's top-left corner; the view font at line-height scale 1.
  virtual void drawText(const String& text, const Point& pos, const Color& color) = 0;
  // Width and height of the text's region in the view font.
  virtual Point textSize(const String& text) const = 0;
};

}  // namespace qil
