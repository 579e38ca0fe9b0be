// The public logging functions: message texts, placeholder formatting and its errors, once-only
// lines, and logging with no engine.
#include "base/Logger.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/CapturingLogger.hpp"

namespace qil {
namespace {

using ::testing::ElementsAre;

TEST(Logger, MessageTextComesFromTheTable) {
  test::LoggerEngine engine;
  EXPECT_EQ(ToUTF8(Logger::MessageText(msg::Table1)), "TEST{2}_{1}_{0}");
  EXPECT_EQ(ToUTF8(Logger::MessageText(msg::Engine1)), "メインスレッドを開始しました。");
  EXPECT_EQ(ToUTF8(Logger::MessageText(msg::Internet31)), "ダウンロードスレッドを中断しました。");
  EXPECT_EQ(ToUTF8(Logger::MessageText(MessageId<154, 0>{})), "")
      << "a number past the table gives an empty text";
}

TEST(Logger, WriteMessageFillsPlaceholders) {
  test::LoggerEngine engine;
  Logger::WriteMessage(LogLevel::Info, msg::BinaryReader2, String(u"a.txt"));
  Logger::WriteMessage(LogLevel::Fail, msg::INIReader4, String(u"x.ini"), uint32_t{12});
  Logger::WriteMessage(LogLevel::Info, msg::Table1, 1, 2, 3);  // positional: {2}_{1}_{0}
  EXPECT_THAT(engine.logger().utf8Texts(),
              ElementsAre("BinaryReader \"a.txt\" のオープンに失敗しました。",
                          "INIReader \"x.ini\"(12): error: unmatched '['", "TEST3_2_1"));
  EXPECT_EQ(engine.logger().lines()[1].level, LogLevel::Fail);
}

TEST(Logger, FormatMismatchIsLoggedInsteadOfThrown) {
  test::LoggerEngine engine;
  // A table whose line 0 takes other arguments than its name says (the names are made from the
  // table the engine was built with; the table read at run time may differ).
  constexpr MessageId<0, 1> stale;
  Logger::WriteMessage(LogLevel::Info, stale, String(u"only one"));  // needs three arguments
  auto lines = engine.logger().lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, LogLevel::Fail);
  EXPECT_THAT(ToUTF8(lines[0].text), ::testing::HasSubstr("message 0"));
  EXPECT_EQ(ToUTF8(lines[1].text), "TEST{2}_{1}_{0}") << "the unformatted text is kept";
}

TEST(Logger, WriteOnceWritesAnIdOnlyOnce) {
  test::LoggerEngine engine;
  Logger::WriteOnce(LogLevel::Warning, 5, u"first");
  Logger::WriteOnce(LogLevel::Error, 5, u"second");
  Logger::WriteOnce(LogLevel::Info, 6, u"other");
  EXPECT_THAT(engine.logger().utf8Texts(), ElementsAre("first", "other"));
  EXPECT_EQ(engine.logger().lines()[0].level, LogLevel::Warning);
}

TEST(Logger, WithoutAnEngineLinesAreDropped) {
  ASSERT_EQ(QuillonEngine::instance, nullptr);
  Logger::Write(LogLevel::Error, u"nobody listens");
  Logger::WriteMessage(LogLevel::Error, msg::BinaryReader2, String(u"x"));
  EXPECT_EQ(ToUTF8(Logger::MessageText(msg::Engine1)), "");
}

}  // namespace
}  // namespace qil
