// INIReader parsing, errors and getters; INIWriter output byte for byte.
#include <gmock/gmock.h>

#include "IoTest.hpp"
#include "io/INIReader.hpp"
#include "io/INIWriter.hpp"

namespace qil {
namespace {

using test::B;
using test::Bytes;
using test::ReadFile;
using test::WithBOM;
using test::WriteFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The tests put exact bytes in files of the work folder, let INIReader parse them, and compare the
// values and the logged messages. The writer tests go the other way: INIWriter collects pairs and
// writes the file when it is closed or destroyed, so the result is read only after that point.
// Reader and writer meet in one round trip, where a written file is read back.
class INITest : public test::IoTest {
 protected:
  // Each call replaces c.ini, so a loop can parse one text after another; expected messages must
  // name that path.
  INIReader Read(const std::string& text) {
    WriteFile(F("c.ini"), B(text));
    return INIReader(P("c.ini"));
  }
};

TEST_F(INITest, ParsesNamesAndValues) {
  // One text holds the lenient cases. Blanks around names and values are trimmed, and what follows
  // the closing bracket is dropped, so "[a]b]" opens section "a". A semicolon inside a value
  // belongs to it, quotes and backslashes stay, and "[]" leads back to names without a section.
  // The last line starts with an ideographic space, which is not trimmed.
  INIReader ini = Read(
      "; comment\r\n"
      "# another\r\n"
      "top = 1\r\n"
      "\r\n"
      "  [ Sec ] junk\r\n"
      "a=1\r\n"
      " b \t=\t two words \r\n"
      "c = x = y\r\n"
      "d =\r\n"
      "e = v ; not a comment\r\n"
      "q = \"quoted\\n\"\r\n"
      "[Other]\r\n"
      "a = other\r\n"
      "[a]b]\r\n"
      "k = v\r\n"
      "[]\r\n"
      "after = empty header\r\n"
      "\xE3\x80\x80wide = kept\r\n");
  ASSERT_TRUE(ini.isOpened());
  struct Case {
    const char16_t* name;
    const char16_t* value;
  } cases[] = {{u"top", u"1"},
               {u"Sec.a", u"1"},
               {u"Sec.b", u"two words"},
               {u"Sec.c", u"x = y"},
               {u"Sec.d", u""},
               {u"Sec.e", u"v ; not a comment"},
               {u"Sec.q", u"\"quoted\\n\""},
               {u"Other.a", u"other"},
               {u"a.k", u"v"},
               {u"after", u"empty header"},
               {u"\u3000wide", u"kept"}};
  for (const Case& c : cases) {
    EXPECT_EQ(ini.lookup(c.name).valueOr(u"<none>"), String(c.value)) << ToUTF8(c.name);
  }
  EXPECT_FALSE(ini.lookup(u"sec.a").hasValue());  // case-sensitive
  // A section name alone, with or without the dot, is not a key.
  EXPECT_FALSE(ini.lookup(u"Sec").hasValue());
  EXPECT_FALSE(ini.lookup(u"Sec.").hasValue());
  EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(INITest, SyntaxErrorsLogTheLineAndHoldNothing) {
  // The line an error names, as the reader logs it for "c.ini".
  auto error = [this](auto id, uint32_t line) { return Message(id, P("c.ini"), line); };
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"a = 1\n[Sec\n", error(msg::INIReader4, 2)},
      {"[S]\n\n; c\n[T]\n[S]\n", error(msg::INIReader5, 5)},
      {"a = 1\njust words\n", error(msg::INIReader6, 2)},
      {"\n  = v\n", error(msg::INIReader7, 2)},
      {"[S]\nk = 1\nk = 2\n", error(msg::INIReader8, 3)},
      {"k = 1\n[]\nx = 1\n[]\n", error(msg::INIReader5, 4)},
  };
  for (const Case& c : cases) {
    // Without this the messages of the earlier cases would still be in the log and break the exact
    // comparison.
    clearLog();
    INIReader ini = Read(c.text);
    EXPECT_FALSE(ini.isOpened()) << c.text;
    EXPECT_FALSE(ini.lookup(u"a").hasValue()) << c.text;  // earlier pairs are dropped
    EXPECT_FALSE(ini.lookup(u"S.k").hasValue()) << c.text;
    // Two messages come in order: the precise one with its line, then a general one for the file.
    EXPECT_THAT(logged(), ElementsAre(c.error, Message(msg::INIReader2, P("c.ini")))) << c.text;
  }
}

TEST_F(INITest, SameKeyInTwoSectionsAndBeforeAndAfterEmptyHeader) {
  // Both outer "k" lines have the same full name, yet this is no duplicate error, because the
  // second stands in the block of the empty header. A key repeated within one section fails
  // instead.
  INIReader ini = Read("k = outer\n[A]\nk = 1\n[B]\nk = 2\n[]\nk = later\n");
  ASSERT_TRUE(ini.isOpened());
  EXPECT_EQ(ini.getOr(u"A.k", u""), u"1");
  EXPECT_EQ(ini.getOr(u"B.k", u""), u"2");
  EXPECT_EQ(ini.getOr(u"k", u""), u"outer");  // the first of the two wins
}

TEST_F(INITest, OpenFailureLogs41AndEmptyFileOpens) {
  INIReader missing(P("missing.ini"));
  EXPECT_FALSE(missing.isOpened());
  // A failed open is logged once by each layer, from the binary reader up to the INI reader.
  EXPECT_THAT(logged(), ElementsAre(Message(msg::BinaryReader2, P("missing.ini")),
                                    Message(msg::TextReader1, P("missing.ini")),
                                    Message(msg::INIReader1, P("missing.ini"))));
  // Getters work on a reader that failed to open and give the fallback.
  EXPECT_TRUE(missing.getOr(u"Window.bDisplaySplash", true));

  clearLog();
  INIReader empty = Read("");
  // Being opened means that the file was read and parsed, not that it holds any pair.
  EXPECT_TRUE(empty.isOpened());
  INIReader comments = Read("; only\r\n\r\n# comments\r\n");
  EXPECT_TRUE(comments.isOpened());
  EXPECT_EQ(comments.getOr(u"x", 7), 7);
  EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(INITest, TypedGetters) {
  INIReader ini = Read(
      "t =  TRUE \nf = False\none = 1\nyes = yes\nempty =\n"
      "hex = 0x10\noct = 010\nlead = 12abc\nword = abc\nneg = -5\nbig = 99999999999\n"
      "u_big = 4294967296\nu_neg = -1\nu_max = 4294967295\nu_hex = 0xFFFFFFFF\nu_x = 0x\n");
  ASSERT_TRUE(ini.isOpened());
  // Booleans are the words true and false in whatever case; "1", "yes" and an empty value give
  // nothing, so `getOr` falls back.
  EXPECT_EQ(ini.getOpt<bool>(u"t").valueOr(false), true);
  EXPECT_EQ(ini.getOpt<bool>(u"f").valueOr(true), false);
  EXPECT_FALSE(ini.getOpt<bool>(u"one").hasValue());
  EXPECT_FALSE(ini.getOpt<bool>(u"yes").hasValue());
  EXPECT_FALSE(ini.getOpt<bool>(u"empty").hasValue());
  EXPECT_TRUE(ini.getOr(u"empty", true));
  EXPECT_FALSE(ini.getOpt<bool>(u"absent").hasValue());

  EXPECT_EQ(ini.getOr(u"hex", 0), 16);
  // A leading zero means octal, so "010" is 8 and not 10.
  EXPECT_EQ(ini.getOr(u"oct", 0), 8);
  // Parsing stops at the first character that does not fit, so "12abc" is 12; "abc" has no digit
  // at all and gives no value.
  EXPECT_EQ(ini.getOr(u"lead", 0), 12);
  EXPECT_FALSE(ini.getOpt<int32_t>(u"word").hasValue());
  EXPECT_EQ(ini.getOr(u"word", -3), -3);
  EXPECT_EQ(ini.getOr(u"neg", 0), -5);
  // A number too large for the type is held at its maximum instead of wrapping or failing.
  EXPECT_EQ(ini.getOr(u"big", 0), 2147483647);

  // 4294967296 is one above the maximum and is held there. "-1" gives the same number by wrapping
  // round.
  EXPECT_EQ(ini.getOpt<uint32_t>(u"u_big").valueOr(0u), 4294967295u);
  EXPECT_EQ(ini.getOpt<uint32_t>(u"u_neg").valueOr(0u), 4294967295u);
  EXPECT_EQ(ini.getOpt<uint32_t>(u"u_max").valueOr(0u), 4294967295u);
  EXPECT_EQ(ini.getOpt<uint32_t>(u"u_hex").valueOr(0u), 4294967295u);
  // In "0x" the zero alone is read, so the result is a real 0 and not the fallback 9.
  EXPECT_EQ(ini.getOpt<uint32_t>(u"u_x").valueOr(9u), 0u);
  EXPECT_EQ(ini.getOpt<uint32_t>(u"oct").valueOr(0u), 8u);
  EXPECT_FALSE(ini.getOpt<uint32_t>(u"word").hasValue());

  // The text getter returns what the integer getter could not parse.
  EXPECT_EQ(ini.getOr(u"word", String(u"d")), u"abc");
  EXPECT_EQ(ini.getOr(u"absent", u"d"), u"d");
}

TEST_F(INITest, MonitoringWithoutAFileMonitorComponentIsHarmless) {
  WriteFile(F("m.ini"), B("a = 1\n"));
  INIReader ini(P("m.ini"), true);
  EXPECT_TRUE(ini.isOpened());
  // Closing drops the pairs too, and the same object can be opened again, here without monitoring.
  ini.close();
  EXPECT_FALSE(ini.isOpened());
  EXPECT_FALSE(ini.lookup(u"a").hasValue());
  EXPECT_TRUE(ini.open(P("m.ini"), false));
  EXPECT_EQ(ini.getOr(u"a", 0), 1);
}

TEST_F(INITest, WriterKeepsTheOrderOfFirstWrites) {
  {
    // The old contents show that constructing the writer does not yet touch the file.
    WriteFile(F("out.ini"), B("old = 1\r\n"));
    INIWriter ini(P("out.ini"));
    EXPECT_EQ(ReadFile(F("out.ini")), B("old = 1\r\n"));  // replaced only at close
    ini.write(u"Menu", u"DrawTabScore", true);
    ini.write(u"Score", u"Tempo", 120);
    ini.write(u"Menu", u"Zoom", -2);
    ini.write(u"TabString", u"Name", u"E");
    // Pairs without a section go to the top of the file, because after a header they would be read
    // as part of that section.
    ini.write(u"", u"free", String(u"x"));
    ini.write(u"Score", u"Tempo", 90);  // the last write wins, in its first place
  }
  // Sections stand in the order of their first write, so Zoom joins Menu although Score was
  // written in between. Tempo appears once, with 90. A blank line ends each block, the last one
  // included.
  EXPECT_EQ(ReadFile(F("out.ini")), WithBOM("free = x\r\n\r\n"
                                            "[Menu]\r\nDrawTabScore = true\r\nZoom = -2\r\n\r\n"
                                            "[Score]\r\nTempo = 90\r\n\r\n"
                                            "[TabString]\r\nName = E\r\n\r\n"));
  INIReader back(P("out.ini"));
  EXPECT_EQ(back.getOr(u"Score.Tempo", 0), 90);
  // "free" directly follows the byte order mark, so finding it shows that the mark is not taken as
  // part of the name.
  EXPECT_EQ(back.getOr(u"free", u""), u"x");
}

TEST_F(INITest, WriterSortedByLowerCasedNames) {
  {
    // With sorting on, names are compared in lower case but written as given: "a" comes before
    // "Z", which a plain comparison of character codes would reverse.
    INIWriter ini(P("sorted.ini"), true);
    ini.write(u"b", u"y", 1);
    ini.write(u"A", u"Z", 2);
    ini.write(u"A", u"a", 3);
    ini.write(u"c", u"k", 4);
  }
  EXPECT_EQ(ReadFile(F("sorted.ini")),
            WithBOM("[A]\r\na = 3\r\nZ = 2\r\n\r\n[b]\r\ny = 1\r\n\r\n[c]\r\nk = 4\r\n\r\n"));
}

TEST_F(INITest, WriterOneKeyAndEmptyAndCloseTwice) {
  INIWriter ini(P("one.ini"));
  ini.write(u"Menu", u"DrawTabScore", true);
  EXPECT_TRUE(ini.close());
  EXPECT_EQ(ReadFile(F("one.ini")), WithBOM("[Menu]\r\nDrawTabScore = true\r\n\r\n"));
  // A pair written after `close` is dropped: the second `close` still returns true and leaves the
  // file as it was.
  ini.write(u"Late", u"k", 1);
  EXPECT_TRUE(ini.close());
  EXPECT_EQ(ReadFile(F("one.ini")), WithBOM("[Menu]\r\nDrawTabScore = true\r\n\r\n"));
  { INIWriter empty(P("empty.ini")); }
  // A writer without pairs still makes a file, holding just the byte order mark.
  EXPECT_EQ(ReadFile(F("empty.ini")), WithBOM(""));
}

TEST_F(INITest, WriterFailuresAreReported) {
  WriteFile(F("blocker"), B("x"));
  // "blocker" is a regular file, so nothing can be made beneath it. The failure shows in the
  // result of `close`.
  INIWriter blocked(P("blocker/c.ini"));
  blocked.write(u"A", u"k", 1);
  EXPECT_FALSE(blocked.close());
  // On Linux this device can be opened, but writing to it fails as on a full disk, so this covers
  // a failed write and not a failed open.
  INIWriter full(u"/dev/full");
  full.write(u"A", u"k", 1);
  EXPECT_FALSE(full.close());
}

}  // namespace
}  // namespace qil
