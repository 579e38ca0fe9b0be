// Value types, colours and Clamp.
#include "text/ValueTypes.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qil {
namespace {

// Rect::contains is Point::intersects with the operands swapped.
TEST(Rect, ContainsAndPointIntersectsAreHalfOpen) {
  // Covers x from 10 to 14 and y from 20 to 22; the edges at 15 and 23 lie outside.
  const Rect r{10, 20, 5, 3};
  struct Case {
    Point p;
    bool inside;
  };
  const Case cases[] = {
      {{10, 20}, true}, {{14, 22}, true},  {{15, 20}, false}, {{10, 23}, false},
      {{9, 20}, false}, {{10, 19}, false}, {{12, 21}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(r.contains(c.p), c.inside) << c.p.x << "," << c.p.y;
    EXPECT_EQ(c.p.intersects(r), c.inside) << c.p.x << "," << c.p.y;
  }
  // An empty rectangle does not contain even its own corner.
  EXPECT_FALSE((Rect{0, 0, 0, 0}.contains({0, 0})));
  EXPECT_FALSE((Point{0, 0}.intersects(Rect{0, 0, 0, 0})));
  const int32_t big = std::numeric_limits<int32_t>::max();
  EXPECT_TRUE((Rect{big - 1, 0, 10, 1}.contains({big, 0})));  // no overflow in x + w
  EXPECT_TRUE((Point{big, big}.intersects(Rect{big - 1, big - 1, 10, 10})));
  static_assert(Point{1, 1}.intersects(Rect{0, 0, 2, 2}));  // usable in constant expressions
}

TEST(RectF, ContainsIsHalfOpen) {
  const RectF r{0.5, 0.5, 1.0, 2.0};
  EXPECT_TRUE(r.contains({0.5, 0.5}));
  EXPECT_TRUE(r.contains({1.49, 2.49}));
  // The right edge is 0.5 + 1.0 = 1.5 and is itself excluded, as is the bottom edge at 2.5 in the
  // next check.
  EXPECT_FALSE(r.contains({1.5, 1.0}));
  EXPECT_FALSE(r.contains({1.0, 2.5}));
}

TEST(Color, GrayConstructorsKeepLowEightBits) {
  // 300 is 0x12C, whose low byte 0x2C is 44. With one argument the alpha is 255, while the default
  // constructor gives alpha 0.
  EXPECT_EQ(Color(300), Color(44, 44, 44, 255));
  EXPECT_EQ(Color(300, 0x1FF), Color(44, 44, 44, 255));
  EXPECT_EQ(Color(7, 0), Color(7, 7, 7, 0));
  EXPECT_EQ(Color(), Color(0, 0, 0, 0));
  const Color c(1, 2, 3, 4);
  // Pins the memory layout: red is in the first byte and alpha in the last.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&c);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[3], 4);
}

TEST(ColorF, ConvertsToAndFromColor) {
  // The two-argument form takes a gray level and an alpha.
  EXPECT_EQ(ColorF(0.5, 0.25).r, 0.5);
  EXPECT_EQ(ColorF(0.5, 0.25).b, 0.5);
  EXPECT_EQ(ColorF(Color(255, 0, 51, 255)), ColorF(1.0, 0.0, 0.2, 1.0));
  // Channels are clamped to 0..1, scaled by 255 and rounded: 0.5 gives 127.5 and so 128, and 0.999
  // gives 254.7 and so 255. Below, 0.001 gives 0.26 and so 0, while 0.002 gives 0.51 and so 1.
  EXPECT_EQ(ColorF(0.5, 1.2, -1.0, 0.999).toColor(), Color(128, 255, 0, 255));
  EXPECT_EQ(ColorF(0.001, 0.002, 0.003, 0.0).toColor(), Color(0, 1, 1, 0));
}

TEST(Key, IsFourBytes) {
  const Key leftMouse{0, 0, 1, 0};
  EXPECT_EQ(sizeof(Key), 4u);
  // Leaving out the fourth value equals giving it as zero.
  EXPECT_EQ(leftMouse, (Key{0, 0, 1}));
  EXPECT_NE(leftMouse, (Key{0, 255, 1}));
}

TEST(Clamp, PicksMinMaxOrValue) {
  struct Case {
    int32_t value, min, max, expected;
  };
  // Both bounds are inclusive, and the lower one need not be 0: with 1 to 12, a 0 becomes 1.
  const Case cases[] = {{5, 0, 3, 3}, {-1, 0, 3, 0},      {2, 0, 3, 2}, {0, 0, 3, 0},
                        {3, 0, 3, 3}, {200, 0, 127, 127}, {0, 1, 12, 1}};
  for (const Case& c : cases) EXPECT_EQ(Clamp(c.value, c.min, c.max), c.expected);
}

}  // namespace
}  // namespace qil
