// CSVReader field syntax and getters; CSVWriter output byte for byte.
#include <gmock/gmock.h>

#include "IoTest.hpp"
#include "io/CSVReader.hpp"
#include "io/CSVWriter.hpp"
#include "text/Format.hpp"

namespace qil {
namespace {

using test::B;
using test::Bytes;
using test::ReadFile;
using test::WithBOM;
using test::WriteFile;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

class CSVTest : public test::IoTest {};

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  for (const String& field : CSVReader::SplitLine(FromUTF8(line))) fields.push_back(ToUTF8(field));
  return fields;
}

TEST(CSVReaderSyntax, FieldTable) {
  struct Case {
    std::string line;
    std::vector<std::string> fields;
  } cases[] = {
      {R"("a","b","c")", {"a", "b", "c"}},
      {R"("a", "b")", {"a", " b"}},
      {"a,b,", {"a", "b", ""}},
      {",", {"", ""}},
      {"x", {"x"}},
      {" \tpad ", {" \tpad "}},
      {R"("a,b")", {"a,b"}},
      {R"(a\,b)", {"a,b"}},
      {R"(a"b"c)", {"abc"}},
      {R"("a""b")", {"ab"}},
      {R"("x\"y")", {"x\"y"}},
      {R"("abc)", {"abc"}},
      {R"(a\\b)", {"a\\b"}},
      {R"(a\nb)", {"a\nb"}},
      {R"("\,",z)", {",", "z"}},
      // Not escapes: the backslash and what follows stay (a dropped Windows path survives).
      {R"(C:\Users\x.csv,1)", {"C:\\Users\\x.csv", "1"}},
      {R"(end\)", {"end\\"}},
      {R"(\q)", {"\\q"}},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(Fields(c.line), ElementsAreArray(c.fields)) << c.line;
  }
}

TEST_F(CSVTest, RowsSkipEmptyLinesAndGettersDefault) {
  WriteFile(F("s.csv"), B({0xEF, 0xBB, 0xBF}));
  Bytes body = B("\r\n\"a\",\"010\",\"0x10\",\" TRUE \"\r\n\r\n\"b\",\"x7\"\r\n");
  Bytes content = ReadFile(F("s.csv"));
  content.insert(content.end(), body.begin(), body.end());
  WriteFile(F("s.csv"), content);

  CSVReader csv(P("s.csv"));
  ASSERT_TRUE(csv.isOpened());
  ASSERT_EQ(csv.rows(), 2u);
  EXPECT_EQ(csv.columns(0), 4u);
  EXPECT_EQ(csv.columns(1), 2u);
  EXPECT_EQ(csv.columns(5), 0u);
  EXPECT_EQ(csv.get<String>(0, 0), u"a");
  EXPECT_EQ(csv.get<int32_t>(0, 1), 8);
  EXPECT_EQ(csv.get<int32_t>(0, 2), 16);
  EXPECT_TRUE(csv.get<bool>(0, 3));
  EXPECT_EQ(csv.get<String>(1, 0), u"b");
  EXPECT_FALSE(csv.getOpt<int32_t>(1, 1).hasValue());
  EXPECT_FALSE(csv.lookup(1, 2).hasValue());
  EXPECT_EQ(csv.get<String>(1, 2), u"");
  EXPECT_EQ(csv.get<int32_t>(9, 0), 0);
  EXPECT_FALSE(csv.get<bool>(0, 0));

  csv.close();
  EXPECT_FALSE(csv.isOpened());
  EXPECT_EQ(csv.rows(), 0u);
}

TEST_F(CSVTest, FieldsOfManyRowsKeepTheirPlaces) {
  // Rows of 1 to 7 fields, some empty, some escaped; every cell reads back where it was.
  std::string text;
  const auto cell = [](int row, int column) {
    return column % 3 == 2 ? std::string() : std::to_string(row) + "-" + std::to_string(column);
  };
  for (int row = 0; row < 1000; ++row) {
    for (int column = 0; column <= row % 7; ++column) {
      if (column > 0) text += ',';
      text += column == 1 ? "\"" + cell(row, column) + "\\,\"" : cell(row, column);
    }
    text += "\r\n";
  }
  WriteFile(F("m.csv"), Bytes(text.begin(), text.end()));
  CSVReader csv(P("m.csv"));
  ASSERT_EQ(csv.rows(), 1000u);
  for (size_t row = 0; row < 1000; ++row) {
    ASSERT_EQ(csv.columns(row), row % 7 + 1) << row;
    for (size_t column = 0; column <= row % 7; ++column) {
      const std::string expected =
          cell(static_cast<int>(row), static_cast<int>(column)) + (column == 1 ? "," : "");
      ASSERT_EQ(ToUTF8(csv.get<String>(row, column)), expected) << row << "," << column;
    }
    EXPECT_FALSE(csv.lookup(row, row % 7 + 1).hasValue());
  }
}

TEST_F(CSVTest, EmptyLinesOnlyAndMissingFile) {
  WriteFile(F("e.csv"), B("\r\n\r\n\n"));
  EXPECT_EQ(CSVReader(P("e.csv")).rows(), 0u);
  EXPECT_TRUE(CSVReader(P("e.csv")).isOpened());
  EXPECT_THAT(logged(), IsEmpty());

  CSVReader missing(P("missing.csv"));
  EXPECT_FALSE(missing.isOpened());
  EXPECT_EQ(missing.rows(), 0u);
  EXPECT_EQ(missing.get<String>(0, 0), u"");
  EXPECT_THAT(logged(), ElementsAre(Message(msg::BinaryReader2, P("missing.csv")),
                                    Message(msg::TextReader1, P("missing.csv"))));
}

TEST_F(CSVTest, ReaderWatchesItsFile) {
  WriteFile(F("w.csv"), B("1\n"));
  CSVReader csv(P("w.csv"));
  EXPECT_EQ(monitor().refCount(P("w.csv")), 1);
  CSVReader copy = csv;  // copies share the table and the watch
  csv.close();
  EXPECT_EQ(monitor().refCount(P("w.csv")), 0);
}

TEST_F(CSVTest, WriterQuotesEveryField) {
  {
    CSVWriter csv(P("out.csv"));
    ASSERT_TRUE(csv.isOpened());
    csv.write(u"a");
    csv.write(1);
    csv.write(true);
    csv.nextLine();
    csv.write(static_cast<const char16_t*>(nullptr));
    csv.write(String(u"has \"quote\""));
    csv.write(-7);
    EXPECT_TRUE(csv.close());  // mid-line: CR LF added
    csv.write(u"late");
  }
  EXPECT_EQ(ReadFile(F("out.csv")),
            WithBOM("\"a\",\"1\",\"true\"\r\n\"\",\"has \"quote\"\",\"-7\"\r\n"));
  {
    CSVWriter csv(P("one.csv"));
    csv.write(false);
    csv.nextLine();
  }
  EXPECT_EQ(ReadFile(F("one.csv")), WithBOM("\"false\"\r\n"));
  { CSVWriter csv(P("none.csv")); }
  EXPECT_EQ(ReadFile(F("none.csv")), WithBOM(""));
}

TEST_F(CSVTest, WriterFailuresAreReported) {
  WriteFile(F("blocker"), B("x"));
  CSVWriter blocked(P("blocker/s.csv"));
  EXPECT_FALSE(blocked.isOpened());
  blocked.write(u"x");
  EXPECT_FALSE(blocked.close());
  CSVWriter full(u"/dev/full");
  full.write(u"x");
  EXPECT_FALSE(full.close());
}

TEST_F(CSVTest, ReadsShiftJISAndUTF16Files) {
  WriteFile(F("sjis.csv"), B({'"', 0x83, 0x41, '"', ',', 0x83, 0x43, '\r', '\n'}));  // ア,イ
  CSVReader sjis(P("sjis.csv"));
  ASSERT_EQ(sjis.rows(), 1u);
  EXPECT_EQ(sjis.get<String>(0, 0), u"ア");
  EXPECT_EQ(sjis.get<String>(0, 1), u"イ");
  WriteFile(F("le.csv"), B({0xFF, 0xFE, 'a', 0, ',', 0, '2', 0, '\r', 0, '\n', 0}));
  CSVReader le(P("le.csv"));
  ASSERT_EQ(le.rows(), 1u);
  EXPECT_EQ(le.get<int32_t>(0, 1), 2);
}

TEST_F(CSVTest, RoundTripOfPlainFields) {
  {
    CSVWriter csv(P("r.csv"));
    csv.nextLine();  // the score file starts with an empty line
    csv.write(u"タブ, 譜");
    csv.write(120);
    csv.nextLine();
  }
  CSVReader csv(P("r.csv"));
  ASSERT_EQ(csv.rows(), 1u);
  EXPECT_EQ(csv.get<String>(0, 0), u"タブ, 譜");
  EXPECT_EQ(csv.get<int32_t>(0, 1), 120);
}

// Every row of both readers, each field as UTF-8.
std::vector<std::vector<std::string>> TableRows(const String& path) {
  std::vector<std::vector<std::string>> rows;
  const CSVReader csv(path);
  for (size_t row = 0; row < csv.rows(); ++row) {
    rows.emplace_back();
    for (size_t column = 0; column < csv.columns(row); ++column) {
      rows.back().push_back(ToUTF8(String(csv.field(row, column))));
    }
  }
  return rows;
}

std::vector<std::vector<std::string>> StreamedRows(const String& path) {
  std::vector<std::vector<std::string>> rows;
  CSVRowReader csv(path);
  while (csv.next()) {
    rows.emplace_back();
    for (size_t column = 0; column < csv.columns(); ++column) {
      rows.back().push_back(ToUTF8(String(csv.field(column))));
    }
  }
  EXPECT_EQ(csv.columns(), 0u);
  return rows;
}

TEST_F(CSVTest, RowsAcrossTheReadBlocks) {
  // A row whose quoted, escaped field and last field stand at and across the edge of the
  // reader's first 64 KiB block, each byte of them on the edge in turn, then a last line
  // without a newline: the table and the row reader both give its fields.
  const std::string tail = ",\"x\\,y\",z\r\n";
  for (size_t lead = 65536 - tail.size(); lead <= 65536; ++lead) {
    SCOPED_TRACE(lead);
    const std::string text = std::string(lead, 'a') + tail + "\"last\"";
    WriteFile(F("b.csv"), B(text));
    const std::vector<std::vector<std::string>> expected = {{std::string(lead, 'a'), "x,y", "z"},
                                                            {"last"}};
    EXPECT_EQ(TableRows(P("b.csv")), expected);
    EXPECT_EQ(StreamedRows(P("b.csv")), expected);
  }
}

TEST_F(CSVTest, RowReaderGivesTheTableRowsAndGetters) {
  const Bytes files[] = {
      B("\r\n\"a\",\"010\",\"0x10\",\" TRUE \"\r\n\r\n\"b\",\"x7\"\r\n"),
      B("\r\n\r\n\n"),
      B({0xEF, 0xBB, 0xBF, '"', 0xE3, 0x82, 0xBF, ',', '"', ',', 'a', '\\', 'n', '\r', '\n', ','}),
      B({0xFF, 0xFE, 'a', 0, ',', 0, '2', 0, '\r', 0, '\n', 0}),
      B({'"', 0x83, 0x41, '"', ',', 0x83, 0x43, '\r', '\n'}),
      B({'a', 0, 'b', ',', 'c', 0x80, 'd'}),
  };
  for (const Bytes& file : files) {
    SCOPED_TRACE(::testing::PrintToString(file));
    WriteFile(F("r.csv"), file);
    EXPECT_EQ(StreamedRows(P("r.csv")), TableRows(P("r.csv")));
  }
  WriteFile(F("r.csv"), files[0]);
  CSVRowReader csv(P("r.csv"));
  ASSERT_TRUE(csv.isOpened());
  EXPECT_EQ(csv.size(), static_cast<int64_t>(files[0].size()));
  EXPECT_EQ(csv.columns(), 0u);
  ASSERT_TRUE(csv.next());
  EXPECT_EQ(csv.columns(), 4u);
  EXPECT_EQ(csv.get<String>(0), u"a");
  EXPECT_EQ(csv.get<int32_t>(1), 8);
  EXPECT_EQ(csv.get<int32_t>(2), 16);
  EXPECT_TRUE(csv.get<bool>(3));
  EXPECT_FALSE(csv.getOpt<String>(4).hasValue());
  EXPECT_TRUE(csv.field(4).empty());
  ASSERT_TRUE(csv.next());
  EXPECT_FALSE(csv.getOpt<int32_t>(1).hasValue());
  EXPECT_FALSE(csv.getOpt<bool>(0).hasValue());
  EXPECT_FALSE(csv.next());
  EXPECT_FALSE(csv.next());
  EXPECT_EQ(csv.get<int32_t>(0), 0);
  EXPECT_THAT(logged(), IsEmpty());

  CSVRowReader missing(P("missing.csv"));
  EXPECT_FALSE(missing.isOpened());
  EXPECT_FALSE(missing.next());
  EXPECT_EQ(missing.size(), 0);
  EXPECT_THAT(logged(), ElementsAre(Message(msg::BinaryReader2, P("missing.csv")),
                                    Message(msg::TextReader1, P("missing.csv"))));
}

// Lines the row reader splits straight from the read buffer when they are plain ASCII, beside
// lines that only look so (a CR inside, a NUL, a byte of a longer character, a tab), each
// after a longer row whose units and field ends the row reader keeps: both readers give the
// same rows, and a line of the field table gives its fields.
TEST_F(CSVTest, RowReaderSplitsLinesAsTheTableDoes) {
  const std::string longer = "\"a long first field\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\"";
  struct Case {
    std::string line;
    std::vector<std::string> fields;
  } cases[] = {
      {R"("","C4","4","","","Play","0")", {"", "C4", "4", "", "", "Play", "0"}},
      {R"(a\,b,"c\"d",\\,e\n,f\)", {"a,b", "c\"d", "\\", "e\n", "f\\"}},
      {",,", {"", "", ""}},
      {"x\ty", {"x\ty"}},
      {"a\rb,c", {"ab", "c"}},
      {"a\r\r", {"a"}},
      {"\r", {}},
  };
  for (const Case& c : cases) {
    for (const char* end : {"\n", "\r\n", ""}) {
      SCOPED_TRACE(c.line + " / " + ::testing::PrintToString(std::string(end)));
      const std::string text = longer + "\r\n" + c.line + end;
      WriteFile(F("l.csv"), WithBOM(text));
      const std::vector<std::vector<std::string>> rows = TableRows(P("l.csv"));
      EXPECT_EQ(StreamedRows(P("l.csv")), rows);
      ASSERT_FALSE(rows.empty());
      if (!c.fields.empty()) {
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[1], c.fields);
      } else {
        EXPECT_EQ(rows.size(), 1u);
      }
    }
  }
  for (const Bytes& line : {B({'a', 0, 'b', ',', 'c'}), B({'"', 0xC3, 0xA9, '"', ',', 'x'}),
                            B({'a', 0xFF, ',', 'b'}), B({'a', '\r', 'x', '\n', 'y'})}) {
    SCOPED_TRACE(::testing::PrintToString(line));
    Bytes file = WithBOM(longer + "\r\n");
    file.insert(file.end(), line.begin(), line.end());
    file.push_back('\n');
    WriteFile(F("l.csv"), file);
    EXPECT_EQ(StreamedRows(P("l.csv")), TableRows(P("l.csv")));
  }
}

// Lines of every kind of field, shifted a byte at a time across the row reader's 64-byte steps
// and its sixteen-byte copies: quoted and bare fields, quoted commas, quotes inside a field,
// a quote left open to the line's end, long quoted fields, an escape. Both readers give the
// same rows.
TEST_F(CSVTest, RowReaderSplitsMixedLinesAtEveryOffsetAsTheTableDoes) {
  const std::string kinds[] = {
      R"("","C4","4","","","Play","0","","0")",
      R"("a,b",x"y"z,"","seventeen bytes..","sixteen bytes...",,)",
      R"("ab""cd",e,"f,g,h","",""x,"open)",
      R"("one","two\,three","four")",
  };
  for (const std::string& kind : kinds) {
    for (size_t shift = 0; shift < 70; ++shift) {
      SCOPED_TRACE(::testing::Message() << kind << " after " << shift);
      const std::string line = "\"" + std::string(shift, 'p') + "\"," + kind + "," + kind;
      WriteFile(F("m.csv"), WithBOM(line + "\r\n" + kind + "\n"));
      const std::vector<std::vector<std::string>> rows = TableRows(P("m.csv"));
      ASSERT_EQ(rows.size(), 2u);
      EXPECT_EQ(StreamedRows(P("m.csv")), rows);
    }
  }
}

// Numbers as the readers read them, short decimals and every other form: the text's own
// reading of each field.
TEST_F(CSVTest, RowReaderReadsNumbersAsTheTableDoes) {
  const char* fields[] = {
      "4",  "16", "0",  "7 ",          "010", "0x10", "123456789", "999999999", "1234567890", "12a",
      " 5", "+5", "-5", "99999999999", "",    "x",    "1.5",       "09",        "2147483648", "00"};
  std::string line;
  for (const char* field : fields)
    line += std::string(line.empty() ? "" : ",") + "\"" + field + "\"";
  WriteFile(F("n.csv"), WithBOM(line + "\r\n"));
  const CSVReader table(P("n.csv"));
  CSVRowReader rows(P("n.csv"));
  ASSERT_TRUE(rows.next());
  ASSERT_EQ(rows.columns(), std::size(fields));
  for (size_t column = 0; column < std::size(fields); ++column) {
    SCOPED_TRACE(fields[column]);
    const Optional<int32_t> expected = ParseOpt<int32_t>(FromUTF8(fields[column]));
    for (const Optional<int32_t>& read :
         {table.getOpt<int32_t>(0, column), rows.getOpt<int32_t>(column)}) {
      ASSERT_EQ(read.hasValue(), expected.hasValue());
      if (expected.hasValue()) {
        EXPECT_EQ(read.value(), expected.value());
      }
    }
  }
  EXPECT_EQ(rows.get<int32_t>(6), 123456789);
  EXPECT_EQ(rows.get<int32_t>(4), 8);
}

// Readers built with no engine at all (monitoring included) must not crash.
TEST(CSVReaderWithoutEngine, OpensAndMonitorsNothing) {
  ASSERT_EQ(QuillonEngine::instance, nullptr);
  CSVReader missing(u"/nonexistent/q.csv");
  EXPECT_FALSE(missing.isOpened());
  CSVReader resource(u"/64990");
  EXPECT_TRUE(resource.isOpened());
  EXPECT_EQ(resource.get<int32_t>(0, 0), 01234567);  // "0123456789": octal up to the 8
}

}  // namespace
}  // namespace qil
