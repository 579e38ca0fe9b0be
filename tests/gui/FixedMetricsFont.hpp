// A font component of fixed metrics for the GUI's tests and probe: every font is `height`
// pixels high and every UTF-16 unit `charWidth` wide; nothing is drawn.
#pragma once

#include <vector>

#include "font/IQuillonFont.hpp"
#include "text/String.hpp"

namespace qil::test {

// Widest line x line count x lineHeight, at `offset`.
inline Rect FixedTextRegion(const String& text, const Point& offset, int32_t lineHeight,
                            int32_t charWidth) {
  int32_t lines = 1, widest = 0, width = 0;
  for (char16_t u : text) {
    if (u == u'\n') {
      ++lines;
      width = 0;
    } else {
      width += charWidth;
      if (width > widest) widest = width;
    }
  }
  return Rect{offset.x, offset.y, widest, lines * lineHeight};
}

inline size_t FixedFit(const String& text, double width, int32_t charWidth) {
  size_t n = 0;
  while (n < text.length() && double((n + 1) * charWidth) <= width) ++n;
  return n;
}

// Fonts of fixed metrics that draw nothing: every font is `height` pixels high and every unit
// `charWidth` wide, like the recording painter's.
class FixedMetricsFont : public IQuillonFont {
 public:
  bool init() override { return true; }
  bool registerFontFromReader(IReader&) override { return false; }
  bool registerFont(const String&) override { return false; }
  uint32_t create(const String& name, int32_t size, FontStyle) override {
    created.push_back(name);
    sizes.push_back(size);
    return ++next;
  }
  void release(uint32_t id) override { released.push_back(id); }
  String getName(uint32_t) override { return {}; }
  int32_t getSize(uint32_t) override { return 0; }
  FontStyle getStyle(uint32_t) override { return FontStyle::Regular; }
  TextMetrics getMetrics(uint32_t) override {
    TextMetrics m;
    m.height = height;
    return m;
  }
  FontOutline getOutline(uint32_t) override { return {}; }
  void setOutline(uint32_t, const FontOutline&) override {}
  Rect drawToImageBlended(uint32_t, Image&, const String&, const Point&,
                          const TextDrawParams&) override {
    return {};
  }
  Rect drawToImageReplacing(uint32_t, Image&, const String&, const Point&,
                            const TextDrawParams&) override {
    return {};
  }
  Rect getRegion(uint32_t, const String& text, double) override {
    return FixedTextRegion(text, Point{}, height, charWidth);
  }
  RectF draw(uint32_t, const String&, const Vec2&, const TextDrawParams&) override { return {}; }
  void drawWithCallback(uint32_t, const String&, const Vec2&,
                        std::function<void(GlyphCallbackInfo&)>, const TextDrawParams&) override {}
  void getGlyphRegion(TextureRegion&, uint32_t, char16_t) override {}
  uint32_t countFittingChars(uint32_t, const String& text, double width) override {
    return static_cast<uint32_t>(FixedFit(text, width, charWidth));
  }
  uint64_t glyphGeneration() const override { return 0; }

  int32_t height = 22;
  int32_t charWidth = 10;

  uint32_t next = 0;
  std::vector<String> created;
  std::vector<int32_t> sizes;
  std::vector<uint32_t> released;
};

}  // namespace qil::test
