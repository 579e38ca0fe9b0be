// Files that end before their recorded size (truncated while open, kernel status files) end
// the read where the data ends, and what is not a regular file is refused without waiting.
#include <gmock/gmock.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>

#include "IoTest.hpp"
#include "io/BinaryReader.hpp"
#include "io/CSVReader.hpp"
#include "io/INIReader.hpp"
#include "io/TextReader.hpp"

namespace qil {
namespace {

using test::WriteFile;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class ShortAndSpecialFilesTest : public test::IoTest {};

// Runs `work` on a thread; a read that never ends stops the whole test binary with a
// message, since such a thread cannot be stopped.
void FinishesWithinBound(const char* what, std::function<void()> work) {
  auto done = std::async(std::launch::async, std::move(work));
  if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    std::fprintf(stderr, "%s did not finish\n", what);
    std::abort();
  }
  done.get();
}

// Every line of the reader in UTF-8, stopping after `limit` lines.
std::vector<std::string> ReadLines(TextReader& reader, size_t limit) {
  std::vector<std::string> lines;
  String line;
  while (lines.size() < limit && reader.readLine(line)) lines.push_back(ToUTF8(line));
  return lines;
}

TEST_F(ShortAndSpecialFilesTest, FileTruncatedAfterOpenEndsWhereItsDataEnds) {
  // Numbered lines of 8 bytes ("0000000\n"): well past one read chunk.
  std::string text;
  std::vector<std::string> expected;
  for (int i = 0; i < 20000; ++i) {
    char line[16];
    std::snprintf(line, sizeof(line), "%07d", i);
    text += line;
    text += '\n';
    expected.emplace_back(line);
  }
  struct Case {
    size_t keptBytes;
    size_t wholeLines;
  } cases[] = {{0, 0}, {80, 10}, {70000, 8750}, {100004, 12500}};
  for (const Case& c : cases) {
    WriteFile(F("shrinks.txt"), test::B(text));
    TextReader reader(P("shrinks.txt"));
    ASSERT_TRUE(reader.isOpened());
    std::filesystem::resize_file(F("shrinks.txt"), c.keptBytes);
    const std::vector<std::string> lines = ReadLines(reader, expected.size() + 10);
    std::vector<std::string> want(expected.begin(),
                                  expected.begin() + static_cast<long>(c.wholeLines));
    // A cut inside a line leaves that line's first part.
    if (c.keptBytes % 8 != 0) want.push_back(expected[c.wholeLines].substr(0, c.keptBytes % 8));
    EXPECT_THAT(lines, ElementsAreArray(want)) << c.keptBytes;
    String line = u"kept";
    EXPECT_FALSE(reader.readLine(line));
    EXPECT_EQ(line, u"kept");
  }
}

// Kernel status files report a size of a whole page and hold a few bytes.
TEST_F(ShortAndSpecialFilesTest, FileShorterThanItsReportedSizeIsReadWhole) {
  const char* online = "/sys/devices/system/cpu/online";
  const char* uevent = "/sys/class/mem/null/uevent";
  struct stat st {};
  if (::stat(online, &st) != 0 || ::stat(uevent, &st) != 0) {
    GTEST_SKIP() << "no kernel status files here";
  }
  const test::Bytes bytes = test::ReadFile(online);
  const std::string cpus(bytes.begin(), bytes.end());
  ASSERT_FALSE(cpus.empty());
  FinishesWithinBound("text reader", [&] {
    TextReader reader(FromUTF8(online));
    EXPECT_THAT(ReadLines(reader, 100), ElementsAre(cpus.substr(0, cpus.find('\n'))));
  });
  FinishesWithinBound("CSV reader", [&] {
    const CSVReader csv(FromUTF8(online));
    EXPECT_EQ(csv.rows(), 1u);
  });
  FinishesWithinBound("INI reader", [&] {
    const INIReader ini(FromUTF8(uevent));
    EXPECT_TRUE(ini.isOpened());
    EXPECT_EQ(ini.getOr(u"MAJOR", u""), u"1");
    EXPECT_EQ(ini.getOr(u"DEVNAME", u""), u"null");
  });
}

TEST_F(ShortAndSpecialFilesTest, FifoFolderAndDeviceAreRefusedWithTheReadersMessages) {
  ASSERT_EQ(::mkfifo(F("pipe.csv").c_str(), 0600), 0);
  std::filesystem::create_directories(F("folder.csv"));
  for (const String& path : {P("pipe.csv"), P("folder.csv"), String(u"/dev/zero")}) {
    clearLog();
    FinishesWithinBound("opening", [&] {
      EXPECT_FALSE(BinaryReader(path).isOpened());
      EXPECT_FALSE(TextReader(path).isOpened());
      EXPECT_FALSE(CSVReader(path).isOpened());
      EXPECT_FALSE(INIReader(path).isOpened());
    });
    EXPECT_THAT(logged(),
                ElementsAre(Message(msg::BinaryReader2, path), Message(msg::BinaryReader2, path),
                            Message(msg::TextReader1, path), Message(msg::BinaryReader2, path),
                            Message(msg::TextReader1, path), Message(msg::BinaryReader2, path),
                            Message(msg::TextReader1, path), Message(msg::INIReader1, path)))
        << path;
  }
}

}  // namespace
}  // namespace qil
