// The shared layout rules with a stub glyph source: line counts, the line-start shift, tab
// stops, the widest line without the last right bearing, and counting what fits a width.
#include <gtest/gtest.h>

#include <vector>

#include "font/TextLayout.hpp"

namespace qil {
namespace {

// Every drawable character: advance 4, no bearing, ink 4 wide; 'b' has a left bearing of 2
// and 'w' is wide (advance 10, bearing 1, ink 6: right bearing 3). ' ' has no ink.
LayoutGlyph Stub(char16_t unit) {
  LayoutGlyph g;
  g.advance = 4;
  g.width = 4;
  g.ink = true;
  if (unit == u'b') {
    g.offsetX = 2;
    g.width = 2;
  }
  if (unit == u'w') {
    g.advance = 10;
    g.offsetX = 1;
    g.width = 6;
  }
  if (unit == u' ') {
    g.ink = false;
    g.width = 0;
  }
  g.rightBearing = g.advance - g.offsetX - g.width;
  return g;
}

struct Placed {
  uint32_t index;
  int32_t x, y;
  friend bool operator==(const Placed&, const Placed&) = default;
};

struct Laid {
  LayoutResult<int32_t> result;
  std::vector<Placed> glyphs;
};

Laid Lay(const String& text, int32_t x = 0, int32_t y = 0, int32_t tab = 32) {
  Laid laid;
  laid.result = LayOutText<int32_t>(
      text, x, y, 20, tab, Stub,
      [&](uint32_t index, char16_t, const LayoutGlyph&, int32_t gx, int32_t gy) {
        laid.glyphs.push_back({index, gx, gy});
      });
  return laid;
}

TEST(TextLayout, LinesAndWidths) {
  struct Case {
    String text;
    int32_t widest, lines;
  } cases[] = {
      {u"", 0, 1},
      {u"a", 4, 1},
      {u"a\nb", 4, 2},
      {u"a\n", 4, 1},
      {u"\n\nb", 2, 3},
      {u"\n", 0, 1},
      {u"aaa\na", 12, 2},
      {u"w", 6, 1},
      {u"ww", 16, 1},
      {u"w ", 10, 1},
      {u"\x01\x7F\x9F", 0, 1},
      {u"a\x01"
       u"a",
       8, 1},  // skipped codes take no room
  };
  for (const Case& c : cases) {
    const Laid laid = Lay(c.text);
    EXPECT_EQ(laid.result.widest, c.widest) << c.text;
    EXPECT_EQ(laid.result.lines, c.lines) << c.text;
  }
}

TEST(TextLayout, FirstGlyphOfEveryLineStartsAtTheStart) {
  const Laid laid = Lay(u"ba\nbb", 100, 50);
  ASSERT_EQ(laid.glyphs.size(), 4u);
  EXPECT_EQ(laid.glyphs[0], (Placed{0, 100, 50}));  // pen moved back by the bearing of 2
  EXPECT_EQ(laid.glyphs[1], (Placed{1, 102, 50}));  // 100 - 2 + 4
  EXPECT_EQ(laid.glyphs[2], (Placed{3, 100, 70}));  // next line, 20 lower
  EXPECT_EQ(laid.glyphs[3], (Placed{4, 104, 70}));  // 98 + 4 + 2
  EXPECT_EQ(laid.result.widest, 6);                 // ink of "ba": 2 + 4
}

TEST(TextLayout, TabsGoToTheNextStopOfEightSpaces) {
  EXPECT_EQ(Lay(u"\tx", 10).glyphs.at(0).x, 10 + 32);
  EXPECT_EQ(Lay(u"         \tx", 10).glyphs.at(0).x, 10 + 64);  // after 9 spaces: 16 spaces
  EXPECT_EQ(Lay(u"aaaaaaaa\tx").glyphs.at(8).x, 64);            // exactly on a stop: the next
  EXPECT_EQ(Lay(u"\t").result.widest, 32);
  // A font whose space has no advance gives no stops: tabs move nothing.
  EXPECT_EQ(Lay(u"a\ta", 0, 0, 0).glyphs.at(1).x, 4);
}

TEST(TextLayout, DoublePensStartWhereTheyAreAsked) {
  std::vector<double> xs;
  const auto result = LayOutText<double>(
      u"ab", 10.5, 0.25, 20, 32, Stub,
      [&](uint32_t, char16_t, const LayoutGlyph&, double x, double) { xs.push_back(x); });
  EXPECT_EQ(xs, (std::vector<double>{10.5, 16.5}));  // b has a bearing of 2
  EXPECT_EQ(result.widest, 8);
}

TEST(TextLayout, CountingWhatFitsAWidth) {
  const String ten = u"aaaaaaaaaa";
  struct Case {
    String text;
    double width;
    uint32_t count;
  } cases[] = {
      {ten, 10, 2},    {ten, 12, 3},     {ten, 40, 10},       {ten, 39, 9},
      {ten, 0, 0},     {u"\naaa", 0, 1}, {u"aa\naa", 100, 3}, {u"", 10, 0},
      {u"\tx", 31, 0}, {u"\tx", 36, 2},  {u"bb", 2, 1},  // the line's first glyph counts without
                                                         // its bearing: 4 - 2
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CountFittingChars(c.text, c.width, 32, Stub), c.count) << c.text << " in " << c.width;
  }
}

}  // namespace
}  // namespace qil
