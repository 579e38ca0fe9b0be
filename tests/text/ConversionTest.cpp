// Conversions between String and byte strings: UTF-8, CP932 and ASCII.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "TextUnits.hpp"
#include "os/codepage/CodePage.hpp"
#include "text/String.hpp"

namespace qil {
namespace {

using test::Units;

// Checks conversions between UTF-16 String values and byte strings, with the expected results
// written out as literal bytes and units. The tests begin with the UTF-8 helpers, go on to CP932,
// then call os::EncodeFromUTF16 and os::DecodeToUTF16, where the caller supplies the buffer, and
// end with the unit-by-unit ASCII pair. Malformed input must give substitute characters, while an
// unsupported code page gives empty text. The tests share no state.
TEST(UTF8, EncodesEveryPlane) {
  EXPECT_EQ(ToUTF8(String(u"aé€")), "a\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(ToUTF8(Units({0xD83D, 0xDE00})), "\xF0\x9F\x98\x80");
  // The values sit on length boundaries: U+007F is the last in one byte, U+0080 the first in two,
  // U+07FF the last in two, U+0800 the first in three and U+FFFF the last in three.
  EXPECT_EQ(ToUTF8(Units({0x7F, 0x80, 0x7FF, 0x800, 0xFFFF})),
            "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF");
  EXPECT_EQ(ToUTF8(String()), "");
  EXPECT_EQ(ToUTF8(String(u"a\0b", 3)), std::string("a\0b", 3));
  EXPECT_EQ(NarrowPath(String(u"/tmp/曲.tab")), "/tmp/\xE6\x9B\xB2.tab");
}

TEST(UTF8, LoneSurrogatesEncodeAsReplacementCharacter) {
  struct Case {
    String text;
    std::string bytes;
  };
  // Only an unpaired surrogate is replaced: in D800 D83D DE00 the first unit becomes EF BF BD and
  // the other two still combine to U+1F600. The split literal keeps the letter a from being read
  // as another hex digit of the escape.
  const Case cases[] = {
      {Units({0xD800}), "\xEF\xBF\xBD"},
      {Units({0xDC00}), "\xEF\xBF\xBD"},
      {Units({0xD800, u'a'}),
       "\xEF\xBF\xBD"
       "a"},
      {Units({0xDC00, 0xD800}), "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {Units({0xD800, 0xD83D, 0xDE00}), "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToUTF8(c.text), c.bytes);
}

TEST(UTF8, InvalidBytesDecodeAsReplacementCharacter) {
  struct Case {
    std::string bytes;
    String text;
  };
  // A sequence that starts well but is cut short gives one U+FFFD for the part read, as with F0 9F
  // 98. Where the second byte is already impossible, as in E0 80 AF, each byte gives its own,
  // hence three.
  const Case cases[] = {
      {"\x80", Units({0xFFFD})},
      {"a\xC3", Units({u'a', 0xFFFD})},
      {"\xC0\xAF", Units({0xFFFD, 0xFFFD})},                          // overlong "/"
      {"\xE0\x80\xAF", Units({0xFFFD, 0xFFFD, 0xFFFD})},              // overlong, three bytes
      {"\xED\xA0\x80", Units({0xFFFD, 0xFFFD, 0xFFFD})},              // an encoded surrogate
      {"\xF4\x90\x80\x80", Units({0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD})},  // above U+10FFFF
      {"\xE2\x82"
       "a",
       Units({0xFFFD, u'a'})},  // truncated sequence: one U+FFFD
      {"\xF0\x9F\x98", Units({0xFFFD})},
      {"\xFF\xFE", Units({0xFFFD, 0xFFFD})},
      {"\xF0\x9F\x98\x80", Units({0xD83D, 0xDE00})},
      {"\xEF\xBB\xBF"
       "x",
       Units({0xFEFF, u'x'})},  // a BOM is content here
  };
  for (const Case& c : cases) EXPECT_EQ(FromUTF8(c.bytes), c.text) << c.bytes;
}

TEST(UTF8, RoundTripsValidTextAndZeroBytes) {
  const String text(u"Tab 譜 ÄÖÜ \U0001D11E end");
  EXPECT_EQ(FromUTF8(ToUTF8(text)), text);
  EXPECT_EQ(FromUTF8(std::string("a\0b", 3)), String(u"a\0b", 3));
  EXPECT_EQ(FromUTF8(""), String());
}

TEST(CP932, RoundTripsJapaneseText) {
  const String text(u"日本語テキスト ABC ｱｲｳ ～①");
  const std::string bytes =
      "\x93\xFA\x96\x7B\x8C\xEA\x83\x65\x83\x4C\x83\x58\x83\x67 ABC \xB1\xB2\xB3 \x81\x60\x87\x40";
  EXPECT_EQ(Narrow(text), bytes);
  EXPECT_EQ(text.narrow(), bytes);
  EXPECT_EQ(Widen(bytes), text);
  EXPECT_EQ(Widen("\x82\xA0"), u"あ");
}

TEST(CP932, AllSelectorsOfTheAnsiCodePageAgree) {
  const String text(u"あ-ア");
  const std::string bytes = NarrowWithCodePage(text, kCodePageShiftJIS);
  EXPECT_EQ(NarrowWithCodePage(text, kCodePageAnsi), bytes);
  EXPECT_EQ(NarrowWithCodePage(text, kCodePageThreadAnsi), bytes);
  EXPECT_EQ(WidenWithCodePage(bytes, kCodePageAnsi), text);
  EXPECT_EQ(WidenWithCodePage(bytes, kCodePageThreadAnsi), text);
}

TEST(CP932, UnmappableCharactersBecomeTheDefaultCharacter) {
  EXPECT_EQ(Narrow(String(u"\u0E01")), "?");
  EXPECT_EQ(Narrow(String(u"a\u0E01b\u0E02")), "a?b?");
  EXPECT_EQ(Narrow(Units({u'x', 0xD800, u'y'})), "x?y");  // a lone surrogate
  EXPECT_EQ(Narrow(Units({0xD83D, 0xDE00})), "??");       // one per unit
  EXPECT_EQ(Narrow(String()), "");
}

TEST(CP932, LongTextSurvivesBufferRefillsAroundAnUnmappableCharacter) {
  // Longer than the converter's working buffer, with the fault near its edge.
  for (size_t before : {511u, 512u, 1023u, 1500u}) {
    const String text = String(before, u'あ') + u"\u0E01" + String(1000, u'a');
    const std::string bytes = Narrow(text);
    // The kana takes two bytes, the substitute one and each a one, so 512 gives 1024 + 1 + 1000 =
    // 2025. Stopping here on a mismatch also protects the index below.
    ASSERT_EQ(bytes.size(), before * 2 + 1 + 1000) << before;
    EXPECT_EQ(bytes[before * 2], '?');
    EXPECT_EQ(Widen(bytes), String(before, u'あ') + u"?" + String(1000, u'a'));
    const std::string broken = bytes.substr(0, before * 2 + 1) + "\x82";
    EXPECT_EQ(Widen(broken), String(before, u'あ') + u"?\u30FB");
  }
}

TEST(CP932, InvalidBytesDecodeAsReplacementCharacter) {
  struct Case {
    std::string bytes;
    String text;
  };
  // Unlike in the UTF-8 tests, a missing trail byte gives U+30FB, and the single bytes 80, A0 and
  // FD to FF map to U+0080 and U+F8F0 to U+F8F3.
  const Case cases[] = {
      {"\x82", Units({0x30FB})},  // a lead byte without its trail byte
      {"a\x82", Units({u'a', 0x30FB})},
      {"\x80", Units({0x0080})},
      {"\xA0", Units({0xF8F0})},
      {"\xFD\xFE\xFF", Units({0xF8F1, 0xF8F2, 0xF8F3})},
      {"\x82\xA0\x82", Units({0x3042, 0x30FB})},
  };
  for (const Case& c : cases) EXPECT_EQ(Widen(c.bytes), c.text);
}

TEST(CodePage, UnknownCodePageGivesEmptyText) {
  EXPECT_FALSE(os::IsCodePageSupported(1252));
  EXPECT_EQ(NarrowWithCodePage(String(u"abc"), 1252), "");
  EXPECT_EQ(WidenWithCodePage("abc", 1252), String());
}

TEST(CodePage, CountsFirstAndRefusesABufferTooSmall) {
  for (uint32_t codePage : {kCodePageUTF8, kCodePageShiftJIS}) {
    const std::u16string_view text = u"あいう";
    const size_t bytes = os::EncodeFromUTF16(codePage, text, nullptr, 0);
    // A null buffer only counts: 9 bytes in UTF-8, 6 in CP932. Stopping on a zero count keeps
    // bytes - 1 from wrapping round to a huge capacity.
    ASSERT_GT(bytes, 3u);
    std::string out(bytes, '\0');
    EXPECT_EQ(os::EncodeFromUTF16(codePage, text, out.data(), bytes - 1), 0u);
    EXPECT_EQ(os::EncodeFromUTF16(codePage, text, out.data(), bytes), bytes);
    EXPECT_EQ(os::DecodeToUTF16(codePage, out, nullptr, 0), 3u);
    char16_t units[3];
    EXPECT_EQ(os::DecodeToUTF16(codePage, out, units, 2), 0u);
    EXPECT_EQ(os::DecodeToUTF16(codePage, out, units, 3), 3u);
    EXPECT_EQ(std::u16string_view(units, 3), text);
  }
}

TEST(CodePage, ConvertsFromManyThreadsAtOnce) {
  // Each thread keeps its own converter; results must not mix.
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&failures] {
      for (int i = 0; i < 200; ++i) {
        if (Widen(Narrow(String(u"譜面テスト"))) != u"譜面テスト") ++failures;
      }
    });
  }
  // The counter may be read only after the joins, and destroying a thread that is still joinable
  // would end the process.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(ASCII, KeepsLowByteAndSignExtends) {
  EXPECT_EQ(NarrowASCII(String(u"A\u3042")), "A\x42");
  // Bytes widen as signed values, so E9 becomes FFE9 and not U+00E9, while 7F keeps its value.
  EXPECT_EQ(WidenASCII("A\xE9"), Units({u'A', 0xFFE9}));
  EXPECT_EQ(WidenASCII("\x80\xFF\x7F"), Units({0xFF80, 0xFFFF, 0x7F}));
  EXPECT_EQ(NarrowASCII(String()), "");
}

}  // namespace
}  // namespace qil
