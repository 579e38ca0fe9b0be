// The UTF-16 surrogate helpers every layer uses: the ranges at and around their edges, and
// the pairs of the first, a middle and the last code point above U+FFFF, both ways.
#include <gtest/gtest.h>

#include "os/codepage/Surrogates.hpp"

namespace qil {
namespace {

TEST(Surrogates, RangesEndExactlyAtTheirEdges) {
  struct Row {
    uint32_t value;
    bool high, low;
  };
  const Row rows[] = {
      {0x0000, false, false}, {0xD7FF, false, false}, {0xD800, true, false},
      {0xDBFF, true, false},  {0xDC00, false, true},  {0xDFFF, false, true},
      {0xE000, false, false}, {0xFFFF, false, false}, {0x1D800, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << std::hex << r.value);
    EXPECT_EQ(os::IsHighSurrogate(r.value), r.high);
    EXPECT_EQ(os::IsLowSurrogate(r.value), r.low);
    EXPECT_EQ(os::IsSurrogate(r.value), r.high || r.low);
  }
}

TEST(Surrogates, PairsSplitAndCombineBothWays) {
  struct Row {
    uint32_t codePoint;
    char16_t high, low;
  };
  const Row rows[] = {
      {0x10000, 0xD800, 0xDC00},   // the first paired code point
      {0x1F3B8, 0xD83C, 0xDFB8},   // a guitar
      {0x2A6A5, 0xD869, 0xDEA5},   // a supplementary ideograph
      {0x10FFFF, 0xDBFF, 0xDFFF},  // the last code point
  };
  EXPECT_EQ(os::kFirstPairedCodePoint, 0x10000u);
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << std::hex << r.codePoint);
    EXPECT_EQ(os::HighSurrogateOf(r.codePoint), r.high);
    EXPECT_EQ(os::LowSurrogateOf(r.codePoint), r.low);
    EXPECT_TRUE(os::IsHighSurrogate(r.high));
    EXPECT_TRUE(os::IsLowSurrogate(r.low));
    EXPECT_EQ(os::CombineSurrogates(r.high, r.low), r.codePoint);
  }
}

}  // namespace
}  // namespace qil
