// The GIF89a encoder (giflib as the oracle), the animated GIF writer, the GDI+ component and
// TIFF reading.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <tiffio.h>

#include "ImageTestSupport.hpp"
#include "base/Logger.hpp"
#include "image/AnimatedGIFWriter.hpp"
#include "image/GDIPlus.hpp"
#include "image/GIFEncoder.hpp"
#include "image/ImageCodecs.hpp"
#include "io/BinaryReader.hpp"
#include "support/ReplacementAttacks.hpp"

namespace qil {
namespace {

using test::Bytes;
using test::FullDiskWriter;
using test::ImageEngine;
using test::PatternImage;
using test::SamePixels;
using test::TempFolder;
using test::ToVector;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Views the pixels as four bytes each, without copying; the pointer is good only while the image
// lives and keeps its storage.
const uint8_t* Pixels(const Image& image) {
  return reinterpret_cast<const uint8_t*>(image.data());
}

// A stream of the given frames, closed with the trailer.
std::vector<uint8_t> EncodeFrames(const std::vector<Image>& frames, int32_t frameMode, bool dither,
                                  bool animated = true,
                                  std::vector<std::vector<uint8_t>>* indices = nullptr) {
  MemoryWriter writer;
  GIFEncoderState state;
  // The first frame sets the screen size for the whole stream, and the encoder refuses a frame of
  // another size, so all frames must match it.
  EXPECT_TRUE(gifIO::BeginFile(state, writer, frames[0].width(), frames[0].height(), animated));
  for (const Image& frame : frames) {
    EXPECT_TRUE(gifIO::EncodeFrame(state, Pixels(frame), frame.width(), frame.height(), 10,
                                   frameMode, 8, dither));
    if (indices) {
      std::vector<uint8_t> written;
      // After a frame is encoded, the state keeps four bytes for each pixel, and the fourth is the
      // table index that was written. It must be collected now, because the next frame replaces
      // it.
      for (size_t i = 3; i < state.previous.size(); i += 4) written.push_back(state.previous[i]);
      indices->push_back(written);
    }
  }
  // Encoding frames doesn't end the stream; whoever writes it adds this byte after the last frame.
  const uint8_t trailer = 0x3B;
  writer.write(&trailer, 1);
  return ToVector(writer.takeByteArray());
}

// giflib's reading of a whole stream.
struct Decoded {
  // Null when giflib couldn't read the stream, so tests assert on it before using the accessors,
  // which all go through it. The object owns the handle and giflib holds its address, so it must
  // not be copied or moved.
  GifFileType* gif = nullptr;
  std::vector<uint8_t> bytes;
  size_t pos = 0;

  // The bytes and the position are set before the body runs, which matters because DGifOpen
  // already calls Read for the signature. A failed slurp closes the handle and clears it, so the
  // destructor doesn't close it twice.
  explicit Decoded(std::vector<uint8_t> data) : bytes(std::move(data)) {
    int error = 0;
    gif = DGifOpen(this, Read, &error);
    if (gif && DGifSlurp(gif) != GIF_OK) {
      DGifCloseFile(gif, &error);
      gif = nullptr;
    }
  }
  ~Decoded() {
    int error = 0;
    if (gif) DGifCloseFile(gif, &error);
  }
  // giflib takes a plain function pointer, hence static, with the object coming back through
  // UserData. A count below n, or 0 at the end of the data, tells giflib that the input has run
  // out.
  static int Read(GifFileType* g, GifByteType* out, int n) {
    auto* self = static_cast<Decoded*>(g->UserData);
    const size_t count = std::min(size_t(n), self->bytes.size() - self->pos);
    std::memcpy(out, self->bytes.data() + self->pos, count);
    self->pos += count;
    return int(count);
  }
  const SavedImage& frame(int i) const { return gif->SavedImages[i]; }
  GraphicsControlBlock control(int i) const {
    GraphicsControlBlock gcb{};
    DGifSavedExtensionToGCB(gif, i, &gcb);
    return gcb;
  }
  // giflib keeps one byte per pixel, row by row, so pixel (x, y) is at y * width + x.
  std::vector<uint8_t> indices(int i) const {
    const SavedImage& f = frame(i);
    return std::vector<uint8_t>(f.RasterBits,
                                f.RasterBits + f.ImageDesc.Width * f.ImageDesc.Height);
  }
};

// Sub-block lengths of the first frame's image data.
std::vector<int> SubBlocks(const std::vector<uint8_t>& gif) {
  // The walk fits only this encoder's layout: 6 signature bytes, 7 for the screen, a global table
  // of two entries, and a local table of 256 entries in the frame.
  size_t pos = 13 + 6;        // header, screen, global table
  while (gif[pos] == 0x21) {  // extensions
    // Skips the introducer and the label, then each sub-block by its length byte. The zero that
    // ends the chain is stepped over afterwards.
    pos += 2;
    while (gif[pos]) pos += gif[pos] + 1;
    ++pos;
  }
  EXPECT_EQ(gif[pos], 0x2C);
  pos += 10 + 3 * 256 + 1;  // descriptor, local table, minimum code size
  std::vector<int> lengths;
  // Image data uses the same chain: a length byte, that many bytes, and a zero length at the end.
  while (gif[pos]) {
    lengths.push_back(gif[pos]);
    pos += gif[pos] + 1;
  }
  return lengths;
}

TEST(GIFEncoder, StreamLayoutAndLoopingBlock) {
  const std::vector<uint8_t> gif = EncodeFrames({Image(3, 2, Color(10, 20, 30))}, 3, false);
  // The size is stored as little-endian words. 0xF0 announces a global table of two entries, both
  // black here, which brings the header to 6 + 7 + 6 = 19 bytes.
  const uint8_t head[] = {'G', 'I', 'F', '8', '9', 'a', 3, 0, 2, 0, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(std::equal(std::begin(head), std::end(head), gif.begin()));
  // The looping block takes the next 19 bytes, 19 to 37. Its count of 0 means that the animation
  // repeats forever.
  const uint8_t loop[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P',
                          'E',  '2',  '.',  '0', 3,   1,   0,   0,   0};
  EXPECT_TRUE(std::equal(std::begin(loop), std::end(loop), gif.begin() + 19));
  // The flags byte 0x09 is disposal 2 shifted left by two, plus 1 for a transparent index. The
  // delay of 10 follows as a little-endian word, then index 0 as the transparent one.
  const uint8_t control[] = {0x21, 0xF9, 0x04, 0x09, 10, 0, 0, 0};
  EXPECT_TRUE(std::equal(std::begin(control), std::end(control), gif.begin() + 38));
  EXPECT_EQ(gif[46], 0x2C);
  // The descriptor starts at 46 and its tenth byte holds the flags: the high bit for a local table
  // and size code 7, for 2^(7 + 1) = 256 entries. The table's 768 bytes start at 56.
  EXPECT_EQ(gif[55], 0x87);     // local table of 256 entries
  EXPECT_EQ(gif[56 + 768], 8);  // minimum code size
  EXPECT_EQ(gif.back(), 0x3B);

  // Without animation there is no looping block, so the control extension follows the header
  // directly at 19. Frame mode 2 gives 0x05: disposal 1 shifted left by two, plus the transparency
  // bit.
  const std::vector<uint8_t> still =
      EncodeFrames({Image(3, 2, Color(10, 20, 30))}, 2, false, false);
  EXPECT_EQ(still[19], 0x21);
  EXPECT_EQ(still[20], 0xF9);
  EXPECT_EQ(still[22], 0x05);
}

TEST(GIFEncoder, OneColourFrameUsesOneIndex) {
  const std::vector<uint8_t> gif = EncodeFrames({Image(9, 7, Color(12, 200, 77))}, 3, false);
  Decoded decoded(gif);
  ASSERT_NE(decoded.gif, nullptr);
  ASSERT_EQ(decoded.gif->ImageCount, 1);
  const std::vector<uint8_t> indices = decoded.indices(0);
  const uint8_t index = indices[0];
  // Index 0 is kept for transparent pixels, so an opaque colour has to land on another entry.
  EXPECT_NE(index, 0);
  for (uint8_t v : indices) EXPECT_EQ(v, index);
  const GifColorType entry = decoded.frame(0).ImageDesc.ColorMap->Colors[index];
  EXPECT_EQ(entry.Red, 12);
  EXPECT_EQ(entry.Green, 200);
  EXPECT_EQ(entry.Blue, 77);
  EXPECT_EQ(decoded.control(0).TransparentColor, 0);
  EXPECT_EQ(decoded.control(0).DisposalMode, DISPOSE_BACKGROUND);
  EXPECT_EQ(decoded.control(0).DelayTime, 10);
}

TEST(GIFEncoder, PixelsNotFullyOpaqueBecomeIndexZero) {
  Image image = PatternImage(8, 8, 255);
  // Alpha isn't rounded: 254 counts as transparent just as 0 does. The two pixels are at indices 3
  // * 8 + 2 = 26 and 5 * 8 + 5 = 45.
  image(2, 3).a = 254;
  image(5, 5).a = 0;
  const std::vector<uint8_t> gif = EncodeFrames({image}, 3, false);
  Decoded decoded(gif);
  ASSERT_NE(decoded.gif, nullptr);
  const std::vector<uint8_t> indices = decoded.indices(0);
  for (uint32_t i = 0; i < 64; ++i) {
    const bool transparent = i == 3 * 8 + 2 || i == 5 * 8 + 5;
    EXPECT_EQ(indices[i] == 0, transparent) << i;
  }
}

TEST(GIFEncoder, UnchangedFrameIsFullyTransparentWithABlackTable) {
  const Image frame = PatternImage(10, 6);
  std::vector<std::vector<uint8_t>> written;
  // Frame mode 2 writes only what changed since the frame before. The second frame is identical,
  // so each index is 0 and no colour is needed for its table.
  const std::vector<uint8_t> gif = EncodeFrames({frame, frame}, 2, false, true, &written);
  Decoded decoded(gif);
  ASSERT_NE(decoded.gif, nullptr);
  ASSERT_EQ(decoded.gif->ImageCount, 2);
  for (uint8_t v : decoded.indices(1)) EXPECT_EQ(v, 0);
  const ColorMapObject* table = decoded.frame(1).ImageDesc.ColorMap;
  for (int e = 0; e < table->ColorCount; ++e) {
    EXPECT_EQ(table->Colors[e].Red | table->Colors[e].Green | table->Colors[e].Blue, 0) << e;
  }
  // The earlier picture has to stay on the canvas, since the transparent pixels show it through.
  EXPECT_EQ(decoded.control(1).DisposalMode, DISPOSE_DO_NOT);
  // Comparing the encoder's own indices with giflib's checks the compression separately from the
  // choice of colours.
  EXPECT_EQ(decoded.indices(0), written[0]);
}

TEST(GIFEncoder, NoisyFrameForcesADictionaryClearAndStillDecodes) {
  // A fixed seed gives the same noise on each run, because the standard defines this generator's
  // sequence. The 256 * 96 = 24576 random pixels compress so badly that the 4096 possible codes
  // run out and the dictionary must be cleared midway.
  std::mt19937 random(7);
  Image noise(256, 96);
  for (size_t i = 0; i < noise.pixelCount(); ++i) {
    const uint32_t v = random();
    noise.data()[i] = Color(uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), 255);
  }
  std::vector<std::vector<uint8_t>> written;
  const std::vector<uint8_t> gif = EncodeFrames({noise}, 3, false, false, &written);
  Decoded decoded(gif);
  ASSERT_NE(decoded.gif, nullptr);
  EXPECT_EQ(decoded.indices(0), written[0]);
  // Each entry is the nearest in the table (the k-d search matches a plain scan).
  const ColorMapObject* table = decoded.frame(0).ImageDesc.ColorMap;
  // Checks every 97th pixel to keep the scan short. 97 shares no factor with the width of 256, so
  // the samples wander over the columns.
  for (size_t i = 0; i < noise.pixelCount(); i += 97) {
    const Color p = noise.data()[i];
    int bestDiff = 1 << 30;
    // Starts at 1 because entry 0 means transparent and must not be chosen for an opaque pixel.
    for (int e = 1; e < 256; ++e) {
      const GifColorType& c = table->Colors[e];
      bestDiff = std::min(bestDiff,
                          std::abs(p.r - c.Red) + std::abs(p.g - c.Green) + std::abs(p.b - c.Blue));
    }
    const GifColorType& chosen = table->Colors[written[0][i]];
    // Compares distances rather than indices, since two entries can be equally near and either is
    // a correct choice.
    EXPECT_EQ(
        std::abs(p.r - chosen.Red) + std::abs(p.g - chosen.Green) + std::abs(p.b - chosen.Blue),
        bestDiff)
        << i;
  }
  const std::vector<int> blocks = SubBlocks(gif);
  ASSERT_GT(blocks.size(), 10u);
  // Every sub-block but the last must be full at 255 bytes. The size check before it also keeps
  // the loop from passing on an almost empty list.
  for (size_t i = 0; i + 1 < blocks.size(); ++i) EXPECT_EQ(blocks[i], 255);
  EXPECT_LE(blocks.back(), 255);
}

TEST(GIFEncoder, DitheredFramesDecodeAndKeepTheExtremes) {
  Image ramp(64, 8);
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 64; ++x)
      ramp(x, y) = Color(uint8_t(x * 4), uint8_t(255 - x * 4), uint8_t(y * 30));
  }
  // A uniform frame: the extreme entries of a dither table are that colour.
  const Image flat(64, 64, Color(90, 60, 30));
  GIFColorTable table;
  // Entries 1 and 255 are the two ends of the usable range, as 0 is set aside for transparency.
  gifIO::BuildColorTable(nullptr, Pixels(flat), 64, 64, 8, true, 3, table);
  EXPECT_EQ(Color(table.r[1], table.g[1], table.b[1]), Color(90, 60, 30));
  EXPECT_EQ(Color(table.r[255], table.g[255], table.b[255]), Color(90, 60, 30));
  std::vector<std::vector<uint8_t>> written;
  const std::vector<uint8_t> gif = EncodeFrames({ramp, ramp}, 2, true, true, &written);
  Decoded decoded(gif);
  ASSERT_NE(decoded.gif, nullptr);
  ASSERT_EQ(decoded.gif->ImageCount, 2);
  // Dithering changes which entry a pixel gets, so the indices are compared with what the encoder
  // recorded and not with the ramp's colours.
  EXPECT_EQ(decoded.indices(0), written[0]);
  EXPECT_EQ(decoded.indices(1), written[1]);
}

TEST(GIFEncoder, RefusesClosedStreamsOtherSizesAndShortWrites) {
  // A state that hasn't been through BeginFile has no stream to write to.
  GIFEncoderState closed;
  const Image frame = PatternImage(4, 4);
  EXPECT_FALSE(gifIO::EncodeFrame(closed, Pixels(frame), 4, 4, 0, 3, 8, false));

  MemoryWriter writer;
  GIFEncoderState state;
  ASSERT_TRUE(gifIO::BeginFile(state, writer, 4, 4, false));
  const Image other = PatternImage(5, 4);
  EXPECT_FALSE(gifIO::EncodeFrame(state, Pixels(other), 5, 4, 0, 3, 8, false));

  // The header and the looping block need 19 + 19 = 38 bytes, so a limit of 40 lets BeginFile
  // succeed and the frame's first block fails. The limit of 10 below is already too small for the
  // header.
  FullDiskWriter full(40);
  GIFEncoderState starved;
  ASSERT_TRUE(gifIO::BeginFile(starved, full, 4, 4, true));
  EXPECT_FALSE(gifIO::EncodeFrame(starved, Pixels(frame), 4, 4, 0, 3, 8, false));
  FullDiskWriter tiny(10);
  GIFEncoderState header;
  EXPECT_FALSE(gifIO::BeginFile(header, tiny, 4, 4, false));
}

TEST(AnimatedGIFWriter, ClosedWriterRefusesEverything) {
  AnimatedGIFWriter writer;
  EXPECT_FALSE(writer.isOpened());
  EXPECT_EQ(writer.size(), (Point{0, 0}));
  EXPECT_FALSE(writer.writeFrame(PatternImage(4, 4), 10));
  EXPECT_FALSE(writer.close());
  // A zero side is refused at open. The folder scan after it shows that the refusal comes before
  // any file is created.
  EXPECT_FALSE(writer.open(u"unused.gif", Point{0, 4}));
  // Neither the file nor the temporary file that an opened writer keeps beside it until close.
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    EXPECT_EQ(entry.path().filename().string().find("unused.gif"), std::string::npos) << entry;
  }
}

TEST(AnimatedGIFWriter, FramesOfTheOpenedSizeMakeALoopingFile) {
  ImageEngine engine;
  TempFolder folder("gif-writer");
  AnimatedGIFWriter writer;
  ASSERT_TRUE(writer.open(folder.file("sub/a.gif"), Point{4, 3}));  // the folder is made
  EXPECT_TRUE(writer.isOpened());
  EXPECT_EQ(writer.size(), (Point{4, 3}));
  // Copies share one open file: frames written through either go into the same stream, and closing
  // one closes the other, as the checks after close show.
  AnimatedGIFWriter copy = writer;  // the same file
  EXPECT_TRUE(copy.writeFrame(Image(4, 3, Color(250, 0, 0)), 7));
  // A frame of the wrong size is refused without harm to the file, so the next frame can still be
  // added.
  EXPECT_FALSE(writer.writeFrame(Image(3, 4, Color(0, 250, 0)), 7));
  EXPECT_TRUE(writer.writeFrame(Image(4, 3, Color(0, 0, 250)), 12));
  EXPECT_TRUE(copy.close());
  EXPECT_FALSE(writer.isOpened());
  EXPECT_EQ(writer.size(), (Point{0, 0}));
  EXPECT_FALSE(writer.close());

  // The file is read only after close, which adds the trailer and puts the file in place.
  std::ifstream in(folder.native("sub/a.gif"), std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.back(), 0x3B);
  Decoded decoded(bytes);
  ASSERT_NE(decoded.gif, nullptr);
  ASSERT_EQ(decoded.gif->ImageCount, 2);  // the frame of another size wrote nothing
  EXPECT_EQ(decoded.control(0).DelayTime, 7);
  EXPECT_EQ(decoded.control(1).DelayTime, 12);
  EXPECT_EQ(decoded.control(0).DisposalMode, DISPOSE_BACKGROUND);
  EXPECT_THAT(engine.logger().utf8Texts(), IsEmpty());
}

TEST(AnimatedGIFWriter, TheNewFileIsHeldBesideTheOldOneUntilClose) {
  ImageEngine engine;
  TempFolder folder("gif-writer-held");
  // Lists the folder by file name, so that both the target and the temporary file beside it are
  // seen.
  const auto names = [&folder] {
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder.native(""))) {
      found.insert(entry.path().filename().string());
    }
    return found;
  };
  // Opens the file anew on each call, so it sees whichever file currently has the name.
  const auto content = [&folder] {
    std::ifstream in(folder.native("held.gif"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Closed, or let go as the last copy: either puts the new file in place, and not before.
  for (const bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed" : "the last copy let go");
    { std::ofstream(folder.native("held.gif"), std::ios::binary) << "old"; }
    {
      AnimatedGIFWriter writer;
      ASSERT_TRUE(writer.open(folder.file("held.gif"), Point{4, 4}));
      ASSERT_TRUE(writer.writeFrame(PatternImage(4, 4), 5));
      ASSERT_TRUE(writer.writeFrame(Image(4, 4, Color(0, 0, 250)), 5));
      std::set<std::string> during = names();
      // The erase must find the old file, still under its name; what remains in the set is the
      // temporary file alone.
      ASSERT_EQ(during.erase("held.gif"), 1u);
      ASSERT_EQ(during.size(), 1u);
      EXPECT_TRUE(test::IsReplacementTemporary(*during.begin(), "held.gif")) << *during.begin();
      EXPECT_EQ(content(), "old");
      // On the second pass nothing closes the writer, so leaving the scope destroys the last copy,
      // and that has to finish the file.
      if (closed) {
        EXPECT_TRUE(writer.close());
      }
    }
    // The temporary file must be gone and the target must hold the new stream, complete with its
    // trailer.
    EXPECT_EQ(names(), std::set<std::string>{"held.gif"});
    const std::string written = content();
    ASSERT_GT(written.size(), 6u);
    EXPECT_EQ(written.substr(0, 6), "GIF89a");
    EXPECT_EQ(written.back(), '\x3B');
  }
  EXPECT_THAT(engine.logger().utf8Texts(), IsEmpty());
}

// A file that cannot take the bytes makes close fail rather than report a written GIF.
TEST(AnimatedGIFWriter, AFullDiskFailsTheClose) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  ImageEngine engine;
  AnimatedGIFWriter writer;
  ASSERT_TRUE(writer.open(u"/dev/full", Point{4, 4}));
  // The result is ignored on purpose: buffering decides whether the lack of space shows up here or
  // only at close. Close has to report it in both cases, and it leaves the writer closed even so.
  writer.writeFrame(PatternImage(4, 4), 0);
  EXPECT_FALSE(writer.close());
  EXPECT_FALSE(writer.isOpened());
}

Image BlockImage() {
  Image image(16, 16, Color(250, 10, 10));
  for (uint32_t y = 0; y < 16; ++y) {
    for (uint32_t x = 8; x < 16; ++x) image(x, y) = Color(10, 10, 250);
  }
  // Transparent pixels carry zeros in their colour channels because a GIF keeps no colour for
  // them; any other value would be lost and the exact comparison after decoding would fail.
  for (uint32_t x = 0; x < 16; ++x) image(x, 15) = Color(0, 0, 0, 0);
  return image;
}

TEST(GDIPlus, SaveGIFCreatesTheFolderAndDecodesBack) {
  ImageEngine engine;
  TempFolder folder("gdiplus-gif");
  const String path = folder.file("new/deeper/a.gif");
  const Image image = BlockImage();
  ASSERT_TRUE(engine.gdiplus().saveGIF(path, image));
  ASSERT_TRUE(std::filesystem::exists(folder.native("new/deeper/a.gif")));
  BinaryReader reader(path);
  const Image decoded = engine.gdiplus().decode(reader);
  EXPECT_TRUE(SamePixels(decoded, image));  // few colours: the table holds them exactly
  // Loads the same file through the Image constructor, which must reach the same result as the
  // direct decode.
  EXPECT_TRUE(SamePixels(Image(path), image));
  EXPECT_THAT(engine.logger().texts(), IsEmpty());
}

TEST(GDIPlus, MissingEncodersAreLoggedAndRefuseToSave) {
  {
    ImageEngine engine;
    EXPECT_TRUE(engine.gdiplus().init());
    EXPECT_THAT(engine.logger().texts(), IsEmpty());
  }
  // With both encoders switched off, init still succeeds and only warns, TIFF first and GIF
  // second. The failure comes later, at each attempt to save or encode.
  ImageEngine engine(CGDIPlus::Encoders{false, false});
  EXPECT_TRUE(engine.gdiplus().init());
  EXPECT_THAT(engine.logger().texts(), ElementsAre(Logger::FormatMessage(msg::GDIPlus3),
                                                   Logger::FormatMessage(msg::GDIPlus4)));
  EXPECT_EQ(engine.logger().lines()[0].level, LogLevel::Warning);
  EXPECT_EQ(ToUTF8(engine.logger().texts()[0]), "GDI+: TIFF 画像に対応していません。");
  TempFolder folder("gdiplus-missing");
  MemoryWriter writer;
  EXPECT_FALSE(engine.gdiplus().saveTIFF(folder.file("a.tif"), PatternImage(2, 2)));
  EXPECT_FALSE(engine.gdiplus().saveGIF(folder.file("a.gif"), PatternImage(2, 2)));
  EXPECT_FALSE(engine.gdiplus().encodeTIFF(writer, PatternImage(2, 2)));
  EXPECT_FALSE(engine.gdiplus().encodeGIF(writer, PatternImage(2, 2)));
  // Saving through Image reaches the same refusal, chosen here by the file extension.
  EXPECT_FALSE(PatternImage(2, 2).save(folder.file("a.tiff")));
  EXPECT_FALSE(std::filesystem::exists(folder.native("a.tif")));
}

TEST(GDIPlus, TIFFRoundTripsExactly) {
  ImageEngine engine;
  const Image image = PatternImage(37, 23, 150);
  MemoryWriter writer;
  ASSERT_TRUE(engine.gdiplus().encodeTIFF(writer, image));
  ByteArray reader = writer.takeByteArray();
  // Unlike GIF, TIFF keeps partial alpha and all colours, so the comparison can be exact for any
  // pattern.
  EXPECT_TRUE(SamePixels(DecodeTIFF(reader), image));
  // An empty image is refused by both encoders.
  EXPECT_FALSE(engine.gdiplus().encodeTIFF(writer, Image()));
  EXPECT_FALSE(engine.gdiplus().encodeGIF(writer, Image()));
}

TEST(GDIPlus, AnimatedGIFFramesAreComposedInOrder) {
  ImageEngine engine;
  TempFolder folder("gdiplus-animated");
  Image a(12, 8, Color(200, 0, 0));
  // Each image differs from the one before in a few pixels only: six in row 2, then the last
  // column. The later frames are therefore mostly transparent, and they match only if they are
  // drawn over the kept canvas.
  Image b = a;
  for (uint32_t x = 0; x < 6; ++x) b(x, 2) = Color(0, 200, 0);
  Image c = b;
  for (uint32_t y = 0; y < 8; ++y) c(11, y) = Color(0, 0, 200);
  // frameMode 2: unchanged pixels are transparent and must come from the previous canvas.
  const std::vector<uint8_t> gif = EncodeFrames({a, b, c}, 2, false);
  ASSERT_TRUE(ByteArray(gif.data(), gif.size()).save(folder.file("anim.gif")));
  const Array<Image> frames = engine.gdiplus().loadAnimatedGIF(folder.file("anim.gif"));
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_TRUE(SamePixels(frames[0], a));
  EXPECT_TRUE(SamePixels(frames[1], b));
  EXPECT_TRUE(SamePixels(frames[2], c));

  // frameMode 3: each frame is drawn on a cleared area.
  const std::vector<uint8_t> independent = EncodeFrames({c, a}, 3, false);
  ASSERT_TRUE(ByteArray(independent.data(), independent.size()).save(folder.file("cleared.gif")));
  const Array<Image> cleared = engine.gdiplus().loadAnimatedGIF(folder.file("cleared.gif"));
  ASSERT_EQ(cleared.size(), 2u);
  EXPECT_TRUE(SamePixels(cleared[1], a));

  // A file that doesn't exist gives an empty array.
  EXPECT_TRUE(engine.gdiplus().loadAnimatedGIF(folder.file("none.gif")).empty());
}

TEST(GDIPlus, DisposalRestoreBringsBackThePreviousCanvas) {
  // A hand-made stream: 2 x 1 screen, frame 0 red everywhere (disposal 1), frame 1 green at
  // x = 0 with disposal 3, frame 2 blue at x = 1 only.
  const std::vector<uint8_t> gif = {
      'G',  'I',  'F', '8',  '9',  'a',  2, 0,   1,    0, 0x81, 0,   0,  // global table of 4
      0,    0,    0,   255,  0,    0,    0, 255, 0,    0, 0,    255, 0x21, 0xF9, 4, 0x04,
      0,    0,    0,   0,                                                            // disposal 1
      0x2C, 0,    0,   0,    0,    2,    0, 1,   0,    0, 2,    2,   0x4C, 0x0A, 0,  // indices 1 1
      0x21, 0xF9, 4,   0x0C, 0,    0,    0, 0,                                       // disposal 3
      0x2C, 0,    0,   0,    0,    1,    0, 1,   0,    0, 2,    2,   0x54, 0x01, 0,  // index 2
      0x21, 0xF9, 4,   0x04, 0,    0,    0, 0,   0x2C, 1, 0,    0,   0,    1,    0, 1,
      0,    0,    2,   2,    0x5C, 0x01, 0,  // index 3
      0x3B};
  ImageEngine engine;
  TempFolder folder("gdiplus-restore");
  ASSERT_TRUE(ByteArray(gif.data(), gif.size()).save(folder.file("r.gif")));
  const Array<Image> frames = engine.gdiplus().loadAnimatedGIF(folder.file("r.gif"));
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0](0, 0), Color(255, 0, 0));
  EXPECT_EQ(frames[1](0, 0), Color(0, 255, 0));
  // Frame 2 covers only x = 1, so x = 0 shows what the disposal of frame 1 left: red if the canvas
  // was restored, green if it was kept.
  EXPECT_EQ(frames[2](0, 0), Color(255, 0, 0));  // restored before frame 2
  EXPECT_EQ(frames[2](1, 0), Color(0, 0, 255));

  ByteArray reader(gif.data(), gif.size());
  // Decoding through a reader gives the first frame only: x = 1 is red, not the blue that the last
  // frame puts there.
  const Image first = gifIO::Decode(reader);
  EXPECT_EQ(first(1, 0), Color(255, 0, 0));
}

// TIFF fixtures written with libtiff: 8-bit layouts read, others give zero pixels.
std::vector<uint8_t> MakeTIFF(uint32_t width, uint32_t height, uint16_t samples, uint16_t planar,
                              uint16_t bits, TempFolder& folder) {
  // libtiff writes to a path here, so the fixture goes through a real file. Each call overwrites
  // the same name, and the bytes are returned in memory.
  const std::string path = folder.native("fixture.tif");
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, planar);
  // A fourth sample has to be declared, and as unassociated alpha, meaning that the colours aren't
  // multiplied by it.
  if (samples == 4) {
    const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1);
  // The row size is computed from the fields set above, so it must be asked for after them. With
  // separate planes it covers one sample per pixel, otherwise all of them.
  const tmsize_t n = TIFFScanlineSize(tiff);
  std::vector<uint8_t> row(static_cast<size_t>(n));
  // Separate planes are written one after another, each with all its rows; interleaved samples
  // need a single pass.
  const uint16_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
  for (uint16_t s = 0; s < planes; ++s) {
    for (uint32_t y = 0; y < height; ++y) {
      // Each byte tells its plane, row and position apart: plane 2, row 0, byte 1 is 10 * 2 + 3 *
      // 0 + 1 + 1 = 22.
      for (tmsize_t i = 0; i < n; ++i) row[size_t(i)] = uint8_t(10 * s + 3 * y + i + 1);
      TIFFWriteScanline(tiff, row.data(), y, s);
    }
  }
  // Closing writes the directory, so the file can be read back only after it.
  TIFFClose(tiff);
  BinaryReader reader(FromUTF8(path));
  return ToVector(reader.readAll());
}

TEST(TIFFDecoder, LayoutsTable) {
  TempFolder folder("tiff-layouts");
  {
    ByteArray rgb = Bytes(MakeTIFF(2, 2, 3, PLANARCONFIG_CONTIG, 8, folder));
    const Image image = DecodeTIFF(rgb);
    ASSERT_EQ(image.size(), (Point{2, 2}));
    EXPECT_EQ(image(1, 1), Color(7, 8, 9, 255));  // row 1: bytes 4 5 6 7 8 9
  }
  {
    ByteArray rgba = Bytes(MakeTIFF(2, 1, 4, PLANARCONFIG_CONTIG, 8, folder));
    // Pixel 1 takes bytes 4 to 7 of the row, which hold 5 to 8; the fourth becomes alpha
    // unchanged.
    EXPECT_EQ(DecodeTIFF(rgba)(1, 0), Color(5, 6, 7, 8));
  }
  {
    ByteArray planar = Bytes(MakeTIFF(2, 1, 3, PLANARCONFIG_SEPARATE, 8, folder));
    // Takes byte 1 from each of the three planes, 2, 12 and 22, and fills in full alpha.
    EXPECT_EQ(DecodeTIFF(planar)(1, 0), Color(2, 12, 22, 255));
  }
  // Layouts without a conversion: four separate planes, 4 or 16 bits per sample, and a single
  // sample. Each keeps the image size but gives zero pixels, so a caller can't tell it from a
  // blank picture by the size.
  struct Blank {
    uint16_t samples, planar, bits;
  } blanks[] = {{4, PLANARCONFIG_SEPARATE, 8},
                {3, PLANARCONFIG_CONTIG, 4},
                {3, PLANARCONFIG_CONTIG, 16},
                {1, PLANARCONFIG_CONTIG, 8}};
  for (const Blank& b : blanks) {
    ByteArray reader = Bytes(MakeTIFF(3, 2, b.samples, b.planar, b.bits, folder));
    const Image image = DecodeTIFF(reader);
    ASSERT_EQ(image.size(), (Point{3, 2})) << b.samples << " " << b.planar << " " << b.bits;
    EXPECT_TRUE(SamePixels(image, Image(3, 2)));
  }
}

}  // namespace
}  // namespace qil
