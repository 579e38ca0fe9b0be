// DetectTextEncoding, TextReader and TextWriter on byte fixtures.
#include <gmock/gmock.h>

#include <string_view>

#include "IoTest.hpp"
#include "io/BinaryReader.hpp"
#include "io/ByteArray.hpp"
#include "io/FileSystem.hpp"
#include "io/TextReader.hpp"
#include "io/TextWriter.hpp"

namespace qil {
namespace {

using test::B;
using test::Bytes;
using test::ReadFile;
using test::WriteFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class TextTest : public test::IoTest {
 protected:
  // Every line of the file in UTF-8, read with `encoding` (detection when empty). A second
  // reader that takes each line in place where it can must give the same lines.
  std::vector<std::string> Lines(const Bytes& content, Optional<TextEncoding> encoding = {}) {
    WriteFile(F("t.txt"), content);
    TextReader reader(P("t.txt"), encoding);
    EXPECT_TRUE(reader.isOpened());
    std::vector<std::string> lines;
    String line;
    while (reader.readLine(line)) lines.push_back(ToUTF8(line));
    EXPECT_FALSE(reader.readLine(line));
    TextReader inPlace(P("t.txt"), encoding);
    std::vector<std::string> mixed;
    for (std::string_view ascii;;) {
      if (inPlace.nextAsciiLine(ascii)) {
        mixed.emplace_back(ascii);
      } else if (inPlace.readLine(line)) {
        mixed.push_back(ToUTF8(line));
      } else {
        break;
      }
    }
    EXPECT_EQ(mixed, lines);
    return lines;
  }
  TextEncoding Detect(const Bytes& content, int64_t& bom) {
    ByteArray bytes(content.data(), content.size());
    return DetectTextEncoding(bytes, bom);
  }
};

TEST_F(TextTest, DetectionTable) {
  struct Case {
    Bytes content;
    TextEncoding encoding;
    int64_t bom;
  } cases[] = {
      {B({0xEF, 0xBB, 0xBF, 'a'}), TextEncoding::UTF8, 3},
      {B({0xFF, 0xFE, 'a', 0}), TextEncoding::UTF16LE, 2},
      {B({0xFE, 0xFF, 0, 'a'}), TextEncoding::UTF16BE, 2},
      {B({0xFF, 0xFE}), TextEncoding::UTF16LE, 2},
      {B("plain ascii"), TextEncoding::UTF8, 0},
      {B(""), TextEncoding::UTF8, 0},
      {B({0xE3, 0x81, 0x82}), TextEncoding::UTF8, 0},                    // あ in UTF-8
      {B({0x82, 0xA0}), TextEncoding::Default, 0},                       // あ in Shift_JIS
      {B({0xC0, 0x80}), TextEncoding::Default, 0},                       // C0/C1 leads are invalid
      {B({0xE0, 0x80, 0x80}), TextEncoding::UTF8, 0},                    // overlongs pass
      {B({0xED, 0xA0, 0x80}), TextEncoding::UTF8, 0},                    // surrogates pass
      {B({0xFC, 0x80, 0x80, 0x80, 0x80, 0x80}), TextEncoding::UTF8, 0},  // 6-byte form
      {B({'a', 0xE3, 0x81}), TextEncoding::UTF8, 0},                     // cut off by the end
      {B({0xE3, 'a', 0x82}), TextEncoding::Default, 0},                  // bad following byte
      {B({'a', 0xFE}), TextEncoding::Default, 0},
  };
  for (const Case& c : cases) {
    int64_t bom = -1;
    EXPECT_EQ(Detect(c.content, bom), c.encoding) << ::testing::PrintToString(c.content);
    EXPECT_EQ(bom, c.bom) << ::testing::PrintToString(c.content);
  }
  ByteArray closed;
  int64_t bom = -1;
  EXPECT_EQ(DetectTextEncoding(closed, bom), TextEncoding::UTF8);
  EXPECT_EQ(bom, 0);
}

TEST_F(TextTest, DetectionScansPastTheFirstChunk) {
  Bytes content(70000, 'a');
  content.push_back(0x82);
  content.push_back(0xA0);
  int64_t bom = 0;
  EXPECT_EQ(Detect(content, bom), TextEncoding::Default);
  content[65535] = 0xE3;  // a sequence that straddles two chunks
  content[65536] = 0x81;
  content[65537] = 0x82;
  content.resize(content.size() - 2);
  EXPECT_EQ(Detect(content, bom), TextEncoding::UTF8);
}

TEST_F(TextTest, ReaderLines) {
  EXPECT_THAT(Lines(B({0xEF, 0xBB, 0xBF, 'a', '\r', '\n', 'b'})), ElementsAre("a", "b"));
  EXPECT_THAT(Lines(B("")), IsEmpty());
  EXPECT_THAT(Lines(B("\n")), ElementsAre(""));
  EXPECT_THAT(Lines(B("a\n\nb\n")), ElementsAre("a", "", "b"));
  EXPECT_THAT(Lines(B("a\rb\n")), ElementsAre("ab"));  // reader mode drops every CR
  EXPECT_THAT(Lines(B({'x', 0xF0, 0x9F, 0x98, 0x80, 'y'})), ElementsAre("x?y"));
  EXPECT_THAT(Lines(B({0xFF, 0xFE, 'a', 0, '\n', 0, 0x42, 0x30})), ElementsAre("a", "あ"));
  EXPECT_THAT(Lines(B({0xFE, 0xFF, 0, 'a', 0, '\r', 0, '\n', 0x30, 0x42})), ElementsAre("a", "あ"));
  EXPECT_THAT(Lines(B({0xFF, 0xFE, 'a', 0, 'b'})), ElementsAre("ab"));  // odd last byte
  // In UTF-8 a NUL or a stray continuation byte ends the line, as a line feed does.
  EXPECT_THAT(Lines(B({'a', 0, 'b', '\n'})), ElementsAre("a", "b"));
  EXPECT_THAT(Lines(B({'a', 0x80, 'b'}), TextEncoding::UTF8), ElementsAre("a", "b"));
  EXPECT_THAT(Lines(B({'a', 0xC3, 0xA9, 'b', '\r', '\r', '\n', 0xE3, 0x81, 0x82, 'c'})),
              ElementsAre("a\xC3\xA9"
                          "b",
                          "\xE3\x81\x82"
                          "c"));
}

TEST_F(TextTest, LinesAcrossTheReadBuffer) {
  // Lines that straddle the reader's 64 KiB chunks, one with a character split between two.
  for (const size_t lead : {65534u, 65535u, 65536u, 131071u}) {
    SCOPED_TRACE(lead);
    Bytes content(lead, 'x');
    const Bytes tail = B({0xC3, 0xA9, 'y', '\r', '\n', 'z'});
    content.insert(content.end(), tail.begin(), tail.end());
    const std::vector<std::string> lines = Lines(content, TextEncoding::UTF8);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(lead, 'x') + "\xC3\xA9y");
    EXPECT_EQ(lines[1], "z");
  }
}

TEST_F(TextTest, EachKindOfByteAtEveryPlaceOfALine) {
  // ASCII is read sixteen bytes at a time: each kind of byte stands at every place of a
  // line's first blocks, between k "x"s and 41 - k "y"s, in a last line without a newline.
  // In the expected lines X stands for the "x"s and Y for the "y"s.
  struct Case {
    Bytes bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {B("\r"), {"XY"}},
      {B("\r\n"), {"X", "Y"}},
      {B("\n"), {"X", "Y"}},
      {B({0}), {"X", "Y"}},
      {B("\t"), {"X\tY"}},
      {B({0x01}), {"X\x01Y"}},
      {B({0x0E}), {"X\x0EY"}},
      {B({0x7F}), {"X\x7FY"}},
      {B({0xC3, 0xA9}), {"X\xC3\xA9Y"}},
      {B({0xE3, 0x81, 0x82}), {"X\xE3\x81\x82Y"}},
      {B({0xF0, 0x9F, 0x98, 0x80}), {"X?Y"}},
      {B({0x80}), {"X", "Y"}},
  };
  for (const Case& c : cases) {
    for (size_t k = 0; k <= 40; ++k) {
      SCOPED_TRACE(::testing::PrintToString(c.bytes) + " after " + std::to_string(k));
      Bytes content(k, 'x');
      content.insert(content.end(), c.bytes.begin(), c.bytes.end());
      content.insert(content.end(), 41 - k, 'y');
      std::vector<std::string> expected;
      for (std::string line : c.lines) {
        if (const size_t x = line.find('X'); x != std::string::npos) {
          line.replace(x, 1, std::string(k, 'x'));
        }
        if (const size_t y = line.find('Y'); y != std::string::npos) {
          line.replace(y, 1, std::string(41 - k, 'y'));
        }
        expected.push_back(line);
      }
      EXPECT_EQ(Lines(content, TextEncoding::UTF8), expected);
    }
  }
}

TEST_F(TextTest, LinesAtTheReadBlockEdges) {
  // The reader takes the file in 64 KiB blocks: line ends, a NUL, characters and a last
  // line without a newline at and across the edges of the first two.
  struct Case {
    size_t lead;  // "a"s before the tail
    Bytes tail;
    std::vector<std::string> lines;  // "A" stands for the "a"s
  } cases[] = {
      {65535, B("\r\nb"), {"A", "b"}},                          // CR | LF
      {65534, B("\r\nb"), {"A", "b"}},                          // CR LF | b
      {65535, B("\nb"), {"A", "b"}},                            // LF | b
      {65536, B("\nb"), {"A", "b"}},                            // | LF b
      {65535, B({0, 'b'}), {"A", "b"}},                         // NUL | b
      {65536, B(""), {"A"}},                                    // the last line ends the block
      {65535, B("b"), {"Ab"}},                                  // ... by its last byte
      {65536, B("\r"), {"A"}},                                  // | CR at the end
      {65534, B({0xE3, 0x81, 0x82}), {"A\xE3\x81\x82"}},        // E3 81 | 82
      {65535, B({0xE3, 0x81, 0x82, 'z'}), {"A\xE3\x81\x82z"}},  // E3 | 81 82
      {65535, B({0xF0, 0x9F, 0x98, 0x80}), {"A?"}},             // F0 | 9F 98 80
      {131071, B("\r\nb\r\n"), {"A", "b"}},                     // the second edge
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lead) + " " + ::testing::PrintToString(c.tail));
    Bytes content(c.lead, 'a');
    content.insert(content.end(), c.tail.begin(), c.tail.end());
    std::vector<std::string> expected;
    for (std::string line : c.lines) {
      if (const size_t a = line.find('A'); a != std::string::npos) {
        line.replace(a, 1, std::string(c.lead, 'a'));
      }
      expected.push_back(line);
    }
    EXPECT_EQ(Lines(content, TextEncoding::UTF8), expected);
  }
}

TEST_F(TextTest, AppendLineAddsToTheText) {
  // Each mode appends the line to what the text held, and leaves it alone at the end.
  const struct {
    Bytes content;
    TextEncoding encoding;
  } cases[] = {
      {B({0xEF, 0xBB, 0xBF, 'a', 'b', '\r', '\n', 0xC3, 0xA9}), TextEncoding::UTF8},
      {B({0xFF, 0xFE, 'a', 0, 'b', 0, '\r', 0, '\n', 0, 0xE9, 0}), TextEncoding::UTF16LE},
      {B({'a', 'b', '\r', '\n', 0x82, 0xA0}), TextEncoding::Default},
  };
  for (const auto& c : cases) {
    WriteFile(F("a.txt"), c.content);
    TextReader reader(P("a.txt"));
    ASSERT_EQ(reader.encoding(), c.encoding);
    EXPECT_EQ(reader.size(), static_cast<int64_t>(c.content.size()));
    std::u16string text = u"<";
    ASSERT_TRUE(reader.appendLine(text));
    EXPECT_EQ(text, u"<ab");
    ASSERT_TRUE(reader.appendLine(text));
    EXPECT_EQ(text, c.encoding == TextEncoding::Default ? u"<abあ" : u"<abé");
    EXPECT_FALSE(reader.appendLine(text));
    EXPECT_EQ(text, c.encoding == TextEncoding::Default ? u"<abあ" : u"<abé");
  }
  TextReader closed;
  std::u16string text = u"kept";
  EXPECT_FALSE(closed.appendLine(text));
  EXPECT_EQ(text, u"kept");
  EXPECT_EQ(closed.size(), 0);
}

TEST_F(TextTest, CodePageModeDecodesShiftJISAndKeepsALoneCR) {
  EXPECT_THAT(Lines(B({0x82, 0xA0, '\r', '\n', 'a', '\r', 'b', 0x82})),
              ElementsAre("あ", "a\rb・"));
  WriteFile(F("t.txt"), B({0x82, 0xA0}));
  TextReader reader(P("t.txt"));
  EXPECT_EQ(reader.encoding(), TextEncoding::Default);
  EXPECT_EQ(reader.path(), P("t.txt"));
}

TEST_F(TextTest, RequestedEncodings) {
  // 0x80 at a line start ends that line at once; the rest becomes the next line.
  EXPECT_THAT(Lines(B({0x80, 'a', 'b', '\n', 'c'}), TextEncoding::UTF8),
              ElementsAre("", "ab", "c"));
  // UTF16LE asked for a file starting FE FF: the mark is skipped, the rest read as LE.
  EXPECT_THAT(Lines(B({0xFE, 0xFF, 'a', 0, 'b', 0}), TextEncoding::UTF16LE), ElementsAre("ab"));
  EXPECT_THAT(Lines(B({0xEF, 0xBB, 0xBF, 'z'}), TextEncoding::UTF8), ElementsAre("z"));
  // Given Default, even a UTF-8 mark is read as CP932 text.
  EXPECT_THAT(Lines(B("k=v\r\n"), TextEncoding::Default), ElementsAre("k=v"));
}

TEST_F(TextTest, OpenFailuresLog) {
  TextReader missing(P("missing.txt"));
  EXPECT_FALSE(missing.isOpened());
  String line = u"kept";
  EXPECT_FALSE(missing.readLine(line));
  EXPECT_EQ(line, u"kept");
  EXPECT_THAT(logged(), ElementsAre(Message(msg::BinaryReader2, P("missing.txt")),
                                    Message(msg::TextReader1, P("missing.txt"))));
  clearLog();
  TextReader resourceAsCodePage(u"/64990", TextEncoding::Default);
  EXPECT_FALSE(resourceAsCodePage.isOpened());
  EXPECT_THAT(logged(), ElementsAre(Message(msg::TextReader1, String(u"/64990"))));
}

TEST_F(TextTest, ReadsBuiltInResource) {
  TextReader digits(u"/64990");
  String line;
  ASSERT_TRUE(digits.readLine(line));
  EXPECT_EQ(line, u"0123456789");
  if (FileSystem::IsResource(u"/64000")) {
    TextReader table(u"/64000");
    EXPECT_EQ(table.encoding(), TextEncoding::UTF16LE);
    ASSERT_TRUE(table.readLine(line));
    EXPECT_EQ(line, u"TEST{2}_{1}_{0}");
    ASSERT_TRUE(table.readLine(line));
    EXPECT_EQ(line, u"-Engine");
  }
}

Bytes Written(TextEncoding encoding, bool bom, const std::function<void(TextWriter&)>& body,
              const std::filesystem::path& file, const String& path) {
  {
    TextWriter writer(path, OpenMode::Truncate, encoding, bom);
    EXPECT_TRUE(writer.isOpened());
    body(writer);
  }
  return ReadFile(file);
}

TEST_F(TextTest, WriterBytes) {
  auto write = [](const String& text) { return [text](TextWriter& w) { w.write(text); }; };
  struct Case {
    TextEncoding encoding;
    bool bom;
    std::function<void(TextWriter&)> body;
    Bytes expected;
  } cases[] = {
      {TextEncoding::Default, true, write(u"a\nb"), B({'a', '\r', '\n', 'b'})},
      {TextEncoding::Default, false, write(u"a\r\nb"), B({'a', '\r', '\n', 'b'})},
      {TextEncoding::Default, false, write(u"あ"), B({0x82, 0xA0})},
      {TextEncoding::UTF8, false, write(u"a\nb"), B({'a', '\n', 'b'})},
      {TextEncoding::UTF8, true, write(u"あ"), B({0xEF, 0xBB, 0xBF, 0xE3, 0x81, 0x82})},
      {TextEncoding::UTF16BE, true, [](TextWriter& w) { w.writeln(u"x"); },
       B({0xFE, 0xFF, 0, 'x', 0, '\r', 0, '\n'})},
      {TextEncoding::UTF16LE, true, write(u"x"), B({0xFF, 0xFE, 'x', 0})},
      {TextEncoding::UTF8, true, [](TextWriter&) {}, B({0xEF, 0xBB, 0xBF})},
      {TextEncoding::UTF8, false,
       [](TextWriter& w) {
         w.write(u'a');
         w.write(static_cast<const char16_t*>(nullptr));
         w.write(u"");
         w.write(u"\U0001F600");
       },
       B({'a', 0xF0, 0x9F, 0x98, 0x80})},
      {TextEncoding::Default, false,
       [](TextWriter& w) {
         w.write(u"a\r");
         w.write(u"\nb");  // each call starts afresh: CR LF again
       },
       B({'a', '\r', '\r', '\n', 'b'})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Written(c.encoding, c.bom, c.body, F("w.txt"), P("w.txt")), c.expected);
  }
}

TEST_F(TextTest, AppendKeepsTheFileEncodingWithoutASecondMark) {
  WriteFile(F("le.txt"), B({0xFF, 0xFE, 'a', 0}));
  {
    TextWriter writer(P("le.txt"), OpenMode::Append, TextEncoding::UTF8, true);
    EXPECT_EQ(writer.encoding(), TextEncoding::UTF16LE);
    writer.write(u"b");
  }
  EXPECT_EQ(ReadFile(F("le.txt")), B({0xFF, 0xFE, 'a', 0, 'b', 0}));
  {
    TextWriter writer(P("fresh/new.txt"), OpenMode::Append, TextEncoding::UTF16BE, true);
    EXPECT_EQ(writer.encoding(), TextEncoding::UTF8);
    writer.write(u"c");
  }
  EXPECT_EQ(ReadFile(F("fresh/new.txt")), B({0xEF, 0xBB, 0xBF, 'c'}));
  EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(TextTest, WriterFailures) {
  WriteFile(F("blocker"), B("x"));
  TextWriter writer(P("blocker/x.txt"), OpenMode::Truncate);
  EXPECT_FALSE(writer.isOpened());
  writer.write(u"ignored");
  EXPECT_EQ(logged().back(), Message(msg::TextWriter1, P("blocker/x.txt")));

  TextWriter full(u"/dev/full", OpenMode::Truncate);
  ASSERT_TRUE(full.isOpened());
  full.writeln(u"lost");
  EXPECT_FALSE(full.close());
}

TEST_F(TextTest, RoundTripInEveryEncoding) {
  const String text = u"行1 ascii\r\n２行目";
  for (TextEncoding encoding :
       {TextEncoding::Default, TextEncoding::UTF8, TextEncoding::UTF16LE, TextEncoding::UTF16BE}) {
    {
      TextWriter writer(P("r.txt"), OpenMode::Truncate, encoding, true);
      writer.writeln(text);
    }
    TextReader reader(P("r.txt"));
    EXPECT_EQ(reader.encoding(), encoding);
    String line;
    ASSERT_TRUE(reader.readLine(line));
    EXPECT_EQ(line, u"行1 ascii");
    ASSERT_TRUE(reader.readLine(line));
    EXPECT_EQ(line, u"２行目");
    EXPECT_FALSE(reader.readLine(line));
  }
}

}  // namespace
}  // namespace qil
