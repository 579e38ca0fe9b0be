// Format, FormatByteSize, ParseOpt and Base64.
#include "text/Format.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "text/Base64.hpp"

namespace qil {
namespace {

// Checks the text formatters and parsers against fixed tables. Format joins its arguments into one
// String, IntFormatter supplies decimal digits from its own buffer, and FormatByteSize picks a
// binary unit. ParseOpt goes the other way and returns an Optional, so that a parsed zero or false
// stays distinct from no result. Base64::Encode takes a pointer and a length, so zero bytes are
// ordinary input.
TEST(Format, WritesEachKindWithNothingBetween) {
  EXPECT_EQ(Format(std::numeric_limits<int32_t>::min()), u"-2147483648");
  EXPECT_EQ(Format(std::numeric_limits<int32_t>::max()), u"2147483647");
  EXPECT_EQ(Format(std::numeric_limits<uint32_t>::max()), u"4294967295");
  EXPECT_EQ(Format(0), u"0");
  EXPECT_EQ(Format(-7), u"-7");
  EXPECT_EQ(Format(10), u"10");
  EXPECT_EQ(Format(100), u"100");
  EXPECT_EQ(Format(true), u"true");
  EXPECT_EQ(Format(false), u"false");
  EXPECT_EQ(Format(u"x=", 5, u" ", String(u"s"), 4000000000u, false), u"x=5 s4000000000false");
  EXPECT_EQ(Format(String(u"a\0b", 3)), String(u"a\0b", 3));
  EXPECT_EQ(Format(), u"");
}

TEST(IntFormatter, WritesDigitsBackwardsIntoItsBuffer) {
  const int32_t values[] = {0, 9, 10, 99, 100, 101, 1000, 65535, -1, -10, -99999};
  for (int32_t v : values) {
    const IntFormatter f(v);
    // Reading up to the terminator checks both where the text starts and that it ends in a zero;
    // the next line checks the stored length separately.
    EXPECT_EQ(String(f.c_str()), WidenASCII(std::to_string(v)));
    EXPECT_EQ(f.size(), std::to_string(v).size());
  }
}

TEST(FormatByteSize, PicksUnitAndDecimals) {
  struct Case {
    int64_t bytes;
    const char16_t* expected;
  };
  // Results keep about three significant digits without trailing zeros: 10000 / 1024 = 9.765625
  // gives 9.77, and 1536 / 1024 gives 1.5. The largest int64_t is one below 2^63, so it rounds up
  // to 8EiB. The negative count stays in bytes.
  const Case cases[] = {
      {0, u"0B"},
      {512, u"512B"},
      {1023, u"1023B"},
      {1024, u"1KiB"},
      {1536, u"1.5KiB"},
      {10000, u"9.77KiB"},
      {102400, u"100KiB"},
      {1048576, u"1MiB"},
      {8589934592, u"8GiB"},
      {1099511627776, u"1TiB"},
      {std::numeric_limits<int64_t>::max(), u"8EiB"},
      {-5, u"-5B"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatByteSize(c.bytes), c.expected) << c.bytes;
}

TEST(ParseOpt, IntegerIsEmptyOnlyWhenNothingWasRead) {
  struct Case {
    const char16_t* text;
    bool has;
    int32_t value;
  };
  // One digit is enough for a value: 09 is taken as octal, reads the 0 and stops at the 9. A sign
  // or blanks alone give none, and out-of-range numbers clamp.
  const Case cases[] = {
      {u"  42abc", true, 42},
      {u"0x1F", true, 31},
      {u"010", true, 8},
      {u"99999999999", true, 2147483647},
      {u"-99999999999", true, -2147483648},
      {u"-12", true, -12},
      {u"0", true, 0},
      {u"09", true, 0},
      {u"abc", false, 0},
      {u"", false, 0},
      {u"   ", false, 0},
      {u"-", false, 0},
      {u"+x", false, 0},
  };
  for (const Case& c : cases) {
    const Optional<int32_t> parsed = ParseOpt<int32_t>(c.text);
    ASSERT_EQ(parsed.hasValue(), c.has) << ToUTF8(String(c.text));
    if (c.has) {
      EXPECT_EQ(parsed.value(), c.value) << ToUTF8(String(c.text));
    }
  }
}

TEST(ParseOpt, BoolAcceptsOnlyTrueAndFalse) {
  struct Case {
    const char16_t* text;
    bool has;
    bool value;
  };
  // The whole text must match once outer blanks are gone, so true1 fails although the integer
  // parser accepts 42abc.
  const Case cases[] = {
      {u" TRUE ", true, true},  {u"false", true, false},  {u"\tFaLsE\r\n", true, false},
      {u"1", false, false},     {u"yes", false, false},   {u"", false, false},
      {u"true1", false, false}, {u"t rue", false, false},
  };
  for (const Case& c : cases) {
    const Optional<bool> parsed = ParseOpt<bool>(c.text);
    ASSERT_EQ(parsed.hasValue(), c.has) << ToUTF8(String(c.text));
    if (c.has) {
      EXPECT_EQ(parsed.value(), c.value);
    }
  }
}

TEST(Base64, EncodesWithStandardAlphabetAndPadding) {
  struct Case {
    std::string bytes;
    const char16_t* expected;
  };
  // FB FF splits into the six-bit groups 62, 63 and 60, written as +, / and 8, with one = to fill
  // the group of four.
  const Case cases[] = {
      {"", u""},
      {"M", u"TQ=="},
      {"Ma", u"TWE="},
      {"Man", u"TWFu"},
      {"Many", u"TWFueQ=="},
      {"Many!", u"TWFueSE="},
      {"\xFB\xFF", u"+/8="},
      {std::string("\0\0\0", 3), u"AAAA"},
      {"\xFF\xFF\xFF", u"////"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Base64::Encode(c.bytes.data(), c.bytes.size()), c.expected) << c.bytes;
  }
  EXPECT_EQ(Base64::Encode(nullptr, 0), u"");
}

TEST(Base64, LongInputHasNoLineBreaks) {
  const std::string bytes(300, 'x');
  const String encoded = Base64::Encode(bytes.data(), bytes.size());
  // 300 bytes make 100 groups of three, each written as four characters.
  EXPECT_EQ(encoded.length(), 400u);
  EXPECT_EQ(encoded.view().find(u'\n'), std::u16string_view::npos);
}

}  // namespace
}  // namespace qil
