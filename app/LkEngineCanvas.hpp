// The score views' canvas on the engine: shapes through the 2D renderer, texts in the views'
// typeface "UmePlus P Gothic" at size 10, the pointer from this frame's input (read once per
// view in beginLayout, as each view tests it against many targets a frame) and the width from
// the window. Each view's pass is kept (LkPaintMemo) and drawn again while it sends the same
// calls. Owns its font. Main thread only, after the engine has started.
#pragma once

#include <array>

#include "LkPaintMemo.hpp"
#include "font/Font.hpp"
#include "gui/GUITextSizes.hpp"
#include "view/LkCanvas.hpp"

namespace qil {

class LkEngineCanvas final : public LkCanvas {
 public:
  LkEngineCanvas();

  int32_t clientWidth() const override;
  int32_t clientHeight() const override;
  void beginLayout() override;
  bool mouseOver(const Rect& rect) const override;
  bool mouseOverRows(int32_t top, int32_t height) const override;
  void beginPaint(int32_t pass) override;
  void endPaint() override;
  void fillRect(const Rect& rect, const Color& color) override;
  void drawLine(const Vec2& begin, const Vec2& end, double thickness, const Color& color) override;
  void fillEllipse(const Vec2& centre, double a, double b, const Color& color) override;
  void fillCircle(const Vec2& centre, double radius, const Color& color) override;
  void drawText(const String& text, const Point& pos, const Color& color) override;
  Point textSize(const String& text) const override;

 private:
  // Sends a call to the renderer, or to the pass's memo while one is open.
  void send(LkPaintMemo::Call&& call);
  void paint(const LkPaintMemo::Call& call);

  Font font_;
  // The sizes of the texts measured so far: the font keeps its face, size and style, so a text
  // measures the same every time, and the TAB view measures each cell's fret label every frame.
  mutable GUITextSizes sizes_;
  // One for each view; a pass beyond them draws at once.
  std::array<LkPaintMemo, 2> passes_;
  LkPaintMemo* open_ = nullptr;
  // This frame's pointer, from the last beginLayout.
  Vec2 pointer_;
};

}  // namespace qil
