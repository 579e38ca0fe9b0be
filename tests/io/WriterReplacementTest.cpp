// The file, text, INI and CSV writers and ZIP extraction replace a file safely: every attack of
// the shared table leaves the old file, its mode and its link as they were, and the writers log
// what they refuse and a save that did not take the file's place; content is written through
// the replacement it is handed; streams and devices are written in place.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>  // zip_open, zip_file_add: the archive extracted

#include <algorithm>
#include <filesystem>
#include <functional>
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

// Extraction of the archive's first entry to the path's folder under the path's name.
std::function<bool(const std::string&)> Extracting(const ZIPReader& archive) {
  return [archive](const std::string& path) {
    const std::filesystem::path target(path);
    return ZIPReader(archive).extract(0, FromUTF8(target.parent_path().string()),
                                      FromUTF8(target.filename().string()));
  };
}

bool WriteThroughABinaryWriter(const std::string& path) {
  BinaryWriter writer(FromUTF8(path), OpenMode::Truncate);
  writer.write("head", 4);
  writer.write(kPayload.data(), int64_t(kPayload.size()));
  return writer.close();
}

// A caller whose content could not be made drops what it wrote.
bool DiscardFromABinaryWriter(const std::string& path) {
  BinaryWriter writer(FromUTF8(path), OpenMode::Truncate);
  writer.write(kPayload.data(), int64_t(kPayload.size()));
  writer.discard();
  return writer.close();
}

TEST_F(WriterReplacementTest, EveryWriterKeepsTheOldFileUnderEveryAttack) {
  const auto log = [this] { return logged(); };
  const ZIPReader zip(FromUTF8(MakeZip(F("entry.zip"), false).string()));
  const ZIPReader corrupted(FromUTF8(MakeZip(F("corrupted.zip"), true).string()));
  ASSERT_TRUE(zip.isOpened());
  ASSERT_TRUE(corrupted.isOpened());
  const test::FileWriterUnderAttack writers[] = {
      {"BinaryWriter", "data.bin", WriteThroughABinaryWriter, DiscardFromABinaryWriter, log},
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
      {"ZIPReader::extract", "entry.bin", Extracting(zip), Extracting(corrupted)},
  };
  for (const test::FileWriterUnderAttack& writer : writers) test::RunReplacementAttacks(writer);
}

// Every name in the test's folder.
std::set<std::string> Names(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST_F(WriterReplacementTest, ContentIsWrittenThroughTheReplacementItIsHanded) {
  WriteFile(F("song.csv"), test::B("previous"));
  ASSERT_EQ(::chmod(F("song.csv").c_str(), 0640), 0);
  const bool saved = SaveToFile(P("song.csv"), [this](IWriter& writer) {
    EXPECT_TRUE(writer.isOpened());
    EXPECT_EQ(writer.write("new ", 4), 4);
    EXPECT_EQ(writer.write(kPayload.data(), int64_t(kPayload.size())), int64_t(kPayload.size()));
    EXPECT_EQ(writer.size(), 4 + int64_t(kPayload.size()));
    // The bytes go to the one temporary file beside the target, which keeps its old content.
    std::set<std::string> names = Names(F("."));
    EXPECT_EQ(names.erase("song.csv"), 1u);
    EXPECT_EQ(names.size(), 1u);
    for (const std::string& name : names) {
      EXPECT_TRUE(test::IsReplacementTemporary(name, "song.csv")) << name;
      EXPECT_EQ(std::filesystem::file_size(F(name)), 4 + kPayload.size());
    }
    EXPECT_EQ(ReadFile(F("song.csv")), test::B("previous"));
    return true;
  });
  ASSERT_TRUE(saved);
  EXPECT_EQ(ReadFile(F("song.csv")), test::B("new " + kPayload));
  struct stat st {};
  ASSERT_EQ(::stat(F("song.csv").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Names(F(".")), std::set<std::string>{"song.csv"});
  EXPECT_THAT(logged(), ::testing::IsEmpty());
}

TEST_F(WriterReplacementTest, SaveThatDoesNotTakeTheFilesPlaceLogsOneLine) {
  const std::string line =
      "BinaryWriter \"" + F("song.csv").string() +
      "\" の内容をファイルに書き込めませんでした。元のファイルは変更されていません。";
  struct Case {
    const char* name;
    std::function<bool()> save;
  };
  const Case cases[] = {
      {"a full disk",
       [this] {
         os::SetWriteFault([](const std::string&, int64_t count) { return count / 2; });
         const bool saved = ByteArray(kPayload.data(), kPayload.size()).save(P("song.csv"));
         os::SetWriteFault(nullptr);
         return saved;
       }},
      {"a folder made at the path meanwhile (the rename fails)",
       [this] {
         return SaveToFile(P("song.csv"), [this](IWriter& writer) {
           std::filesystem::remove(F("song.csv"));
           std::filesystem::create_directories(F("song.csv/inside"));
           return writer.write("new", 3) == 3;
         });
       }},
      // An encoder's own failure is the encoder's to report.
      {"content that could not be made",
       [this] { return SaveToFile(P("song.csv"), [](IWriter&) { return false; }); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(F("song.csv"));
    WriteFile(F("song.csv"), test::B("previous"));
    clearLog();
    EXPECT_FALSE(c.save());
    const bool encoder = &c == &cases[2];
    EXPECT_EQ(logged(), encoder ? std::vector<std::string>{} : std::vector<std::string>{line});
    EXPECT_EQ(Names(F(".")), std::set<std::string>{"song.csv"});
  }
}

TEST_F(WriterReplacementTest, StreamIsWrittenInPlaceEachWriteAtOnce) {
  WriteFile(F("real.html"), test::B(std::string(1000, 'o')));
  std::filesystem::create_symlink("real.html", F("page.html"));
  struct stat before {};
  ASSERT_EQ(::stat(F("real.html").c_str(), &before), 0);
  {
    TextWriter writer;
    ASSERT_TRUE(writer.openStream(P("page.html")));
    // Emptied at once, the byte-order mark first; then each write, however small, is in the
    // file as soon as it returns, in the file itself, without a temporary file.
    EXPECT_EQ(ReadFile(F("real.html")), test::B("\xEF\xBB\xBF"));
    writer.write(u"<p>one</p>\n");
    EXPECT_EQ(ReadFile(F("real.html")), test::B("\xEF\xBB\xBF<p>one</p>\n"));
    writer.write(u"<p>二</p>\n");
    EXPECT_EQ(ReadFile(F("page.html")), test::B("\xEF\xBB\xBF<p>one</p>\n<p>二</p>\n"));
    EXPECT_EQ(Names(F(".")), (std::set<std::string>{"page.html", "real.html"}));
    EXPECT_TRUE(writer.close());
  }
  struct stat after {};
  ASSERT_EQ(::stat(F("real.html").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_TRUE(std::filesystem::is_symlink(F("page.html")));
  // A folder at the path is refused and stays.
  std::filesystem::create_directories(F("folder.html/inside"));
  clearLog();
  BinaryWriter refused;
  EXPECT_FALSE(refused.openStream(P("folder.html")));
  EXPECT_EQ(logged(), std::vector<std::string>{Message(msg::BinaryWriter2, P("folder.html"))});
  EXPECT_TRUE(std::filesystem::is_directory(F("folder.html/inside")));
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
