// Built without the message table: init fails, and the page says so between head and footer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/Logger.hpp"
#include "core/CoreTestSupport.hpp"

namespace qil {
namespace {

TEST(LoggerWithoutMessageTable, InitFailsAndThePageSaysSo) {
  test::TempWorkingDirectory directory;
  {
    QuillonEngine engine(test::ConfigAndLogger());
    EXPECT_FALSE(engine.get<IQuillonLogger>()->init());
    EXPECT_EQ(ToUTF8(Logger::MessageText(msg::Engine1)), "");
    // Not ready: dropped, no crash.
    Logger::WriteMessage(LogLevel::Error, msg::BinaryReader2, String(u"x"));
  }
  const std::string page = test::ReadLogPage();
  const std::string line = "<p class=\"error\">Log messages not found</p>\r\n\n<br>\n";
  EXPECT_NE(page.find(" Log</h2>\n" + line), std::string::npos);
  EXPECT_TRUE(page.ends_with("</body>\n</html>"));
}

}  // namespace
}  // namespace qil
