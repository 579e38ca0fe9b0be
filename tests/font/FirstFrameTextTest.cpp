// The first frame that draws a text shows all of it, though none of its glyphs was in the font's
// atlas before: the ink of each glyph, the ones whose accents or sound marks reach above the
// face's ascent included, is in that frame where the CPU drawing of the same text puts it, and
// a later frame drawn from the filled atlas has the same pixels.
#include <gtest/gtest.h>

#include <vector>

#include "font/Font.hpp"
#include "font/FontOnGL.hpp"

namespace qil {
namespace {

using test::FontOnGL;

const Color kFirstFrameBackground = test::kFontOnGLBackground;

struct FirstFrameSample {
  String text;
  uint32_t size;
  String face;
  FontStyle style;
  Point pos;
};

// The text drawn on the CPU over the background, into an image of `area` of the target.
Image CpuDrawing(CFont& fonts, const Font& font, const FirstFrameSample& s, const String& text,
                 const Rect& area) {
  Image image(uint32_t(area.w), uint32_t(area.h), kFirstFrameBackground);
  fonts.drawToImageBlended(font.id(), image, text, Point{s.pos.x - area.x, s.pos.y - area.y},
                           TextDrawParams{1.0, Color(255, 255, 255)});
  return image;
}

int Difference(Color a, Color b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

TEST_F(FontOnGL, FirstFrameOfANewTextShowsEveryGlyph) {
  // サポートされていないデータです。, the editor's "Error" window: ポ rises above the ascent.
  const String message =
      u"\u30B5\u30DD\u30FC\u30C8\u3055\u308C\u3066\u3044\u306A\u3044"
      u"\u30C7\u30FC\u30BF\u3067\u3059\u3002";
  const String accents = u"\u00C9tude \u00C0 \u00C5gy";  // Étude À Ågy
  const FirstFrameSample samples[] = {
      {message, 9, Typeface::UmePlusPGothic, FontStyle::Regular, {20, 20}},
      {accents, 10, Typeface::UmePlusPGothic, FontStyle::Regular, {20, 60}},
      {accents, 24, Typeface::UmePlusPGothic, FontStyle::Regular, {20, 100}},
      {accents, 12, Typeface::UmePlusPGothic, FontStyle::Bitmap, {20, 180}},
      {message, 11, Typeface::MPlus1pMedium, FontStyle::Regular, {20, 220}},
  };
  std::vector<Font> fonts;
  auto drawFrame = [&] {
    targets().clear2D();
    for (size_t i = 0; i < std::size(samples); ++i) {
      const FirstFrameSample& s = samples[i];
      fonts[i].draw(s.text, Vec2{double(s.pos.x), double(s.pos.y)}, Color(255, 255, 255));
    }
    renderer().flush();
    return readBack();
  };
  for (const FirstFrameSample& s : samples) fonts.emplace_back(s.size, s.face, s.style);
  const Image first = drawFrame();
  ASSERT_FALSE(first.isEmpty());

  for (size_t i = 0; i < std::size(samples); ++i) {
    const FirstFrameSample& s = samples[i];
    const Rect region = fonts[i].region(s.text, s.pos);
    const Rect area{region.x - 8, region.y - 8, region.w + 16, region.h + 16};
    const Image whole = CpuDrawing(this->fonts(), fonts[i], s, s.text, area);
    // Glyph k's ink: where the drawing of the first k + 1 characters differs from that of the
    // first k.
    Image before = CpuDrawing(this->fonts(), fonts[i], s, String(), area);
    for (size_t k = 0; k < s.text.length(); ++k) {
      const Image after = CpuDrawing(this->fonts(), fonts[i], s, s.text.substr(0, k + 1), area);
      int inked = 0, wrong = 0;
      for (uint32_t y = 0; y < whole.height(); ++y) {
        for (uint32_t x = 0; x < whole.width(); ++x) {
          if (Difference(after(x, y), before(x, y)) == 0) continue;
          ++inked;
          const Color shown = first(uint32_t(area.x) + x, uint32_t(area.y) + y);
          if (Difference(shown, whole(x, y)) > 3) ++wrong;
        }
      }
      if (s.text[k] != u' ') {
        EXPECT_GT(inked, 0) << "sample " << i << " glyph " << k;
      }
      EXPECT_EQ(wrong, 0) << "sample " << i << " glyph " << k << " (U+" << std::hex
                          << int(s.text[k]) << std::dec << "): " << wrong << " of " << inked
                          << " pixels of its ink differ in the first frame";
      before = after;
    }
  }

  // A later frame of the same texts, from the glyphs cached by the first, is the same picture.
  const Image second = drawFrame();
  ASSERT_EQ(second.width(), first.width());
  int differing = 0;
  for (uint32_t y = 0; y < first.height(); ++y) {
    for (uint32_t x = 0; x < first.width(); ++x) differing += first(x, y) != second(x, y);
  }
  EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace qil
