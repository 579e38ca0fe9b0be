// ByteArray, BinaryReader, BinaryWriter and MemoryWriter, byte for byte.
#include <gmock/gmock.h>

#include "IoTest.hpp"
#include "io/BinaryReader.hpp"
#include "io/BinaryWriter.hpp"
#include "io/ByteArray.hpp"
#include "io/MemoryWriter.hpp"
#include "support/FileSizeLimit.hpp"
#include "support/ReplacementAttacks.hpp"
#include "text/Base64.hpp"

namespace qil {
namespace {

using test::B;
using test::Bytes;
using test::ReadFile;
using test::WriteFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Adds nothing to its base, which supplies what the tests share: F names a place as a filesystem
// path, P names the same place as the String the readers and writers take, and logged() holds the
// messages written so far.
class ReaderWriterTest : public test::IoTest {};

// Builds the copy from data() and size() instead of reading, so the result is the whole content
// wherever the position stands.
Bytes Content(const ByteArray& bytes) {
  return Bytes(bytes.data(), bytes.data() + bytes.size());
}

TEST_F(ReaderWriterTest, ByteArrayReadsClampAndMoveThePosition) {
  const Bytes ten = B("0123456789");
  ByteArray bytes(ten.data(), ten.size());
  ASSERT_TRUE(bytes.isOpened());
  char dst[8] = {};
  // Offset 8 of ten bytes leaves two, so a request for five returns 2 and the position ends at 8 +
  // 2 = 10.
  EXPECT_EQ(bytes.read(dst, 8, 5), 2);
  EXPECT_EQ(std::string(dst, 2), "89");
  EXPECT_EQ(bytes.getPos(), 10);
  // An offset past the end reads nothing but still becomes the position, so it ends at 12.
  EXPECT_EQ(bytes.read(dst, 12, 5), 0);
  EXPECT_EQ(bytes.getPos(), 12);
  // setPos takes at most the size, here 10, while skip below has no such bound and goes on to 10 +
  // 5 = 15.
  EXPECT_FALSE(bytes.setPos(11));
  EXPECT_TRUE(bytes.setPos(10));
  EXPECT_EQ(bytes.skip(5), 15);
  EXPECT_EQ(bytes.read(dst, 1), 0);
  // A negative offset is stored as the position too. The null read after it asks for offset 2, so
  // finding -4 afterwards shows that the offset was not applied.
  EXPECT_EQ(bytes.read(dst, -4, 2), 0);
  EXPECT_EQ(bytes.read(nullptr, 0, 2), 0);
  EXPECT_EQ(bytes.getPos(), -4);  // a null destination leaves the position alone

  ASSERT_TRUE(bytes.setPos(3));
  EXPECT_EQ(bytes.lookahead(dst, 4), 4);
  EXPECT_EQ(std::string(dst, 4), "3456");
  // Only one byte lies at offset 9, and looking ahead to it leaves the position at 3.
  EXPECT_EQ(bytes.lookahead(dst, 9, 4), 1);
  EXPECT_EQ(bytes.getPos(), 3);

  ByteArray copy = bytes;  // copies share one position
  copy.skip(2);
  EXPECT_EQ(bytes.getPos(), 5);
}

TEST_F(ReaderWriterTest, ByteArrayCreate) {
  ByteArray bytes;
  EXPECT_FALSE(bytes.isOpened());
  EXPECT_FALSE(bytes.create(nullptr, 3));
  EXPECT_FALSE(bytes.isOpened());
  const char one = 'x';
  // Being opened does not depend on having bytes: a valid pointer with length 0 opens an empty
  // array, whereas null with length 3 is refused.
  EXPECT_TRUE(bytes.create(&one, 0));
  EXPECT_TRUE(bytes.isOpened());
  EXPECT_EQ(bytes.size(), 0);
  EXPECT_TRUE(bytes.create(Array<uint8_t>{1, 2, 3}));
  EXPECT_EQ(bytes.size(), 3);
  EXPECT_EQ(Base64::Encode(bytes), u"AQID");
}

TEST_F(ReaderWriterTest, BinaryReaderReadsResourcesInPlace) {
  BinaryReader reader(u"/64990");
  ASSERT_TRUE(reader.isOpened());
  EXPECT_EQ(reader.size(), 10);
  char dst[4] = {};
  EXPECT_EQ(reader.read(dst, 7, 4), 3);
  EXPECT_EQ(std::string(dst, 3), "789");
  EXPECT_EQ(reader.getPos(), 10);
  // On a resource, skip is held to the range 0 to size: 10 - 20 gives 0, and 0 + 25 gives 10. A
  // ByteArray or a file can go past its end instead.
  EXPECT_EQ(reader.skip(-20), 0);
  EXPECT_EQ(reader.skip(25), 10);
  EXPECT_EQ(Content(reader.readByteArray(4, 100)), B("456789"));
  // Starts from the first byte although the earlier calls moved the position.
  EXPECT_EQ(Content(reader.readAll()), B("0123456789"));
  EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(ReaderWriterTest, BinaryReaderOpenFailuresLogTheirMessage) {
  std::filesystem::create_directories(F("folder"));
  BinaryReader missing(P("missing.bin"));
  BinaryReader folder(P("folder"));
  BinaryReader resource(u"/99999");
  EXPECT_FALSE(missing.isOpened());
  EXPECT_FALSE(folder.isOpened());
  EXPECT_FALSE(resource.isOpened());
  EXPECT_EQ(missing.size(), 0);
  char dst[2];
  EXPECT_EQ(missing.read(dst, 2), 0);
  EXPECT_FALSE(missing.readAll().isOpened());
  // The matcher wants exactly these messages in the order of construction, so the size and read
  // calls on the unopened reader must log nothing. A folder gives the same message as a missing
  // file.
  EXPECT_THAT(logged(), ElementsAre(Message(msg::BinaryReader2, P("missing.bin")),
                                    Message(msg::BinaryReader2, P("folder")),
                                    Message(msg::BinaryReader5, String(u"/99999"))));
}

TEST_F(ReaderWriterTest, BinaryReaderOnFiles) {
  WriteFile(F("f.bin"), B("abcdefgh"));
  BinaryReader reader(P("f.bin"));
  ASSERT_TRUE(reader.isOpened());
  EXPECT_EQ(reader.size(), 8);
  char dst[8] = {};
  EXPECT_EQ(reader.read(dst, 2, 3), 3);
  EXPECT_EQ(std::string(dst, 3), "cde");
  EXPECT_EQ(reader.getPos(), 5);
  EXPECT_EQ(reader.lookahead(dst, 0, 2), 2);
  EXPECT_EQ(std::string(dst, 2), "ab");
  EXPECT_EQ(reader.getPos(), 5);
  EXPECT_FALSE(reader.setPos(9));
  EXPECT_EQ(reader.skip(-100), 5);  // refused: before the start
  EXPECT_EQ(reader.skip(10), 15);   // a file may be placed past its end
  EXPECT_EQ(reader.read(dst, 2), 0);
  EXPECT_EQ(reader.read(dst, -1), 0);
  // A negative length at a valid offset gives an opened, empty array, but offset 9 in a file of 8
  // bytes gives an unopened one.
  ByteArray empty = reader.readByteArray(1, -5);
  EXPECT_TRUE(empty.isOpened());
  EXPECT_EQ(empty.size(), 0);
  EXPECT_FALSE(reader.readByteArray(9, 1).isOpened());
  reader.close();
  EXPECT_FALSE(reader.isOpened());
  EXPECT_EQ(reader.size(), 0);
}

TEST_F(ReaderWriterTest, BinaryWriterAppendTruncateAndMissingFolder) {
  WriteFile(F("a.bin"), B("old"));
  {
    // The inner block matters: the target is read only after the writer's destructor has finished
    // the file.
    BinaryWriter writer(P("a.bin"), OpenMode::Append);
    EXPECT_EQ(writer.write("new", 3), 3);
  }
  EXPECT_EQ(ReadFile(F("a.bin")), B("oldnew"));
  {
    BinaryWriter writer(P("a.bin"), static_cast<OpenMode>(7));  // acts as Truncate
    EXPECT_EQ(writer.write("x", 1), 1);
  }
  EXPECT_EQ(ReadFile(F("a.bin")), B("x"));
  {
    BinaryWriter writer(P("new/folder/b.bin"), OpenMode::Truncate);
    ASSERT_TRUE(writer.isOpened());
    writer.write("b", 1);
  }
  EXPECT_EQ(ReadFile(F("new/folder/b.bin")), B("b"));
  EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(ReaderWriterTest, BinaryWriterBuffersBelow64KiB) {
  BinaryWriter writer(P("buffered.bin"), OpenMode::Truncate);
  ASSERT_TRUE(writer.isOpened());
  // Until close the bytes go to the temporary file beside the target.
  const auto onDisk = [this] {
    for (const auto& entry : std::filesystem::directory_iterator(F("."))) {
      if (test::IsReplacementTemporary(entry.path().filename().string(), "buffered.bin")) {
        return std::filesystem::file_size(entry.path());
      }
    }
    ADD_FAILURE() << "no temporary file";
    // ADD_FAILURE records the failure without leaving the lambda, so a value must still be
    // returned.
    return std::uintmax_t{0};
  };
  const char byte = 'z';
  for (int i = 0; i < 65536; ++i) writer.write(&byte, 1);
  EXPECT_EQ(onDisk(), 0u);  // exactly full: no flush
  writer.write(&byte, 1);
  EXPECT_EQ(onDisk(), 65536u);      // flushed first
  EXPECT_EQ(writer.size(), 65537);  // size counts the buffered byte
  EXPECT_EQ(writer.getPos(), 65537);

  // Longer than the 65536-byte buffer, so it is not held back: the one buffered byte goes out
  // first and the block follows, making 65536 + 1 + 70000 = 135537 bytes on disk.
  const std::string big(70000, 'q');
  EXPECT_EQ(writer.write(big.data(), static_cast<int64_t>(big.size())), 70000);
  EXPECT_EQ(onDisk(), 135537u);
  EXPECT_FALSE(std::filesystem::exists(F("buffered.bin")));
  // Moves back into bytes already flushed. The two written there replace old ones, so the final
  // size stays 135537.
  EXPECT_TRUE(writer.setPos(2));
  writer.write("AB", 2);
  EXPECT_TRUE(writer.close());
  const Bytes content = ReadFile(F("buffered.bin"));
  ASSERT_EQ(content.size(), 135537u);
  EXPECT_EQ(content[1], 'z');
  EXPECT_EQ(content[2], 'A');
  EXPECT_EQ(content[3], 'B');
  EXPECT_EQ(content[4], 'z');
  EXPECT_EQ(writer.write("x", 1), 0);  // closed
}

TEST_F(ReaderWriterTest, BinaryWriterRejectsNegativeAndNullWrites) {
  BinaryWriter writer(P("n.bin"), OpenMode::Truncate);
  EXPECT_EQ(writer.write("abc", -1), 0);
  EXPECT_EQ(writer.write(nullptr, 3), 0);
  EXPECT_EQ(writer.size(), 0);
}

// /dev/full accepts the open and refuses every byte with ENOSPC: a full disk.
TEST_F(ReaderWriterTest, FailedFinalFlushIsReported) {
  BinaryWriter writer(u"/dev/full", OpenMode::Truncate);
  ASSERT_TRUE(writer.isOpened());
  EXPECT_EQ(writer.write("abc", 3), 3);  // buffered: accepted
  EXPECT_FALSE(writer.hasFailed());
  // The three bytes first reach the device here, so the error can show only now, in the result of
  // close and in hasFailed.
  EXPECT_FALSE(writer.close());
  EXPECT_TRUE(writer.hasFailed());

  const Bytes data = B("payload");
  EXPECT_FALSE(ByteArray(data.data(), data.size()).save(u"/dev/full"));
  const std::string big(70000, 'q');
  // 70000 bytes exceed the buffer and go straight to the device, so write itself returns 0 instead
  // of accepting them.
  BinaryWriter direct(u"/dev/full", OpenMode::Truncate);
  EXPECT_EQ(direct.write(big.data(), 70000), 0);
  EXPECT_FALSE(direct.close());
}

// A file-size limit makes the disk "fill up" part-way through a file: a short write.
TEST_F(ReaderWriterTest, ShortWriteIsReported) {
  const Bytes big(100000, 'b');
  // Each flag starts as the opposite of what is expected, so a result that was never stored cannot
  // pass.
  bool bigSaved = true, smallClosed = true, fits = false;
  {
    const test::FileSizeLimit limit(50000);
    ASSERT_TRUE(limit.held());
    bigSaved = ByteArray(big.data(), big.size()).save(P("big.bin"));
    BinaryWriter writer(P("small.bin"), OpenMode::Truncate);
    // 30 * 2000 = 60000 bytes stay below the 65536-byte buffer, so nothing is written until close,
    // which then meets the 50000-byte limit.
    for (int i = 0; i < 30; ++i) writer.write(big.data(), 2000);  // buffered, then flushed
    smallClosed = writer.close();
    // 40000 bytes are under the limit, which shows that the two failures come from the size and do
    // not affect later saves.
    fits = ByteArray(big.data(), 40000).save(P("fits.bin"));
  }
  EXPECT_FALSE(bigSaved);
  EXPECT_FALSE(smallClosed);
  EXPECT_TRUE(fits);
}

TEST_F(ReaderWriterTest, ByteArraySave) {
  const Bytes data = B("hello");
  ByteArray bytes(data.data(), data.size());
  EXPECT_TRUE(bytes.save(P("out/h.bin")));
  EXPECT_EQ(ReadFile(F("out/h.bin")), data);
  // Saving no bytes still creates the file.
  EXPECT_TRUE(ByteArray(data.data(), 0).save(P("empty.bin")));
  EXPECT_TRUE(std::filesystem::exists(F("empty.bin")));

  // A regular file stands where the path needs a folder, so the folder cannot be created and the
  // save fails.
  WriteFile(F("blocker"), B("x"));
  EXPECT_FALSE(bytes.save(P("blocker/h.bin")));
  EXPECT_TRUE(logged().size() >= 1);
  EXPECT_EQ(logged().back(), Message(msg::BinaryWriter2, P("blocker/h.bin")));
}

TEST_F(ReaderWriterTest, MemoryWriter) {
  MemoryWriter writer;
  EXPECT_TRUE(writer.isOpened());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(writer.write("abcd", 4), 4);
  EXPECT_EQ(writer.size(), 12);
  // Two bytes before the end of 12: XYZ replaces "cd" and adds one byte, for a size of 13. That is
  // why setPos(14) is refused below.
  EXPECT_TRUE(writer.setPos(10));
  EXPECT_EQ(writer.write("XYZ", 3), 3);  // runs past the end: grows
  EXPECT_TRUE(writer.setPos(1));
  EXPECT_EQ(writer.write("-", 1), 1);  // inside: the rest stays
  EXPECT_FALSE(writer.setPos(14));
  EXPECT_EQ(writer.write("abc", 0), 0);
  EXPECT_EQ(writer.write("abc", -3), 0);
  // Taking the bytes empties the writer and returns its position to 0.
  ByteArray bytes = writer.takeByteArray();
  EXPECT_TRUE(bytes.isOpened());
  EXPECT_EQ(Content(bytes), B("a-cdabcdabXYZ"));
  EXPECT_EQ(writer.size(), 0);
  EXPECT_EQ(writer.getPos(), 0);
}

}  // namespace
}  // namespace qil
