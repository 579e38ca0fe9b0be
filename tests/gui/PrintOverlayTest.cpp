// The debug console's text rules: wrapping at the window's width limit, the 100-line history and
// the lines that fit the window's height.
#include <gtest/gtest.h>

#include "gui/CApplicationUtility.hpp"

namespace qil {
namespace {

TEST(PrintRules, WidthAndVisibleLinesFollowTheWindow) {
  struct Row {
    int32_t size;
    int32_t expected;
  };
  // The limit is one character per 16 pixels with a minimum of 10: 640 / 16 = 40 and 176 / 16 =
  // 11, while 100 / 16 = 6 is raised to 10.
  for (const Row& row : {Row{640, 40}, Row{100, 10}, Row{0, 10}, Row{176, 11}}) {
    EXPECT_EQ(print_rules::WidthLimit(row.size), row.expected) << row.size;
  }
  EXPECT_EQ(print_rules::VisibleLines(480, 15), 30);
  EXPECT_EQ(print_rules::VisibleLines(60, 15), 5);  // never fewer than 5
  EXPECT_EQ(print_rules::VisibleLines(0, 15), 5);
}

TEST(PrintConsole, WrapsAtTheLimitAndLineFeedsFinishLines) {
  Point size{640, 480};
  // The size is captured by reference, so the later assignment to size changes the limit for text
  // printed after it.
  CApplicationUtility console([&size] { return size; });
  console.print(String(45, u'a'));
  ASSERT_EQ(console.history().size(), 1u);
  EXPECT_EQ(console.history()[0], String(40, u'a'));
  EXPECT_EQ(console.currentLine(), String(5, u'a'));
  // The first line feed moves the five waiting characters into the history, and the second
  // finishes a line that is still empty.
  console.print(u"\n\n");
  ASSERT_EQ(console.history().size(), 3u);
  EXPECT_EQ(console.history()[1], String(5, u'a'));
  EXPECT_EQ(console.history()[2], String());  // two line feeds: one empty line more
  size = {100, 480};
  console.print(u"0123456789xy");
  EXPECT_EQ(console.history().back(), String(u"0123456789"));
  EXPECT_EQ(console.currentLine(), String(u"xy"));
  console.clearPrint();
  EXPECT_TRUE(console.history().empty());
  EXPECT_TRUE(console.currentLine().empty());
}

TEST(PrintConsole, KeepsTheLast100LinesAndShowsThoseThatFit) {
  CApplicationUtility console([] { return Point{640, 480}; });
  for (int i = 0; i < 150; ++i) console.print(WidenASCII(std::to_string(i)) + u"\n");
  ASSERT_EQ(console.history().size(), 100u);
  EXPECT_EQ(console.history().front(), String(u"50"));
  EXPECT_EQ(console.history().back(), String(u"149"));
  console.print(u"now");
  // The limit of 30 applies to the finished lines only; the current line comes on top, without a
  // line feed.
  const String text = print_rules::ConsoleText(console.history(), console.currentLine(), 30);
  String expected;
  for (int i = 120; i < 150; ++i) expected += WidenASCII(std::to_string(i)) + u"\n";
  expected += u"now";
  EXPECT_EQ(text, expected);
  EXPECT_EQ(print_rules::ConsoleText({}, u"", 5), String());
}

}  // namespace
}  // namespace qil
