// Text drawn through the glyph atlas by the real 2D renderer on the headless GL back end and
// read back: Latin and Japanese text in the grey, 1-bit and outline styles must put their ink
// where the layout says, pixel for pixel as the CPU drawing of the same text into an image.
#include <gtest/gtest.h>

#include "font/Font.hpp"
#include "font/FontOnGL.hpp"

namespace qil {
namespace {

using test::FontOnGL;
using test::InkBox;

const Color kBackground = test::kFontOnGLBackground;

struct Sample {
  String text;
  uint32_t size;
  String face;
  FontStyle style;
  Color color;
  Point pos;
};

TEST_F(FontOnGL, LatinAndJapaneseInkLandsWhereTheLayoutSays) {
  const Sample samples[] = {
      {u"Stavelark ver1.02",
       9,
       Typeface::UmePlusPGothic,
       FontStyle::Regular,
       Color(255, 255, 255, 255),
       {20, 20}},
      {u"\u697D\u8B5C\u3092\u958B\u304F",
       10,
       Typeface::UmePlusPGothic,
       FontStyle::Regular,
       Color(255, 255, 0, 255),
       {20, 60}},  // 楽譜を開く
      {u"M+ \u3042\u3044\u3046 Menu",
       11,
       Typeface::MPlus1pMedium,
       FontStyle::Regular,
       Color(120, 255, 200, 255),
       {20, 100}},
      {u"Bitmap \u30C6\u30AD\u30B9\u30C8",
       12,
       Typeface::UmePlusPGothic,
       FontStyle::Bitmap,
       Color(255, 128, 0, 255),
       {20, 140}},
      {u"Two\nlines",
       9,
       Typeface::UmePlusPGothic,
       FontStyle::Regular,
       Color(255, 255, 255, 255),
       {300, 20}},
  };
  std::vector<Font> keep;
  for (const Sample& s : samples) {
    keep.emplace_back(s.size, s.face, s.style);
    keep.back().draw(s.text, Vec2{double(s.pos.x), double(s.pos.y)}, s.color);
  }
  renderer().flush();
  const Image frame = readBack();
  ASSERT_FALSE(frame.isEmpty());

  for (size_t i = 0; i < std::size(samples); ++i) {
    const Sample& s = samples[i];
    const Font& font = keep[i];
    const Rect region = font.region(s.text, s.pos);
    // The same text drawn on the CPU by the same layout, over the same background.
    Image expected(frame.width(), frame.height(), kBackground);
    fonts().drawToImageBlended(font.id(), expected, s.text, s.pos, TextDrawParams{1.0, s.color});
    const Rect area{region.x - 4, region.y - 4, region.w + 8, region.h + 12};
    const Rect ink = InkBox(frame, area, kBackground);
    const Rect cpu = InkBox(expected, area, kBackground);
    ASSERT_GT(ink.w, 0) << s.text;
    EXPECT_EQ(ink, cpu) << s.text;
    EXPECT_EQ(ink.x, s.pos.x) << s.text;  // the first glyph's ink starts at the position
    EXPECT_GE(ink.y, s.pos.y) << s.text;
    EXPECT_NEAR(ink.x + ink.w, region.x + region.w, 1) << s.text;
    int worst = 0;
    for (int32_t y = area.y; y < area.y + area.h; ++y) {
      for (int32_t x = area.x; x < area.x + area.w; ++x) {
        const Color a = frame(uint32_t(x), uint32_t(y));
        const Color b = expected(uint32_t(x), uint32_t(y));
        worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
      }
    }
    EXPECT_LE(worst, 3) << s.text;
  }
}

TEST_F(FontOnGL, OutlineTextIsFilledAndOutlined) {
  Font font(16, Typeface::UmePlusPGothic, FontStyle::Outline);
  FontOutline outline;
  outline.outline = Color(255, 0, 0, 255);
  outline.fill = Color(255, 255, 255, 255);
  outline.width = 1.5;
  fonts().setOutline(font.id(), outline);
  EXPECT_EQ(font.height(), 32);
  const String text = u"\u25A0 A";
  font.draw(text, Vec2{40, 40}, Color(255, 255, 255, 255));
  renderer().flush();
  const Image frame = readBack();
  ASSERT_FALSE(frame.isEmpty());
  const Rect region = font.region(text, Point{40, 40});
  const Rect ink = InkBox(frame, Rect{30, 30, region.w + 40, region.h + 20}, kBackground);
  EXPECT_EQ(ink.x, 40);
  EXPECT_LE(ink.x + ink.w, region.x + region.w + 2);
  // The square: white inside, red at its edge.
  const Color inside = frame(uint32_t(ink.x + 14), uint32_t(ink.y + 14));
  EXPECT_GT(inside.r, 240);
  EXPECT_GT(inside.g, 240);
  const Color edge = frame(uint32_t(ink.x), uint32_t(ink.y + 14));
  EXPECT_GT(edge.r, 100);
  EXPECT_LT(edge.g, edge.r / 2);
}

}  // namespace
}  // namespace qil
