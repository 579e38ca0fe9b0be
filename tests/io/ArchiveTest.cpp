// FileArchive (QVPK) and ArchivedFileReader on byte fixtures; ZIPReader on archives made
// with libzip in the test; EngineResource extraction into the cache folder.
#include <gmock/gmock.h>
#include <zip.h>

#include "IoTest.hpp"
#include "io/BinaryReader.hpp"
#include "io/ByteArray.hpp"
#include "io/FileArchive.hpp"
#include "io/FileSystem.hpp"
#include "io/ZIPReader.hpp"

namespace qil {
namespace {

using test::B;
using test::Bytes;
using test::ReadFile;
using test::WriteFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Appends the value low byte first, so 24 comes out as 18 00 00 00 in hex. Shifting instead of
// copying memory keeps the fixture bytes the same whatever the byte order of the host.
void Put32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put64(Bytes& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One file to pack. The name is held in UTF-16 units because the index stores it that way, and the
// data is a string of raw bytes.
struct QvpkEntry {
  std::u16string name;
  std::string data;
};

// Header, index, then the data back to back in record order.
Bytes Qvpk(const std::vector<QvpkEntry>& entries, uint32_t version = 0) {
  // Builds the archive front to back: a 24-byte header, then for each entry a 24-byte record
  // followed directly by its name, then the contents. Nothing is checked here, so a test can ask
  // for another version or patch the returned bytes to get a malformed archive.
  Bytes out = B("QVPK");
  Put32(out, version);
  Put32(out, static_cast<uint32_t>(entries.size()));
  // Magic, version and count fill bytes 0 to 11; zeros pad the header to the 24 bytes after which
  // the first record starts.
  out.resize(24, 0);
  uint64_t offset = 24;
  // Offsets count from the start of the archive, so the whole index has to be measured before the
  // first record is written. For one entry named "a.png" the data starts at 24 + 24 + 2 * 5 = 58.
  for (const QvpkEntry& e : entries) offset += 24 + 2 * e.name.size();
  for (const QvpkEntry& e : entries) {
    Put32(out, 0);
    // The length is in UTF-16 units, not bytes: 5 for "a.png", whose name takes 10 bytes. Within a
    // record the fields stand at 0 (zero), 4 (name length), 8 (data size) and 16 (data offset);
    // tests below patch or read them by these positions.
    Put32(out, static_cast<uint32_t>(e.name.size()));
    Put64(out, e.data.size());
    Put64(out, offset);
    for (char16_t unit : e.name) {
      out.push_back(static_cast<uint8_t>(unit));
      out.push_back(static_cast<uint8_t>(unit >> 8));
    }
    // The next entry's data begins where this one's ends, which holds only while the loop below
    // appends the contents in the same order.
    offset += e.data.size();
  }
  for (const QvpkEntry& e : entries) out.insert(out.end(), e.data.begin(), e.data.end());
  return out;
}

// Reads from position 0 explicitly, so the result is the whole entry even when the reader has
// already been moved by earlier reads.
std::string ReadAll(IReader& reader) {
  std::string text(static_cast<size_t>(reader.size()), '\0');
  reader.read(text.data(), 0, reader.size());
  return text;
}

// Adds nothing to the shared fixture; it only gives these tests their suite name. In the tests,
// F() makes paths for the standard library and the file helpers, P() the same places as strings
// for the engine's classes.
class ArchiveTest : public test::IoTest {};

TEST_F(ArchiveTest, OneEntryFixtureByteForByte) {
  const Bytes fixture =
      B({'Q', 'V', 'P', 'K', 0, 0, 0,   0, 1,   0, 0,   0, 0,   0, 0,   0, 0,   0,   0,  0,    0,
         0,   0,   0,   0,   0, 0, 0,   5, 0,   0, 0,   3, 0,   0, 0,   0, 0,   0,   0,  0x3A, 0,
         0,   0,   0,   0,   0, 0, 'a', 0, '.', 0, 'p', 0, 'n', 0, 'g', 0, 'x', 'y', 'z'});
  ASSERT_EQ(fixture.size(), 61u);
  // Ties the builder to bytes written out by hand, so the other tests can build their archives
  // with Qvpk() and still be testing the real layout. The 61 bytes are 24 of header, 24 of record,
  // 10 of name and 3 of data, and the offset field holds 0x3A = 58.
  EXPECT_EQ(Qvpk({{u"a.png", "xyz"}}), fixture);
  FileArchive archive;
  ASSERT_TRUE(archive.open(ByteArray(fixture.data(), fixture.size())));
  ArchivedFileReader entry = archive.load(u"A.PNG");  // ASCII case folds to the stored name
  ASSERT_TRUE(entry.isOpened());
  EXPECT_EQ(entry.size(), 3);
  EXPECT_EQ(ReadAll(entry), "xyz");
  EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(ArchiveTest, PackedByTheBuildAndReadFromResources) {
  FileArchive archive(u"/64991");
  ASSERT_TRUE(archive.isOpened());
  ArchivedFileReader circle = archive.load(u"engine_textures/circle4.png");
  EXPECT_EQ(ReadAll(circle), "<cascade>photo</cascade>\n");
  ArchivedFileReader b = archive.load(u"b.txt");
  EXPECT_EQ(ReadAll(b), "inner\n");
  // Sorted records, data right after the index.
  BinaryReader raw(u"/64991");
  uint8_t record[24];
  // Takes 24 bytes from position 24, which is the first index record without its name.
  raw.read(record, 24, 24);
  EXPECT_EQ(record[4], 5);  // "b.txt" comes first
  // Low byte of the first data offset: header 24, record 24 plus 10 for "b.txt", record 24 plus 54
  // for the 27 units of the texture name. The sum is 136, which still fits the single byte
  // compared here.
  EXPECT_EQ(record[16], 24 + 24 + 10 + 24 + 2 * 27);
  EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(ArchiveTest, EntriesFromAFileOutliveTheArchive) {
  WriteFile(F("t.qvpk"), Qvpk({{u"engine_textures/circle4.png", "circle"},
                               {u"engine_textures/box-shadow8.png", "shadow!"},
                               {u"Upper.png", "never"}}));
  ArchivedFileReader circle;
  ArchivedFileReader shadow;
  {
    // The inner scope destroys the archive before anything is read, so both readers must keep the
    // underlying file usable by themselves.
    FileArchive archive(P("t.qvpk"));
    ASSERT_TRUE(archive.isOpened());
    circle = archive.load(u"engine_textures/circle4.png");
    shadow = archive.load(u"engine_textures/box-shadow8.png");
    // The requested name is folded to lower case but the stored one is not, so "upper.png" is
    // compared with "Upper.png" and fails. The log still shows the name as it was asked for.
    EXPECT_FALSE(archive.load(u"Upper.png").isOpened());  // upper-case names are unreachable
    EXPECT_FALSE(archive.load(u"missing.png").isOpened());
    EXPECT_THAT(logged(), ElementsAre(Message(msg::FileArchive6, String(u"Upper.png")),
                                      Message(msg::FileArchive6, String(u"missing.png"))));
  }
  char buffer[8] = {};
  EXPECT_EQ(shadow.read(buffer, 7), 7);  // interleaved readers seek before they read
  EXPECT_EQ(circle.read(buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "cir");
  EXPECT_EQ(ReadAll(shadow), "shadow!");
  // Only 3 of the 10 bytes asked for remain after "cir"; the reads of the other entry in between
  // have not disturbed this position.
  EXPECT_EQ(circle.read(buffer, 10), 3);
  EXPECT_EQ(std::string(buffer, 3), "cle");
}

TEST_F(ArchiveTest, ArchivedReaderWindowRules) {
  const std::string hundred(100, 'h');
  const Bytes bytes = Qvpk({{u"e", hundred}});
  FileArchive archive;
  ASSERT_TRUE(archive.open(ByteArray(bytes.data(), bytes.size())));
  ArchivedFileReader entry = archive.load(u"e");
  ASSERT_EQ(entry.size(), 100);
  EXPECT_TRUE(entry.supportsLookahead());
  // The position just past the last byte is valid, one further is not, and a refused move is
  // reported by the result.
  EXPECT_TRUE(entry.setPos(100));
  EXPECT_FALSE(entry.setPos(101));
  EXPECT_FALSE(entry.setPos(-1));
  ASSERT_TRUE(entry.setPos(0));
  // Unlike setPos(), skip() cuts an overlong distance down to what is left and returns the
  // distance really moved.
  EXPECT_EQ(entry.skip(500), 100);
  char buffer[64];
  ASSERT_TRUE(entry.setPos(10));
  // With a position given, the read is cut at the end of the entry: 100 - 80 = 20 bytes.
  EXPECT_EQ(entry.read(buffer, 80, 50), 20);
  EXPECT_EQ(entry.getPos(), 10);  // positioned reads do not move
  EXPECT_EQ(entry.read(buffer, -1, 5), 0);
  EXPECT_EQ(entry.read(buffer, 101, 5), 0);
  EXPECT_EQ(entry.lookahead(buffer, 95, 50), 5);
  // Without a position the lookahead starts at the current one, 10, and leaves it there, so the
  // next plain read starts at 10 as well and ends at 74.
  EXPECT_EQ(entry.lookahead(buffer, 50), 50);
  EXPECT_EQ(entry.getPos(), 10);
  EXPECT_EQ(entry.read(buffer, 64), 64);
  EXPECT_EQ(entry.getPos(), 74);
  EXPECT_EQ(entry.read(buffer, 64), 26);

  // A default-constructed reader acts as an empty, closed one: reads give 0, and even position 0
  // is refused.
  ArchivedFileReader none;
  EXPECT_FALSE(none.isOpened());
  EXPECT_EQ(none.size(), 0);
  EXPECT_EQ(none.read(buffer, 4), 0);
  EXPECT_FALSE(none.setPos(0));
}

TEST_F(ArchiveTest, WindowsAreClampedToTheBase) {
  auto base = std::make_shared<ByteArray>(Array<uint8_t>(10, 7));
  // Window start and length are both limited by the 10-byte base: from 4 there are 6 bytes left,
  // and a start of 50 leaves none.
  EXPECT_EQ(ArchivedFileReader(base, 4, 100).size(), 6);
  EXPECT_EQ(ArchivedFileReader(base, 50, 5).size(), 0);
  // Offsets and sizes at or above 2^63 stay positive and are clamped too.
  Bytes bytes = Qvpk({{u"x", "abc"}});
  // Fills the size field of the first record, bytes 32 to 39, giving 2^64 - 1, which would be -1
  // as a signed number. The data starts at 50 in a 53-byte archive, so the clamped size is 3.
  for (int i = 0; i < 8; ++i) bytes[24 + 8 + i] = 0xFF;  // size
  FileArchive archive;
  ASSERT_TRUE(archive.open(ByteArray(bytes.data(), bytes.size())));
  ArchivedFileReader huge = archive.load(u"x");
  EXPECT_EQ(huge.size(), 3);
  EXPECT_EQ(ReadAll(huge), "abc");
}

TEST_F(ArchiveTest, MalformedArchives) {
  // Each case below cuts or alters this archive. Its records take 24 + 2 bytes each, so the second
  // starts at byte 50, and the cut at 24 + 25 + 5 = 54 leaves 4 bytes of it.
  Bytes valid = Qvpk({{u"a", "1"}, {u"b", "2"}});
  Bytes badMagic = valid;
  badMagic[0] = 'X';
  Bytes longName = valid;
  // Bytes 28 and 29 are the low half of the first record's name length; 01 10 reads as 0x1001 =
  // 4097.
  longName[24 + 4] = 0x01;  // 4097 units
  longName[24 + 5] = 0x10;
  struct Case {
    const char* what;
    Bytes bytes;
    std::vector<std::string> log;
  } cases[] = {
      {"short header", Bytes(valid.begin(), valid.begin() + 23), {Message(msg::FileArchive1)}},
      {"bad magic", badMagic, {Message(msg::FileArchive2)}},
      {"version 1", Qvpk({{u"a", "1"}}, 1), {Message(msg::FileArchive3)}},
      {"cut index", Bytes(valid.begin(), valid.begin() + 24 + 10), {Message(msg::FileArchive4)}},
      {"cut second record",
       Bytes(valid.begin(), valid.begin() + 24 + 25 + 5),
       {Message(msg::FileArchive4)}},
      {"name too long", longName, {Message(msg::FileArchive5)}},
  };
  for (const Case& c : cases) {
    // The log gathers messages across the loop, so it is emptied for each case to be compared
    // alone.
    clearLog();
    FileArchive archive;
    EXPECT_FALSE(archive.open(ByteArray(c.bytes.data(), c.bytes.size()))) << c.what;
    EXPECT_FALSE(archive.isOpened()) << c.what;
    EXPECT_FALSE(archive.load(u"a").isOpened()) << c.what;
    EXPECT_EQ(logged(), c.log) << c.what;  // load on an unopened archive says nothing
  }
  clearLog();
  FileArchive empty;
  // A header with a count of zero is a complete archive: it opens, and lookups in it find nothing.
  EXPECT_TRUE(empty.open(ByteArray(Qvpk({}).data(), 24)));
  EXPECT_FALSE(empty.load(u"a").isOpened());
  // A name cut off by the end of the data is padded with zero units.
  Bytes cutName = Qvpk({{u"abcd", ""}});
  // The contents are empty, so the file ends with the 8 name bytes. Dropping 3 leaves a, b and the
  // low byte of c; the padding supplies the rest of c and a zero unit in place of d.
  cutName.resize(cutName.size() - 3);
  FileArchive padded;
  EXPECT_TRUE(padded.open(ByteArray(cutName.data(), cutName.size())));
  // The length is passed explicitly because the wanted name ends in a zero unit, which a
  // terminated string would lose.
  EXPECT_TRUE(padded.load(String(u"abc\0", 4)).isOpened());
  FileArchive missing(P("missing.qvpk"));
  EXPECT_FALSE(missing.isOpened());
}

// A ZIP written with libzip: stored (uncompressed) so that its bytes can be corrupted.
Bytes MakeZip(const std::filesystem::path& path,
              const std::vector<std::pair<std::string, std::string>>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr);
  for (const auto& [name, data] : entries) {
    if (!name.empty() && name.back() == '/') {
      zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_RAW);
      continue;
    }
    // libzip takes over this buffer (last argument 1) and releases it with free(), so it must come
    // from malloc(). It is read only when zip_close() writes the archive, later than this loop
    // step. The extra byte keeps the request above zero for an empty entry.
    char* copy = static_cast<char*>(malloc(data.size() + 1));
    memcpy(copy, data.data(), data.size());
    zip_source_t* source = zip_source_buffer(archive, copy, data.size(), 1);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_RAW);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  // The archive reaches the disk here, so the file can be read back only after this call.
  EXPECT_EQ(zip_close(archive), 0);
  return ReadFile(path);
}

TEST_F(ArchiveTest, ZipFromFileListsAndExtracts) {
  MakeZip(F("p.zip"), {{"fonts/", ""}, {"fonts/a.ttf", "AAAA"}, {"b.txt", "bee"}});
  ZIPReader zip(P("p.zip"));
  ASSERT_TRUE(zip.isOpened());
  EXPECT_THAT(zip.names(), ElementsAre(u"fonts/", u"fonts/a.ttf", u"b.txt"));

  // The index follows the order of names(). A given name replaces the entry's whole path, so
  // "fonts/" does not appear under out/deep.
  EXPECT_TRUE(zip.extract(1, P("out/deep"), u"renamed.ttf"));
  EXPECT_EQ(ReadFile(F("out/deep/renamed.ttf")), B("AAAA"));
  EXPECT_TRUE(zip.extract(2, P("out/")));
  EXPECT_EQ(ReadFile(F("out/b.txt")), B("bee"));
  // The old content is longer than the new, so a write that failed to shorten the file would leave
  // a tail and show up below.
  WriteFile(F("out/b.txt"), B("old content, longer"));
  EXPECT_TRUE(zip.extract(2, P("out")));  // replaces an existing file
  EXPECT_EQ(ReadFile(F("out/b.txt")), B("bee"));
  EXPECT_TRUE(zip.extract(0, P("dirs")));  // a folder entry only creates the folder
  EXPECT_TRUE(std::filesystem::is_directory(F("dirs/fonts")));
  // Three entries have indices 0 to 2; 3 is refused without a log message.
  EXPECT_FALSE(zip.extract(3, P("out")));
  EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(ArchiveTest, ZipExtractAllIntoAMissingFolder) {
  const Bytes bytes = MakeZip(F("m.zip"), {{"x/y/z.txt", "zed"}, {"top.txt", "top"}});
  ByteArray memory(bytes.data(), bytes.size());
  ZIPReader zip;
  ASSERT_TRUE(zip.open(memory));
  EXPECT_TRUE(zip.extractAll(P("new/base")));
  EXPECT_EQ(ReadFile(F("new/base/x/y/z.txt")), B("zed"));
  EXPECT_EQ(ReadFile(F("new/base/top.txt")), B("top"));
  zip.close();
  EXPECT_FALSE(zip.isOpened());
  EXPECT_THAT(zip.names(), IsEmpty());
  EXPECT_FALSE(zip.extract(0, P("new")));
}

TEST_F(ArchiveTest, ZipThatCannotOpenExtractsNothing) {
  WriteFile(F("junk.zip"), B("not a zip"));
  // Three ways to fail: no such file, a file that is no ZIP, and an engine resource that does not
  // exist. None may log anything or even create the target folder.
  for (const String& path : {P("missing.zip"), P("junk.zip"), String(u"/64041")}) {
    ZIPReader zip(path);
    EXPECT_FALSE(zip.isOpened());
    EXPECT_FALSE(zip.extract(0, P("o")));
    EXPECT_FALSE(zip.extractAll(P("o")));
  }
  EXPECT_FALSE(std::filesystem::exists(F("o")));
  EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(ArchiveTest, CorruptEntryLeavesNoFileBehind) {
  Bytes bytes = MakeZip(F("c.zip"), {{"good.txt", "fine"}, {"bad.txt", "PAYLOAD-PAYLOAD"}});
  const std::string text(bytes.begin(), bytes.end());
  // Finding the payload as plain text works because MakeZip() stores entries uncompressed.
  const size_t at = text.find("PAYLOAD-PAYLOAD");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'X';  // the stored CRC no longer matches
  ByteArray memory(bytes.data(), bytes.size());
  ZIPReader zip;
  ASSERT_TRUE(zip.open(memory));
  WriteFile(F("dest/bad.txt"), B("previous"));
  EXPECT_FALSE(zip.extract(1, P("dest")));
  EXPECT_EQ(ReadFile(F("dest/bad.txt")), B("previous"));  // the old file is untouched
  // extractAll() still reports success when an entry fails, so its result does not prove that
  // every file was written.
  EXPECT_TRUE(zip.extractAll(P("all")));                  // the bad entry is skipped
  EXPECT_EQ(ReadFile(F("all/good.txt")), B("fine"));
  EXPECT_FALSE(std::filesystem::exists(F("all/bad.txt")));
  for (const auto& entry : std::filesystem::directory_iterator(F("all"))) {
    EXPECT_EQ(entry.path().filename(), "good.txt");  // no temporary file left
  }
}

TEST_F(ArchiveTest, ZipEntryNamesCannotLeaveTheFolder) {
  MakeZip(F("slip.zip"), {{"../escape.txt", "x"}, {"a/../../up.txt", "y"}, {"ok.txt", "z"}});
  ZIPReader zip(P("slip.zip"));
  ASSERT_TRUE(zip.isOpened());
  // The folders the names pass through exist, so that a name let through lands outside.
  std::filesystem::create_directories(F("in/side/a"));
  // From "in", entry 0 would resolve to escape.txt in the test's root. From "in/side", entry 0
  // would give in/escape.txt and entry 1, through a/../.., in/up.txt; these are the three places
  // checked below.
  EXPECT_FALSE(zip.extract(0, P("in")));
  // Refused names count as skipped entries: the call succeeds and ok.txt is still written.
  EXPECT_TRUE(zip.extractAll(P("in/side")));
  EXPECT_FALSE(std::filesystem::exists(F("in/escape.txt")));
  EXPECT_FALSE(std::filesystem::exists(F("escape.txt")));  // entry 0 extracted into "in"
  EXPECT_FALSE(std::filesystem::exists(F("in/up.txt")));
  EXPECT_EQ(ReadFile(F("in/side/ok.txt")), B("z"));
}

TEST_F(ArchiveTest, CacheDirectoryFollowsXdgCacheHome) {
  // The result ends with a slash, which the tests below rely on when they append file names to it.
  EXPECT_EQ(EngineResource::CacheDirectory(),
            FromUTF8((root() / "cache").string()) + u"/Quillon/20160310/x64/");
}

TEST_F(ArchiveTest, MissingEngineResourceGivesEmptyPathAndNoFile) {
  // Index 41 is looked up as resource "/64041", the index added to 64000, as the logged name
  // shows.
  EXPECT_EQ(EngineResource::Path(41), u"");
  EXPECT_THAT(logged(), ElementsAre(Message(msg::BinaryReader5, String(u"/64041"))));
  EXPECT_FALSE(FileSystem::Exists(EngineResource::CacheDirectory() + u"faceAnime.xml"));
  EXPECT_EQ(EngineResource::Path(-1), u"");
}

TEST_F(ArchiveTest, EngineResourceExtractsABuiltInZipOnce) {
  const String path = EngineResource::Path(40);
  EXPECT_EQ(path, EngineResource::CacheDirectory() + u"facePhoto.xml");
  EXPECT_EQ(ReadFile(ToUTF8(path)), B("<cascade>photo</cascade>\n"));
  // Asking for one path unpacks the whole ZIP, so its other entry is in the cache too.
  EXPECT_EQ(ReadFile(ToUTF8(EngineResource::CacheDirectory() + u"sub/inner.txt")), B("inner\n"));
  // Changes the cached file so that a second extraction would be noticed. The existing file is
  // used as it stands, without comparing its content to the resource.
  WriteFile(ToUTF8(path), B("kept"));
  EXPECT_EQ(EngineResource::Path(40), path);  // reused, not extracted again
  EXPECT_EQ(ReadFile(ToUTF8(path)), B("kept"));
  EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(ArchiveTest, EngineResourceRawExtractionIsAllOrNothing) {
  EXPECT_TRUE(EngineResource::Extract(40, false));  // the raw bytes under the table's name
  const String path = EngineResource::CacheDirectory() + u"facePhoto.xml";
  BinaryReader resource(u"/64040");
  EXPECT_EQ(FileSystem::Size(path), resource.size());
  // Clears the first extraction so that a plain file can take the name of the "Quillon" folder.
  // The cache folder can then no longer be created, and every write into it fails.
  std::filesystem::remove_all(root() / "cache");
  WriteFile(root() / "cache" / "Quillon", B("a file where the folder should be"));
  EXPECT_FALSE(EngineResource::Extract(40, false));
  EXPECT_TRUE(EngineResource::Extract(40, true));  // extract-all skips the failed entries
  EXPECT_EQ(EngineResource::Path(40), u"");        // but no path is given for a missing file
}

}  // namespace
}  // namespace qil
