// ToString(double, decimals): exact decimal expansion rounded half away from zero.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "text/String.hpp"

namespace qil {
namespace {

// Compares ToString with the text expected from the exact binary value of each double, not from
// its decimal literal. A table covers rounding, carries, signs and trimmed zeros; the other tests
// take non-finite values and both ends of the double range.
TEST(ToString, RoundsHalfAwayFromZeroAndTrimsZeros) {
  struct Case {
    double value;
    int32_t decimals;
    const char16_t* expected;
  };
  // A result that rounds to zero loses its minus sign, a carry may add a digit (999.5 becomes
  // 1000), and negative decimals act like 0.
  const Case cases[] = {
      {1.5, 2, u"1.5"},
      {2.0, 3, u"2"},
      {0.125, 2, u"0.13"},  // an exact tie: glibc's printf would give 0.12
      {2.5, 0, u"3"},
      {-2.5, 0, u"-3"},
      {0.5, 0, u"1"},
      {2.675, 2, u"2.67"},  // the nearest double lies below 2.675
      {1.005, 2, u"1"},     // likewise below 1.005
      {-0.004, 2, u"0"},
      {-0.6, 0, u"-1"},
      {1234.5678, 0, u"1235"},
      {100, 2, u"100"},
      {100, 0, u"100"},
      {0.0, 2, u"0"},
      {-0.0, 2, u"0"},
      {9.9999, 2, u"10"},
      {999.5, 0, u"1000"},
      {-99.96, 1, u"-100"},
      {0.00001, 5, u"0.00001"},
      {0.000004, 5, u"0"},
      {0.000005, 5, u"0.00001"},
      {123.456, -1, u"123"},
      {0.1, 20, u"0.10000000000000000555"},
      {1.0 / 3, 3, u"0.333"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToString(c.value, c.decimals), c.expected) << c.value << " with " << c.decimals;
  }
}

TEST(ToString, NonFiniteValues) {
  EXPECT_EQ(ToString(std::numeric_limits<double>::quiet_NaN(), 2), u"nan");
  // NaN drops its sign, whereas infinity keeps it.
  EXPECT_EQ(ToString(-std::numeric_limits<double>::quiet_NaN(), 2), u"nan");
  EXPECT_EQ(ToString(std::numeric_limits<double>::infinity(), 2), u"inf");
  EXPECT_EQ(ToString(-std::numeric_limits<double>::infinity(), 2), u"-inf");
}

TEST(ToString, ExtremeValuesStayExact) {
  // 2^-1074 has exactly 1074 digits after the point, ending in 5.
  const String tiny = ToString(std::numeric_limits<double>::denorm_min(), 2000);
  // The 2 is for the leading "0."; the other 926 requested places are not padded.
  ASSERT_EQ(tiny.length(), 2u + 1074u);
  EXPECT_TRUE(tiny.startsWith(u"0.000"));
  EXPECT_EQ(tiny[tiny.length() - 1], u'5');

  const String huge = ToString(1e300, 0);
  EXPECT_EQ(huge.length(), 301u);
  EXPECT_EQ(huge[0], u'1');
  // The largest double has 309 integer digits, and the minus sign makes 310.
  EXPECT_EQ(ToString(-std::numeric_limits<double>::max(), 3).length(), 310u);
  EXPECT_EQ(ToString(1.25, 1000000000), u"1.25");
}

}  // namespace
}  // namespace qil
