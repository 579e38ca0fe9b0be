// A font component that makes no fonts and draws nothing, for engines built without one (tests).
#pragma once

#include "font/IQuillonFont.hpp"

namespace qil {

// Answers each call with a fixed value and keeps no state, so the calls may come in any order and
// with any id. Registering a font reports failure and create gives id 0, which the other methods
// accept like any other number. Drawing leaves the image untouched.
class NullFont : public IQuillonFont {
 public:
  bool init() override { return true; }
  bool registerFontFromReader(IReader&) override { return false; }
  bool registerFont(const String&) override { return false; }
  uint32_t create(const String&, int32_t, FontStyle) override { return 0; }
  void release(uint32_t) override {}
  String getName(uint32_t) override { return String(); }
  int32_t getSize(uint32_t) override { return 0; }
  FontStyle getStyle(uint32_t) override { return FontStyle::Regular; }
  TextMetrics getMetrics(uint32_t) override { return TextMetrics{}; }
  FontOutline getOutline(uint32_t) override { return FontOutline{}; }
  void setOutline(uint32_t, const FontOutline&) override {}
  Rect drawToImageBlended(uint32_t, Image&, const String&, const Point& pos,
                          const TextDrawParams&) override {
    // The requested position is kept with no extent: text at (10, 20) gives {10, 20, 0, 0}.
    return Rect{pos.x, pos.y, 0, 0};
  }
  Rect drawToImageReplacing(uint32_t, Image&, const String&, const Point& pos,
                            const TextDrawParams&) override {
    return Rect{pos.x, pos.y, 0, 0};
  }
  Rect getRegion(uint32_t, const String&, double) override { return Rect{}; }
  RectF draw(uint32_t, const String&, const Vec2& pos, const TextDrawParams&) override {
    return RectF{pos.x, pos.y, 0, 0};
  }
  // The callback is not invoked, so whatever a caller collects in it stays empty.
  void drawWithCallback(uint32_t, const String&, const Vec2&,
                        std::function<void(GlyphCallbackInfo&)>, const TextDrawParams&) override {}
  void getGlyphRegion(TextureRegion&, uint32_t, char16_t) override {}
  uint32_t countFittingChars(uint32_t, const String&, double) override { return 0; }
  // A constant, so a caller comparing it with an earlier value sees no change.
  uint64_t glyphGeneration() const override { return 0; }
};

}  // namespace qil
