// String: construction, comparison, hashing and the engine operations.
#include "text/String.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <unordered_map>

#include "TextUnits.hpp"

namespace qil {
namespace {

using test::Units;

// Checks String as a counted run of UTF-16 units that may contain zeros yet stays zero-terminated.
// The tests go from construction and moves through comparison and hashing, on which the standard
// map containers rely, to searching, parsing and editing. Lengths, positions and iteration count
// units, not characters, so a surrogate pair counts as two. Each test builds its own strings.
TEST(String, KeepsZeroUnitsInsideAndStaysTerminated) {
  String s(u"a\0b", 3);
  EXPECT_EQ(s.length(), 3u);
  EXPECT_EQ(s[1], u'\0');
  EXPECT_EQ(s.c_str()[3], u'\0');
  EXPECT_FALSE(s == u"a");  // the zero-terminated text stops at the first zero
  s.append(u"\0", 1);
  EXPECT_EQ(s.length(), 4u);
  EXPECT_EQ(s.c_str()[4], u'\0');
}

// The standard string promises only a valid, unspecified state after a move; here the source must
// be empty, whether it was a String or a std::u16string.
TEST(String, MoveEmptiesTheSource) {
  String a(u"some text that is longer than the small buffer");
  String b(std::move(a));
  EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): moved-from state is part of it
  String c;
  c = std::move(b);
  EXPECT_TRUE(b.empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(c, u"some text that is longer than the small buffer");
  std::u16string raw = u"raw units";
  String d(std::move(raw));
  EXPECT_TRUE(raw.empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(d, u"raw units");
}

TEST(String, WideTextIsEncodedWithSurrogatePairs) {
  EXPECT_EQ(String(L"a\U0001F600b"), Units({u'a', 0xD83D, 0xDE00, u'b'}));
  // One value lies past U+10FFFF and the other is a lone surrogate, so each becomes U+FFFD. The
  // first needs a wchar_t wider than 16 bits. The final 0 ends the text.
  const wchar_t invalid[] = {static_cast<wchar_t>(0x110000), static_cast<wchar_t>(0xD800), 0};
  EXPECT_EQ(String(invalid), Units({0xFFFD, 0xFFFD}));
}

TEST(String, ConcatenationsJoinInOrder) {
  const String a(u"ab");
  const String b(u"cd");
  EXPECT_EQ(a + b, u"abcd");
  EXPECT_EQ(a + u"xy", u"abxy");
  EXPECT_EQ(u"xy" + a, u"xyab");
  EXPECT_EQ(a + u'!', u"ab!");
  EXPECT_EQ(u'!' + a, u"!ab");
  EXPECT_EQ(String(u"p") + a + u"/" + b + u'.', u"pab/cd.");
  String c(u"x");
  c.append(u"yzw", 2);
  EXPECT_EQ(c, u"xyz");
}

TEST(String, EqualOnlyWithTheSameUnitsToTheLast) {
  const std::u16string longText(40, u'x');
  struct Case {
    std::u16string a, b;
    bool equal;
  } const cases[] = {
      {u"", u"", true},
      {u"a", u"", false},
      {u"abc", u"ab", false},
      {longText, longText, true},
      {longText, longText + u'x', false},
      {longText, longText.substr(0, 39) + u'y', false},  // only the last unit differs
      {u"\u0141", u"A", false},                          // only the high bytes differ
      {std::u16string(u"a\0b", 3), std::u16string(u"a\0c", 3), false},
      {std::u16string(u"a\0b", 3), std::u16string(u"a\0b", 3), true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const String a(cases[i].a), b(cases[i].b);
    EXPECT_EQ(a == b, cases[i].equal) << "case " << i;
    EXPECT_EQ(b == a, cases[i].equal) << "case " << i;
    EXPECT_EQ(a != b, !cases[i].equal) << "case " << i;
  }
}

TEST(String, OrdersUnitsAsUnsignedWithPrefixFirst) {
  EXPECT_TRUE(String(u"ab") < String(u"abc"));
  EXPECT_FALSE(String(u"abc") < String(u"ab"));
  EXPECT_TRUE(String(u"Z") < String(u"a"));
  // Read as a signed 16-bit number FFFF would be -1 and sort before a.
  EXPECT_TRUE(String(u"a") < Units({0xFFFF}));
  EXPECT_TRUE(String(u"") < String(u"\u0001"));
  EXPECT_FALSE(String(u"a") < String(u"a"));
  EXPECT_TRUE(String(u"a") != String(u"b"));
  EXPECT_TRUE(String(u"a") != u"ab");
}

TEST(String, HashIsFnv1aOverLittleEndianUnits) {
  // Empty text gives the bare FNV starting value. The letter a feeds two bytes, 61 and then 00;
  // hashing only the low byte would change the result.
  EXPECT_EQ(String().hash(), 14695981039346656037ull);
  EXPECT_EQ(String(u"a").hash(), 620337896427418084ull);
  EXPECT_EQ(String(u"あいう").hash(), 17698064643122806285ull);
  EXPECT_EQ(std::hash<String>()(String(u"a")), static_cast<size_t>(620337896427418084ull));

  std::unordered_map<String, int> byName{{u"one", 1}, {u"two", 2}};
  std::map<String, int> ordered{{u"b", 2}, {u"a", 1}};
  EXPECT_EQ(byName.at(u"two"), 2);
  EXPECT_EQ(ordered.begin()->first, u"a");
}

TEST(String, SubstrTakesAtMostCountUnits) {
  const String s(u"abcdef");
  EXPECT_EQ(s.substr(2), u"cdef");
  EXPECT_EQ(s.substr(2, 2), u"cd");
  EXPECT_EQ(s.substr(4, 100), u"ef");
  EXPECT_EQ(s.substr(6), u"");
  EXPECT_EQ(s.substr(0, String::npos), s);
}

TEST(String, ToIntFollowsStringToLongWithRadixAndClamps) {
  struct Case {
    const char16_t* text;
    int radix;
    int32_t expected;
  };
  // Radix 0 takes the base from the prefix: 0x for 16, a leading 0 for 8, otherwise 10. Reading
  // stops at the first digit outside the base, so 1012 in base 2 gives 101, that is 5, and zz in
  // base 36 is 35 * 36 + 35 = 1295. Radix 1 and 37 give 0. A result of 0 does not tell a zero from
  // no number.
  const Case cases[] = {
      {u"  42abc", 0, 42},
      {u"0x1F", 0, 31},
      {u"0X1f", 0, 31},
      {u"010", 0, 8},
      {u"08", 0, 0},
      {u"-0x10", 0, -16},
      {u"+7", 0, 7},
      {u"\t\n\v\f\r 5", 0, 5},
      {u"99999999999", 0, 2147483647},
      {u"2147483648", 0, 2147483647},
      {u"2147483647", 0, 2147483647},
      {u"-2147483648", 0, -2147483648},
      {u"-99999999999", 0, -2147483648},
      {u"100000000000000000000000000000000000000", 0, 2147483647},
      {u"0xFFFFFFFF", 0, 2147483647},
      {u"", 0, 0},
      {u"abc", 0, 0},
      {u"- 5", 0, 0},
      {u"ff", 16, 255},
      {u"0xff", 16, 255},
      {u"1012", 2, 5},
      {u"zz", 36, 1295},
      {u"12", 1, 0},
      {u"12", 37, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(String(c.text).toInt(c.radix), c.expected)
        << ToUTF8(String(c.text)) << " radix " << c.radix;
  }
}

TEST(String, StartsWithAndEndsWith) {
  const String s(u"bc");
  EXPECT_TRUE(s.startsWith(u""));
  EXPECT_TRUE(s.endsWith(u""));
  EXPECT_TRUE(s.startsWith(u"b"));
  EXPECT_TRUE(s.endsWith(String(u"c")));
  EXPECT_TRUE(s.endsWith(u"bc"));
  // The suffix is longer than the text, so lengths must be compared before a start position is
  // worked out by subtraction.
  EXPECT_FALSE(s.endsWith(u"abc"));
  EXPECT_FALSE(s.startsWith(u"bcd"));
  EXPECT_FALSE(s.startsWith(u"c"));
  EXPECT_FALSE(String().startsWith(u"a"));
}

TEST(String, CaseMappingTouchesAsciiLettersOnly) {
  EXPECT_EQ(String(u"ÄBC").lowercased(), u"Äbc");
  // The signs lie right beside the letter ranges. If the lower-case range were one too wide at
  // either end, ` would turn into @ or { into [.
  EXPECT_EQ(String(u"äbc@[`{").uppercased(), u"äBC@[`{");
  EXPECT_EQ(String(u"ＡＢｃ").uppercased(), u"ＡＢｃ");
  EXPECT_EQ(String(u"ＡＢｃ").lowercased(), u"ＡＢｃ");
  EXPECT_EQ(String(u"MiXeD 09").lowercased(), u"mixed 09");
}

TEST(String, TrimmedRemovesControlsSpaceAndC1Only) {
  struct Case {
    String text;
    String expected;
  };
  // Stripping covers units up to U+0020 and the range U+007F to U+009F, at the two ends only, so
  // the blank in x y stays. The no-break space U+00A0 and the ideographic space U+3000 count as
  // content.
  const Case cases[] = {
      {u" \t\r\ncore\u0085", u"core"},
      {u"\u3000framed\u3000", u"\u3000framed\u3000"},
      {u"\u00A0lead", u"\u00A0lead"},
      {u"\r\n", u""},
      {u"", u""},
      {u"\u007F\u009Fx y\u0001", u"x y"},
      {String(u"\0a\0", 3), u"a"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text.trimmed(), c.expected) << ToUTF8(c.text);
}

TEST(String, SplitKeepsEveryEmptyElement) {
  struct Case {
    const char16_t* text;
    std::vector<String> parts;
  };
  // Text with n separators gives n + 1 parts, but empty text gives none instead of one empty part.
  // Blanks around a part are kept.
  const Case cases[] = {
      {u"", {}},
      {u",", {u"", u""}},
      {u"a,,b", {u"a", u"", u"b"}},
      {u"a,", {u"a", u""}},
      {u",a", {u"", u"a"}},
      {u"abc", {u"abc"}},
      {u" a , b ", {u" a ", u" b "}},
  };
  for (const Case& c : cases) EXPECT_EQ(String(c.text).split(u','), c.parts) << ToUTF8(c.text);
}

TEST(String, ReplacedAndRemovedIf) {
  EXPECT_EQ(String(u"a/b/c").replaced(u'/', u'\\'), u"a\\b\\c");
  EXPECT_EQ(String(u"abc").replaced(u'x', u'y'), u"abc");
  int calls = 0;
  const String kept = String(u"a1b2c3").removedIf([&calls](char16_t u) {
    ++calls;
    return u >= u'0' && u <= u'9';
  });
  EXPECT_EQ(kept, u"abc");
  // One call for each of the six units matters to a predicate that keeps state, like this counter.
  EXPECT_EQ(calls, 6);
}

TEST(String, PaddedLeftFillsButNeverTruncates) {
  EXPECT_EQ(String(u"7").paddedLeft(2, u'0'), u"07");
  EXPECT_EQ(String(u"123").paddedLeft(2, u'0'), u"123");
  // The width is the total length, and a minus sign is padded like any other unit.
  EXPECT_EQ(String(u"-5").paddedLeft(3, u'0'), u"0-5");
  EXPECT_EQ(String().paddedLeft(3, u' '), u"   ");
  EXPECT_EQ(String(u"ab").paddedLeft(0, u' '), u"ab");
}

TEST(String, XmlEscapedReplacesTheFiveCharacters) {
  EXPECT_EQ(String(u"a<b & 'c'").xmlEscaped(), u"a&lt;b &amp; &apos;c&apos;");
  EXPECT_EQ(String(u"\"x\" > y").xmlEscaped(), u"&quot;x&quot; &gt; y");
  EXPECT_EQ(String(u"plain テキスト").xmlEscaped(), u"plain テキスト");
  // Existing entities are escaped again, so the text must be escaped exactly once.
  EXPECT_EQ(String(u"&amp;").xmlEscaped(), u"&amp;amp;");
}

TEST(String, IteratesOverUnits) {
  String s(u"abc");
  for (char16_t& u : s) u = static_cast<char16_t>(u + 1);
  EXPECT_EQ(s, u"bcd");
  // The terminator lies outside the iterated range.
  EXPECT_EQ(s.end() - s.begin(), 3);
}

}  // namespace
}  // namespace qil
