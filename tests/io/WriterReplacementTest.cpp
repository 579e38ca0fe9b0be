// The file, text, INI and CSV writers and ZIP extraction replace a file safely: every attack of
// the shared table leaves the old file, its mode and its link as they were, and the writers log
// what they refuse; a writer handed a replacement's temporary file writes into it; devices are
// written in place.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>  // zip_open, zip_file_add: the archive extracted

#include <algorithm>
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
#include "io/ZIPReader.hpp"
#include "os/fs/File.hpp"
#include "support/ReplacementAttacks.hpp"
#include "text/Format.hpp"

namespace qil {
namespace {

class WriterReplacementTest : public test::IoTest {};

// More than the writer's buffer, so that both buffered and direct writes reach the file.
const std::string kPayload = std::string(70000, 'p') + "end";

// An archive of the one entry "entry.bin" holding kPayload, stored as it is; `corrupt` changes
// a byte of the stored data, so that its CRC fails at the end of the extraction.
std::filesystem::path MakeZip(const std::filesystem::path& path, bool corrupt) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr);
  zip_source_t* source = zip_source_buffer(archive, kPayload.data(), kPayload.size(), 0);
  const zip_int64_t index = zip_file_add(archive, "entry.bin", source, ZIP_FL_ENC_RAW);
  zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
  EXPECT_EQ(zip_close(archive), 0);
  if (corrupt) {
    test::Bytes bytes = ReadFile(path);
    const auto end = std::search(bytes.begin(), bytes.end(), kPayload.end() - 3, kPayload.end());
    EXPECT_NE(end, bytes.end());
    *end = 'E';
    WriteFile(path, bytes);
  }
  return path;
}

TEST_F(WriterReplacementTest, EveryWriterKeepsTheOldFileUnderEveryAttack) {
  const auto log = [this] { return logged(); };
  // Extraction of an entry to the path's folder under the path's name.
  const auto extracting = [](const ZIPReader& archive) {
    return [archive](const std::string& path) {
      const std::filesystem::path target(path);
      return ZIPReader(archive).extract(0, FromUTF8(target.parent_path().string()),
                                        FromUTF8(target.filename().string()));
    };
  };
  const ZIPReader zip(FromUTF8(MakeZip(F("entry.zip"), false).string()));
  const ZIPReader corrupted(FromUTF8(MakeZip(F("corrupted.zip"), true).string()));
  ASSERT_TRUE(zip.isOpened());
  ASSERT_TRUE(corrupted.isOpened());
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
       },
       log},
      {"ByteArray::save",
       "bytes.bin",
       [](const std::string& path) {
         return ByteArray(kPayload.data(), kPayload.size()).save(FromUTF8(path));
       },
       {},
       log},
      {"TextWriter",
       "notes.txt",
       [](const std::string& path) {
         TextWriter writer(FromUTF8(path), OpenMode::Truncate, TextEncoding::UTF16LE, true);
         for (int i = 0; i < 3000; ++i) writer.writeln(u"a line of text, written in UTF-16");
         return writer.close();
       },
       {},
       log},
      {"INIWriter",
       "config.ini",
       [](const std::string& path) {
         INIWriter writer(FromUTF8(path));
         for (int i = 0; i < 200; ++i) writer.write(u"Section", Format(i), i);
         return writer.close();
       },
       {},
       log},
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
       {},
       log},
      // The archive reader logs nothing.
      {"ZIPReader::extract", "entry.bin", extracting(zip), extracting(corrupted)},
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
