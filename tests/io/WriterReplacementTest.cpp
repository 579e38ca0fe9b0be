// The file, text, INI and CSV writers replace a file safely: every attack of the shared table
// leaves the old file, its mode and its link as they were; a writer handed a replacement's
// temporary file writes into it; devices are written in place; extraction replaces too.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "IoTest.hpp"
#include "io/BinaryWriter.hpp"
#include "io/ByteArray.hpp"
#include "io/CSVWriter.hpp"
#include "io/INIWriter.hpp"
#include "io/TextWriter.hpp"
#include "os/fs/File.hpp"
#include "support/ReplacementAttacks.hpp"
#include "text/Format.hpp"

namespace qil {
namespace {

class WriterReplacementTest : public test::IoTest {};

// More than the writer's buffer, so that both buffered and direct writes reach the file.
const std::string kPayload = std::string(70000, 'p') + "end";

TEST_F(WriterReplacementTest, EveryWriterKeepsTheOldFileUnderEveryAttack) {
  const test::FileWriterUnderAttack writers[] = {
      {"BinaryWriter", "data.bin",
       [](const std::string& path) {
         BinaryWriter writer(FromUTF8(path), OpenMode::Truncate);
         writer.write("head", 4);
         writer.write(kPayload.data(), int64_t(kPayload.size()));
         return writer.close();
       },
       // A caller whose content could not be made drops what it wrote.
       [](const std::string& path) {
         BinaryWriter writer(FromUTF8(path), OpenMode::Truncate);
         writer.write(kPayload.data(), int64_t(kPayload.size()));
         writer.discard();
         return writer.close();
       }},
      {"ByteArray::save",
       "bytes.bin",
       [](const std::string& path) {
         return ByteArray(kPayload.data(), kPayload.size()).save(FromUTF8(path));
       },
       {}},
      {"TextWriter",
       "notes.txt",
       [](const std::string& path) {
         TextWriter writer(FromUTF8(path), OpenMode::Truncate, TextEncoding::UTF16LE, true);
         for (int i = 0; i < 3000; ++i) writer.writeln(u"a line of text, written in UTF-16");
         return writer.close();
       },
       {}},
      {"INIWriter",
       "config.ini",
       [](const std::string& path) {
         INIWriter writer(FromUTF8(path));
         for (int i = 0; i < 200; ++i) writer.write(u"Section", Format(i), i);
         return writer.close();
       },
       {}},
      {"CSVWriter",
       "score.csv",
       [](const std::string& path) {
         CSVWriter writer(FromUTF8(path));
         for (int i = 0; i < 500; ++i) {
           writer.write(u"field");
           writer.write(i);
           writer.nextLine();
         }
         return writer.close();
       },
       {}},
  };
  for (const test::FileWriterUnderAttack& writer : writers) test::RunReplacementAttacks(writer);
}

TEST_F(WriterReplacementTest, AWriterOnAReplacementsTemporaryFileWritesIntoIt) {
  // The way a caller makes its own replacement and writes the new content with a writer.
  WriteFile(F("song.csv"), test::B("previous"));
  ASSERT_EQ(::chmod(F("song.csv").c_str(), 0640), 0);
  os::FileReplacement replacement;
  ASSERT_TRUE(replacement.begin(F("song.csv").string()));
  const std::set<std::string> during{
      "song.csv", std::filesystem::path(replacement.temporaryPath()).filename().string()};
  {
    BinaryWriter writer(FromUTF8(replacement.temporaryPath()), OpenMode::Truncate);
    ASSERT_TRUE(writer.isOpened());
    EXPECT_EQ(writer.write("new", 3), 3);
    // No second temporary file: the bytes go into the first one.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(F("."))) {
      names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, during);
    EXPECT_TRUE(writer.close());
  }
  EXPECT_EQ(ReadFile(F("song.csv")), test::B("previous"));
  ASSERT_TRUE(replacement.commit());
  EXPECT_EQ(ReadFile(F("song.csv")), test::B("new"));
  struct stat st {};
  ASSERT_EQ(::stat(F("song.csv").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(F(".")),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(WriterReplacementTest, DevicesAreWrittenInPlaceAndAFifoWithoutReaderIsRefused) {
  BinaryWriter sink(u"/dev/null", OpenMode::Truncate);
  ASSERT_TRUE(sink.isOpened());
  EXPECT_EQ(sink.write(kPayload.data(), int64_t(kPayload.size())), int64_t(kPayload.size()));
  EXPECT_TRUE(sink.close());
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));

  ASSERT_EQ(::mkfifo(F("pipe").c_str(), 0600), 0);
  BinaryWriter fifo(P("pipe"), OpenMode::Truncate);  // returns at once
  EXPECT_FALSE(fifo.isOpened());
  EXPECT_EQ(logged(), std::vector<std::string>{Message(msg::BinaryWriter2, P("pipe"))});
}

}  // namespace
}  // namespace qil
