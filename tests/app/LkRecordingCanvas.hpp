// A canvas that records every shape and text the views draw, with a settable client size
// and pointer, so the views' layout is checked numerically without a window.
#pragma once

#include <string>
#include <vector>

#include "text/String.hpp"
#include "view/LkCanvas.hpp"

namespace qil {

struct LkDrawCall {
  enum Kind { kRect, kLine, kEllipse, kCircle, kText } kind = kRect;
  Rect rect;  // kRect
  Vec2 a, b;  // kLine ends; kEllipse/kCircle centre in a, radii in b
  double thickness = 0;
  Color color;
  std::u16string text;  // kText
  Point pos;            // kText
};

// Whether two calls draw the same thing in the same place.
inline bool LkSameCall(const LkDrawCall& a, const LkDrawCall& b) {
  return a.kind == b.kind && a.rect == b.rect && a.a == b.a && a.b == b.b &&
         a.thickness == b.thickness && a.color == b.color && a.text == b.text && a.pos == b.pos;
}

class LkRecordingCanvas : public LkCanvas {
 public:
  int32_t clientWidth() const override { return width; }
  int32_t clientHeight() const override { return height; }
  // As on the engine's canvas, the views' tests see the pointer where it stood at their last
  // beginLayout: a view that tested it without one would see an old position.
  void beginLayout() override { layoutMouse_ = mouse; }
  bool mouseOver(const Rect& rect) const override {
    ++rectTests;
    return rect.contains(layoutMouse_);
  }
  bool mouseOverRows(int32_t top, int32_t height) const override {
    return int64_t{top} <= layoutMouse_.y && layoutMouse_.y < int64_t{top} + height;
  }
  void fillRect(const Rect& rect, const Color& color) override {
    LkDrawCall call;
    call.kind = LkDrawCall::kRect;
    call.rect = rect;
    call.color = color;
    calls.push_back(call);
  }
  void drawLine(const Vec2& begin, const Vec2& end, double thickness, const Color& color) override {
    LkDrawCall call;
    call.kind = LkDrawCall::kLine;
    call.a = begin;
    call.b = end;
    call.thickness = thickness;
    call.color = color;
    calls.push_back(call);
  }
  void fillEllipse(const Vec2& centre, double a, double b, const Color& color) override {
    LkDrawCall call;
    call.kind = LkDrawCall::kEllipse;
    call.a = centre;
    call.b = Vec2{a, b};
    call.color = color;
    calls.push_back(call);
  }
  void fillCircle(const Vec2& centre, double radius, const Color& color) override {
    LkDrawCall call;
    call.kind = LkDrawCall::kCircle;
    call.a = centre;
    call.b = Vec2{radius, radius};
    call.color = color;
    calls.push_back(call);
  }
  void drawText(const String& text, const Point& pos, const Color& color) override {
    LkDrawCall call;
    call.kind = LkDrawCall::kText;
    call.text = std::u16string(text.begin(), text.end());
    call.pos = pos;
    call.color = color;
    calls.push_back(call);
  }
  // 7 pixels per unit, 12 high.
  Point textSize(const String& text) const override {
    return Point{static_cast<int32_t>(text.size()) * 7, 12};
  }

  std::vector<LkDrawCall> of(LkDrawCall::Kind kind) const {
    std::vector<LkDrawCall> found;
    for (const LkDrawCall& call : calls) {
      if (call.kind == kind) found.push_back(call);
    }
    return found;
  }
  std::vector<LkDrawCall> texts(const std::u16string& text) const {
    std::vector<LkDrawCall> found;
    for (const LkDrawCall& call : calls) {
      if (call.kind == LkDrawCall::kText && call.text == text) found.push_back(call);
    }
    return found;
  }

  int32_t width = 768;
  // Tall enough by default that every line of a test's score is drawn.
  int32_t height = 1 << 30;
  Point mouse{-1000, -1000};
  // The mouseOver calls made so far.
  mutable int64_t rectTests = 0;
  std::vector<LkDrawCall> calls;

 private:
  Point layoutMouse_{-1000, -1000};
};

}  // namespace qil
