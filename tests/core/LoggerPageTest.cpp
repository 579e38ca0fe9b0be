// The log page byte for byte and written in place line by line, the level filter, once-only
// lines, the debugger copy and the message table as the logger loads it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "base/Logger.hpp"
#include "core/CLogger.hpp"
#include "core/CoreTestSupport.hpp"
#include "image/Image.hpp"
#include "io/IQuillonConfig.hpp"

namespace qil {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Checks the log page by writing through the static Logger calls and comparing the file, mostly
// byte for byte, with text built here. The fixture runs each test in its own working directory:
// start() builds the engine and opens the page, the test writes lines, and finish() destroys the
// engine so that the footer is written, then returns the page. A sink installed for the same time
// collects what goes to the debugger. Decoding and counting helpers check pictures and lines from
// several threads, and the last tests check the ASCII art without an engine.
std::string Head(const std::string& name) {
  // The page opens with the UTF-8 byte order mark. The name goes in twice, in the title and in the
  // heading.
  return "\xEF\xBB\xBF<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"UTF-8\" />\n"
         "<title>" +
         name +
         " Log</title>\n<style>\n"
         "body\t\t{ background-color: #18202A; font-family: 'Segoe UI','メイリオ','Meiryo',"
         "'ヒラギノ角ゴ Pro W3','Hiragino Kaku Gothic Pro','Osaka','ＭＳ Ｐゴシック','MS PGothic',"
         "'Arial',sans-serif; }\n"
         "h2\t\t\t{ color: #FFEEDD; text-align: center; }\n"
         "p\t\t\t{ margin: 0px 12% 0px; padding: 5px 20px 5px; font-size: 14px; }\n"
         "p.error\t\t{ background: #F03000; color: #000011; }\n"
         "p.fail\t\t{ background: #E08000; color: #001122; }\n"
         "p.warning\t{ background: #D0D020; color: #001133; }\n"
         "p.script\t{ background: #106060; color: #FFEEFF; }\n"
         "p.app\t\t{ background: #202A2A; color: #FFEEDD; }\n"
         "p.info\t\t{ background: #000A0A; color: #FFEEDD; }\n"
         "p.debug\t\t{ background: #001F2F; color: #FFEEDD; }\n"
         "p.c0\t{ color: #FFEEDD; text-align: center; font-size: 20px; }\n"
         "p.c1\t{ color: #FFEEDD; text-align: center; font-size: 12px; }\n"
         "p.c2\t{ color: #AA9988; text-align: center; font-size: 9px; }\n"
         "</style>\n</head>\n<body>\n<h2>" +
         name + " Log</h2>\n";
}

// Captures the debugger copy for the test's life.
class DebuggerCapture {
 public:
  // The sink keeps a pointer to this object, so the object must stay in place until the destructor
  // removes the sink.
  DebuggerCapture() {
    SetDebuggerSink([this](const String& text) {
      // Log lines can come from several threads at once in the threading tests, so the list is
      // guarded.
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(ToUTF8(text));
    });
  }
  // Removes the sink before the mutex and the list it uses are destroyed.
  ~DebuggerCapture() { SetDebuggerSink(nullptr); }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class LoggerPage : public ::testing::Test {
 protected:
  // Builds the engine and initialises the logger; destroy() writes the footer.
  bool start() {
    engine_.emplace(test::ConfigAndLogger());
    return engine_->get<IQuillonLogger>()->init();
  }
  std::string finish() {
    // Destroying the engine writes the footer, so the page is complete only after this. The logger
    // and the configuration must not be used once it has run.
    engine_.reset();
    return test::ReadLogPage();
  }
  IQuillonConfig& config() { return *engine_->get<IQuillonConfig>(); }
  CLogger& logger() { return static_cast<CLogger&>(*engine_->get<IQuillonLogger>()); }

  // The order of these members matters. They are destroyed from last to first, so an engine still
  // alive at the end of a test closes its page while the sink and the directory still exist.
  test::TempWorkingDirectory directory_;
  DebuggerCapture debugger_;
  std::optional<QuillonEngine> engine_;
};

TEST_F(LoggerPage, PageIsHeadLinesRawLinesAndFooterByteForByte) {
  ASSERT_TRUE(start());
  // Normal lines are escaped and end in LF. The raw line below goes out unchanged and ends in CR
  // LF.
  Logger::Write(LogLevel::Info, u"a<b & 'c'");
  Logger::Write(LogLevel::Error, u"\"x\">");
  Logger::WriteRaw(u"<hr width=\"76%\">");
  Logger::Write(LogLevel::Fail, u"f");
  Logger::Write(LogLevel::Warning, u"w");
  Logger::Write(LogLevel::Script, u"s");
  Logger::Write(LogLevel::App, u"p");
  const std::string page = finish();

  const std::string body =
      "<p class=\"info\">a&lt;b &amp; &apos;c&apos;</p>\n"
      "<p class=\"error\">&quot;x&quot;&gt;</p>\n"
      "<hr width=\"76%\">\r\n"
      "<p class=\"fail\">f</p>\n<p class=\"warning\">w</p>\n<p class=\"script\">s</p>\n"
      "<p class=\"app\">p</p>\n";
  // From here on this local name hides the fixture's start().
  const std::string start = Head(test::LogName()) + body;
  ASSERT_THAT(page, StartsWith(start));
  // Valid only because the assertion above proved that the page is at least this long.
  const std::string footer = page.substr(start.size());
  EXPECT_THAT(footer, StartsWith("\n<br>\n<p class=\"c0\">Quillon Engine"));
  EXPECT_TRUE(footer.ends_with("</body>\n</html>"));
  const std::regex c0("<p class=\"c0\">");
  // Counts the matches by walking the regex iterator to its end; the footer holds 33 paragraphs of
  // class c0.
  EXPECT_EQ(
      std::distance(std::sregex_iterator(footer.begin(), footer.end(), c0), std::sregex_iterator()),
      33);
  EXPECT_EQ(footer.find('\r'), std::string::npos) << "only raw lines carry CR";
}

TEST_F(LoggerPage, EachLineIsOnThePageAsItIsWrittenInPlace) {
  const std::string name = test::LogName() + "_log.html";
  // An older page under the same name must be emptied, not appended to; the first comparison after
  // start() shows that.
  test::WriteFile(name, "the page of an earlier run");
  const auto listing = [] {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      names.insert(entry.path().filename().string());
    }
    return names;
  };
  ASSERT_TRUE(start());
  // Emptied at start, then every line in the file as soon as it is written: what a killed run
  // leaves is the page so far, and there is never a second file.
  std::string expected = Head(test::LogName());
  EXPECT_EQ(test::ReadLogPage(), expected);
  Logger::Write(LogLevel::Info, u"first");
  expected += "<p class=\"info\">first</p>\n";
  EXPECT_EQ(test::ReadLogPage(), expected);
  Logger::WriteRaw(u"<hr>");
  expected += "<hr>\r\n";
  EXPECT_EQ(test::ReadLogPage(), expected);
  // One name in the directory means that no temporary file is used, neither while the page is open
  // nor after it is closed.
  EXPECT_EQ(listing(), std::set<std::string>{name});
  const std::string page = finish();
  EXPECT_THAT(page, StartsWith(expected + "\n<br>\n<p class=\"c0\">Quillon Engine"));
  EXPECT_TRUE(page.ends_with("</body>\n</html>"));
  EXPECT_EQ(listing(), std::set<std::string>{name});
}

TEST_F(LoggerPage, DebuggerCopyCarriesTheTagAndTheRawText) {
  ASSERT_TRUE(start());
  Logger::Write(LogLevel::Info, u"a<b & 'c'");
  Logger::WriteRaw(u"<hr>");
  Logger::Write(LogLevel::Debug, u"hidden");
  // Only the first call arrives here. The text is not escaped, a raw line is not copied, and the
  // debug line is dropped by the level in force at start.
  EXPECT_THAT(debugger_.lines(), ElementsAre("[info]a<b & 'c'\n"));
}

TEST_F(LoggerPage, OutputLevelFiltersLevels) {
  ASSERT_TRUE(start());
  struct Case {
    int32_t outputLevel;
    int highestKept;
  };
  for (Case c : {Case{0, 3}, Case{1, 5}, Case{2, 6}}) {
    ASSERT_TRUE(config().setInt(u"Logger.OutputLevel", c.outputLevel));
    for (int level = 0; level <= 6; ++level) {
      Logger::Write(static_cast<LogLevel>(level),
                    FromUTF8("L" + std::to_string(c.outputLevel) + "-" + std::to_string(level)));
    }
  }
  EXPECT_FALSE(config().setInt(u"Logger.OutputLevel", 3));
  const std::string page = finish();
  for (Case c : {Case{0, 3}, Case{1, 5}, Case{2, 6}}) {
    for (int level = 0; level <= 6; ++level) {
      const std::string text = "L" + std::to_string(c.outputLevel) + "-" + std::to_string(level);
      // The brackets around the text make it match a whole paragraph. For example, L1-5 must be
      // present and L1-6 absent.
      EXPECT_EQ(page.find(">" + text + "<") != std::string::npos, level <= c.highestKept) << text;
    }
  }
}

TEST_F(LoggerPage, WriteOnceRecordsTheIdEvenWhenTheLineIsFiltered) {
  ASSERT_TRUE(start());
  // The id is used up although the debug line is filtered, so the later info line with id 7 is
  // dropped too. The level is not part of the key: id 8 stays used when the level changes to
  // Error.
  Logger::WriteOnce(LogLevel::Debug, 7, u"first, filtered");
  Logger::WriteOnce(LogLevel::Info, 7, u"second");
  Logger::WriteOnce(LogLevel::Info, 8, u"third");
  Logger::WriteOnce(LogLevel::Error, 8, u"fourth");
  const std::string page = finish();
  EXPECT_EQ(page.find("second"), std::string::npos);
  EXPECT_THAT(page, HasSubstr("<p class=\"info\">third</p>\n"));
  EXPECT_EQ(page.find("fourth"), std::string::npos);
}

TEST_F(LoggerPage, MessageTableHas154LinesInOneBuffer) {
  ASSERT_TRUE(start());
  EXPECT_EQ(logger().messageCount(), 154u);
  EXPECT_EQ(logger().messageBuffer().length(), 3927u);
  EXPECT_EQ(ToUTF8(logger().getMessage(1)), "-Engine");
  EXPECT_EQ(ToUTF8(logger().getMessage(122)), "-Internet");
  EXPECT_EQ(ToUTF8(Logger::MessageText(msg::XInput5)),
            "XInput 関数のロードでエラーが発生しました。 コントローラーは使用できません。");
  EXPECT_EQ(ToUTF8(Logger::MessageText(msg::Internet31)), "ダウンロードスレッドを中断しました。");
  // Ids run from 0 to 153, so 154 is the first one past the end and gives an empty text.
  EXPECT_EQ(ToUTF8(logger().getMessage(154)), "");
  EXPECT_EQ(FileSystem::Size(u"/64000"), 8158);
}

// The names generated when building and the table the logger loads agree: every named line
// takes the arguments its name says, and section headings have no name.
TEST_F(LoggerPage, GeneratedMessageNamesMatchTheLoadedTable) {
  ASSERT_TRUE(start());
  auto arguments = [](const std::string& text) {
    size_t count = 0;
    // Steps two characters past each match, so every pair of braces is counted once.
    for (size_t at = text.find("{}"); at != std::string::npos; at = text.find("{}", at + 2)) {
      ++count;
    }
    return count;
  };
  size_t named = 0;
  for (const MessageEntry& entry : msg::kAll) {
    const std::string text = ToUTF8(logger().getMessage(entry.id));
    ASSERT_FALSE(text.empty()) << entry.id;
    EXPECT_NE(text[0], '-') << entry.id;
    if (entry.id != msg::Table1) {  // the table's first line numbers its fields
      EXPECT_EQ(arguments(text), entry.placeholders) << text;
    }
    ++named;
  }
  size_t headings = 0;
  for (uint32_t id = 0; id < logger().messageCount(); ++id) {
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // the leading dash of a heading.
    headings += ToUTF8(logger().getMessage(id)).rfind("-", 0) == 0 ? 1 : 0;
  }
  // Each line of the table is either named or a heading, so a line that was neither would make the
  // sum fall short.
  EXPECT_EQ(named + headings, logger().messageCount());
  EXPECT_EQ(msg::HandleManager3.kPlaceholders, 1u);
  EXPECT_EQ(uint32_t{msg::Engine1}, 2u);
}

TEST_F(LoggerPage, LinesFromManyThreadsNeverInterleave) {
  ASSERT_TRUE(start());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop changes t while the threads run.
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) {
        Logger::Write(LogLevel::Info, FromUTF8("thread " + std::to_string(t) + " line " +
                                               std::to_string(i) + " end"));
      }
    });
  }
  // The threads must be done before finish(), which destroys the logger they write to.
  for (std::thread& thread : threads) thread.join();
  const std::string page = finish();
  const std::regex line("<p class=\"info\">thread \\d line \\d+ end</p>\n");
  // The pattern needs a whole line with its end, so a line broken up by another thread would be
  // missed and the count would fall below 4 * 200 = 800.
  EXPECT_EQ(
      std::distance(std::sregex_iterator(page.begin(), page.end(), line), std::sregex_iterator()),
      800);
}

TEST_F(LoggerPage, OnceOnlyIdsRaceToExactlyOneLine) {
  ASSERT_TRUE(start());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      // Four threads offer the same 100 ids. Testing an id and recording it must be one step, or
      // two threads could both find it new and write it.
      for (uint32_t id = 0; id < 100; ++id) {
        Logger::WriteOnce(LogLevel::Info, id,
                          FromUTF8("id " + std::to_string(id) + " from " + std::to_string(t)));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::string page = finish();
  for (uint32_t id = 0; id < 100; ++id) {
    // The space after the number keeps id 1 from matching id 10. Whichever thread wins is
    // accepted, but only one may.
    const std::regex line("<p class=\"info\">id " + std::to_string(id) + " from \\d</p>\n");
    EXPECT_EQ(
        std::distance(std::sregex_iterator(page.begin(), page.end(), line), std::sregex_iterator()),
        1)
        << id;
  }
}

TEST_F(LoggerPage, SettingsRejectOutOfRangeValues) {
  ASSERT_TRUE(start());
  EXPECT_FALSE(config().setInt(u"Logger.MaxImageSize", 0));
  EXPECT_TRUE(config().setInt(u"Logger.MaxImageSize", 8192));
  // Numbers given as text may be hexadecimal: 0x40 is 64, inside the accepted range.
  EXPECT_TRUE(config().setString(u"Logger.MaxImageSize", u"0x40"));
  EXPECT_FALSE(config().setInt(u"Logger.ImageQuality", 101));
  EXPECT_FALSE(config().setString(u"Logger.bAsciiArt", u"yes"));
  EXPECT_TRUE(config().setBool(u"Logger.bAsciiArt", false));
}

// Collects 6 bits per character and emits a byte whenever 8 or more are waiting. For "/9j" the
// values are 63, 61 and 35: the first two give 0xFF with 4 bits left, and the third completes
// 0xD8.
std::string DecodeBase64(const std::string& text) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const size_t value = kAlphabet.find(c);
    // The padding sign is not in the alphabet, so decoding stops there, as it does at any other
    // foreign character.
    if (value == std::string::npos) break;
    bits = (bits << 6) | static_cast<uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return bytes;
}

TEST_F(LoggerPage, LargePictureIsFittedAndLoggedAsJpegWithItsLoggedSize) {
  ASSERT_TRUE(start());
  logger().writeImage(LogLevel::Info, Image(1024, 768, Color{255, 255, 255, 255}), u"a<b");
  const std::string page = finish();
  // The match holds iterators into page, so page must stay alive and unchanged while the match is
  // read.
  const std::smatch match = [&page] {
    std::smatch m;
    std::regex_search(
        page, m,
        std::regex("<p class=\"info\"><img src=\"data:image/jpeg;base64,([A-Za-z0-9+/=]+)"
                   "\" width=\"256\" height=\"192\">a&lt;b</p>\n"));
    return m;
  }();
  // A successful search gives the whole match and one group, so 2 entries; a failed one gives
  // none. Both sides of the picture are divided by 4, from 1024 x 768 to 256 x 192.
  ASSERT_EQ(match.size(), 2u) << "no picture line of 256 x 192";
  const std::string jpeg = DecodeBase64(match[1].str());
  // FF D8 is the marker that starts a JPEG file.
  EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
  // The art is 115 columns by 40 rows; white pixels are spaces.
  const std::vector<std::string> lines = debugger_.lines();
  ASSERT_EQ(lines.size(), 1u);
  const std::string row(115, ' ');
  std::string art = "[info]a<b\n";
  for (int i = 0; i < 40; ++i) art += row + "\n";
  // The debugger text is not escaped, and the art follows it on a new line. The extra newline at
  // the end closes the log line itself.
  EXPECT_EQ(lines[0], art + "\n");
}

TEST_F(LoggerPage, QualityHundredLogsPngAndEmptyPicturesOnlyTheDebuggerText) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(config().setInt(u"Logger.ImageQuality", 100));
  ASSERT_TRUE(config().setBool(u"Logger.bAsciiArt", false));
  // With the art turned off the debugger gets only the text. The picture is already small and
  // keeps its 8 x 4 size on the page.
  logger().writeImage(LogLevel::Warning, Image(8, 4, Color{0, 0, 0, 255}), u"small");
  // An empty picture writes nothing to the page, but its text still reaches the debugger.
  logger().writeImage(LogLevel::Warning, Image(), u"empty");
  logger().writeImageOnce(LogLevel::Warning, Image(2, 2), u"once", 3);
  // Id 3 was used by the line before, so this one reaches neither the page nor the debugger.
  logger().writeImageOnce(LogLevel::Warning, Image(2, 2), u"twice", 3);
  const std::string page = finish();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(page, m,
                                std::regex("data:image/png;base64,([A-Za-z0-9+/=]+)\" width=\"8\" "
                                           "height=\"4\">small</p>\n")));
  // A PNG file starts with one non-text byte followed by the letters PNG, hence the offset of 1.
  EXPECT_EQ(DecodeBase64(m[1].str()).substr(1, 3), "PNG");
  EXPECT_EQ(page.find(">empty<"), std::string::npos);
  EXPECT_EQ(page.find("twice"), std::string::npos);
  EXPECT_THAT(debugger_.lines(),
              ElementsAre("[warning]small\n", "[warning]empty\n", "[warning]once\n"));
}

TEST(LoggerAsciiArt, SizeFollowsTheSmallestFactor) {
  struct Case {
    uint32_t width, height;
    size_t columns, rows;
  };
  // Each case meets a different limit: 1024 x 768 comes down to 40 rows, 320 x 40 to 160 columns,
  // 100 x 10 keeps its 100 columns, and 1 x 1 still gives one character. Rows shrink more than
  // columns, as 10 rows become 4 at full width.
  for (Case c :
       {Case{1024, 768, 115, 40}, Case{320, 40, 160, 9}, Case{100, 10, 100, 4}, Case{1, 1, 1, 1}}) {
    const std::string art = ToUTF8(AsciiArt(Image(c.width, c.height, Color{0, 0, 0, 255})));
    ASSERT_FALSE(art.empty());
    EXPECT_EQ(art[0], '\n');
    const std::string row = std::string(c.columns, '#') + "\n";
    std::string expected = "\n";
    for (size_t i = 0; i < c.rows; ++i) expected += row;
    EXPECT_EQ(art, expected) << c.width << " x " << c.height;
  }
  // An empty picture gives an empty text, without even the leading newline.
  EXPECT_EQ(ToUTF8(AsciiArt(Image())), "");
}

TEST(LoggerAsciiArt, BrightnessPicksTheRampCharacter) {
  struct Case {
    Color color;
    char character;
  };
  // Full red and full green give different characters, so the channels are weighted and not simply
  // averaged. Black takes the densest character and white the space.
  for (Case c : {Case{{0, 0, 0, 255}, '#'}, Case{{255, 255, 255, 255}, ' '},
                 Case{{255, 0, 0, 255}, '0'}, Case{{0, 255, 0, 255}, '|'},
                 Case{{128, 128, 128, 255}, 'V'}, Case{{200, 200, 200, 255}, '"'}}) {
    const std::string art = ToUTF8(AsciiArt(Image(1, 1, c.color)));
    EXPECT_EQ(art, std::string("\n") + c.character + "\n");
  }
}

}  // namespace
}  // namespace qil
