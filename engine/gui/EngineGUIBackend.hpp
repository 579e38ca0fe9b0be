// The GUI backend on the engine itself: input, window size, clipboard and clock from the
// platform components, shapes from the 2D shape functions, text from Font. Without an
// engine or one of its components the input reads as idle and nothing is drawn.
// Main thread only.
#pragma once

#include "gui/GUIBackend.hpp"

namespace qil {

class EngineGUIInput : public IGUIInput {
 public:
  Vec2 mousePosF() const override;
  Point mousePos() const override;
  bool keyPressed(uint8_t code) const override;
  bool keyJustPressed(uint8_t code) const override;
  bool keyJustReleased(uint8_t code) const override;
  String typedText() const override;
  String clipboardText() const override;
  Point clientSize() const override;
  uint32_t milliseconds() const override;
};

class EngineGUIPainter : public IGUIPainter {
 public:
  void rect(const RectF& r, const Color& color) override;
  void rectColors(const RectF& r, const Color (&colors)[4]) override;
  void rectFrame(const RectF& r, double inner, double outer, const Color& color) override;
  void shadow(const RectF& r, const Vec2& offset, double blur, double spread,
              const ColorF& color) override;
  void roundRect(const RectF& r, double radius, const Color& color) override;
  void roundRectFrame(const RectF& r, double radius, double inner, double outer,
                      const Color& color) override;
  void roundRectTopRounded(const RectF& r, double radius, const Color& color) override;
  void line(const Vec2& begin, const Vec2& end, double thickness, const Color& color) override;
  void quad(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3,
            const Color& color) override;
  void texture(const Texture& texture, const RectF& source, const Vec2& size, bool repeat,
               const Vec2& pos) override;
  int32_t fontHeight(const Font& font) override;
  Rect textRegion(const Font& font, const String& text, const Point& offset) override;
  size_t fitChars(const Font& font, const String& text, double width) override;
  // The measured sizes' epoch, as long as they measure with the engine's font component.
  uint64_t measureEpoch() override;
  void text(const Font& font, const String& text, const Vec2& pos, const Color& color) override;
  // Through the 2D renderer's draw lists. A recording stands while no font cached a glyph or
  // made its atlas anew since (its texts would now be drawn from other atlas places, or with
  // a glyph that was missing).
  void beginRecording(GUIRecording& recording) override;
  bool endRecording() override;
  bool replay(const GUIRecording& recording) override;

 private:
  GUIRecording* recording_ = nullptr;
};

}  // namespace qil
