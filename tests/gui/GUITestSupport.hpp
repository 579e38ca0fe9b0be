// Fakes for the GUI tests: an input whose pointer, buttons, keys, typed text, clipboard,
// client size and clock the test sets frame by frame, and a painter that records every
// drawing call and measures text with fixed metrics (every unit `charWidth` wide, lines
// `lineHeight` high). GUIComponentEngine is an engine with the real GUI component on those
// fakes, a capturing logger, a font component of the test's and any components more; GUIEngine
// is one with the font component of fixed metrics.
#pragma once

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "gui/CGUI.hpp"
#include "gui/FixedMetricsFont.hpp"
#include "gui/GUIBackend.hpp"
#include "support/CapturingLogger.hpp"

namespace qil::test {

class FakeGUIInput : public IGUIInput {
 public:
  // The next frame: this frame's keys become last frame's, the typed text is consumed.
  void nextFrame() {
    previous = current;
    typed.clear();
  }
  void moveTo(double x, double y) { mouse = Vec2{x, y}; }
  void setLeft(bool down) { current[kGUIKeyLeftButton] = down; }
  void setKey(uint8_t code, bool down) { current[code] = down; }

  Vec2 mousePosF() const override { return mouse; }
  Point mousePos() const override {
    return Point{static_cast<int32_t>(mouse.x), static_cast<int32_t>(mouse.y)};
  }
  bool keyPressed(uint8_t code) const override { return current[code]; }
  bool keyJustPressed(uint8_t code) const override { return current[code] && !previous[code]; }
  bool keyJustReleased(uint8_t code) const override { return !current[code] && previous[code]; }
  String typedText() const override { return typed; }
  String clipboardText() const override { return clipboard; }
  Point clientSize() const override { return client; }
  uint32_t milliseconds() const override { return ms; }

  Vec2 mouse{-100, -100};
  std::array<bool, 256> current{};
  std::array<bool, 256> previous{};
  String typed;
  String clipboard;
  Point client{800, 600};
  uint32_t ms = 0;
};

struct DrawCall {
  std::string kind;  // "rect", "rectColors", "rectFrame", "shadow", "roundRect", ...
  RectF r;
  Color color;
  ColorF colorF;        // shadows
  double a = 0, b = 0;  // radius / thickness / blur, spread, inner
  double c = 0;         // outer thickness of round frames
  Vec2 p[4];            // line ends, quad corners, shadow offset, text position
  Color colors[4];      // rectColors
  String text;
  bool repeat = false;
};

inline DrawCall Call(const std::string& kind, const RectF& r = {}, const Color& color = {}) {
  DrawCall call;
  call.kind = kind;
  call.r = r;
  call.color = color;
  return call;
}

class RecordingPainter : public IGUIPainter {
 public:
  void rect(const RectF& r, const Color& color) override { add(Call("rect", r, color)); }
  void rectColors(const RectF& r, const Color (&colors)[4]) override {
    DrawCall call = Call("rectColors", r);
    for (int i = 0; i < 4; ++i) call.colors[i] = colors[i];
    add(call);
  }
  void rectFrame(const RectF& r, double inner, double outer, const Color& color) override {
    DrawCall call = Call("rectFrame", r, color);
    call.a = inner;
    call.b = outer;
    add(call);
  }
  void shadow(const RectF& r, const Vec2& offset, double blur, double spread,
              const ColorF& color) override {
    DrawCall call = Call("shadow", r);
    call.colorF = color;
    call.p[0] = offset;
    call.a = blur;
    call.b = spread;
    add(call);
  }
  void roundRect(const RectF& r, double radius, const Color& color) override {
    DrawCall call = Call("roundRect", r, color);
    call.a = radius;
    add(call);
  }
  void roundRectFrame(const RectF& r, double radius, double inner, double outer,
                      const Color& color) override {
    DrawCall call = Call("roundRectFrame", r, color);
    call.a = radius;
    call.b = inner;
    call.c = outer;
    add(call);
  }
  void roundRectTopRounded(const RectF& r, double radius, const Color& color) override {
    DrawCall call = Call("roundRectTopRounded", r, color);
    call.a = radius;
    add(call);
  }
  void line(const Vec2& begin, const Vec2& end, double thickness, const Color& color) override {
    DrawCall call = Call("line", {}, color);
    call.p[0] = begin;
    call.p[1] = end;
    call.a = thickness;
    add(call);
  }
  void quad(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3,
            const Color& color) override {
    DrawCall call = Call("quad", {}, color);
    call.p[0] = p0;
    call.p[1] = p1;
    call.p[2] = p2;
    call.p[3] = p3;
    add(call);
  }
  void texture(const Texture&, const RectF& source, const Vec2& size, bool repeat,
               const Vec2& pos) override {
    DrawCall call = Call("texture", source);
    call.p[0] = size;
    call.p[1] = pos;
    call.repeat = repeat;
    add(call);
  }
  int32_t fontHeight(const Font&) override { return lineHeight; }
  Rect textRegion(const Font&, const String& text, const Point& offset) override {
    return FixedTextRegion(text, offset, lineHeight, charWidth);
  }
  size_t fitChars(const Font&, const String& text, double width) override {
    return FixedFit(text, width, charWidth);
  }
  void text(const Font&, const String& text, const Vec2& pos, const Color& color) override {
    DrawCall call = Call("text", {}, color);
    call.p[0] = pos;
    call.text = text;
    add(call);
  }

  void add(const DrawCall& call) { calls.push_back(call); }
  std::vector<DrawCall> of(const std::string& kind) const {
    std::vector<DrawCall> found;
    for (const DrawCall& call : calls) {
      if (call.kind == kind) found.push_back(call);
    }
    return found;
  }
  std::vector<std::string> kinds() const {
    std::vector<std::string> list;
    for (const DrawCall& call : calls) list.push_back(call.kind);
    return list;
  }

  int32_t lineHeight = 22;
  int32_t charWidth = 10;
  std::vector<DrawCall> calls;
};

// Installs a fresh fake input and recording painter for a test's life.
class GUIBackendFixture {
 public:
  FakeGUIInput input;
  RecordingPainter painter;

 private:
  ScopedGUIBackend scope_{&input, &painter};
};

// The real GUI component on the fake input and recording painter, with the capturing logger, a
// font component of class Fonts and the components of the table the engine is made with.
template <class Fonts>
class GUIComponentEngine : public GUIBackendFixture {
 public:
  CGUI& gui() { return component<CGUI, IQuillonGUI>(); }
  Fonts& fonts() { return component<Fonts, IQuillonFont>(); }
  CapturingLogger& logger() { return engine_.logger(); }
  // Steps the component's two passes, then moves the input to the next frame.
  void frame() {
    gui().updateAll();
    gui().drawAll();
    input.nextFrame();
  }

  bool initOk = false;

 protected:
  explicit GUIComponentEngine(ComponentTable table = {}) : engine_(withGUI(std::move(table))) {}
  template <class Component, class Interface>
  Component& component() {
    return engine_.component<Component, Interface>();
  }

 private:
  static ComponentTable withGUI(ComponentTable table) {
    table[SlotIndex(ComponentSlot::Font)] = [] { return MakeComponent<Fonts>(); };
    table[SlotIndex(ComponentSlot::GUI)] = [] { return MakeComponent<CGUI>(); };
    return table;
  }

  LoggerEngine engine_;
};

// An engine with the capturing logger, the fixed-metrics font component and the real GUI
// component (initialised), plus the fake input and recording painter.
class GUIEngine : public GUIComponentEngine<FixedMetricsFont> {
 public:
  GUIEngine() { initOk = gui().init(); }
};

}  // namespace qil::test
