// The DDS coder: block codecs against hand-computed blocks, header fields, conversions and
// refusals.
#include "image/DDSIO.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ImageTestSupport.hpp"
#include "base/Logger.hpp"
#include "image/Grid.hpp"
#include "io/MemoryWriter.hpp"

namespace qil {
namespace {

using test::Bytes;
using test::ImageEngine;
using test::PatternImage;
using test::ToVector;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Assembles the value byte by byte, so the result doesn't depend on the host's byte order. The
// offset isn't checked: b must hold at least offset + 4 bytes.
uint32_t Le32(const std::vector<uint8_t>& b, size_t offset) {
  return uint32_t(b[offset]) | uint32_t(b[offset + 1]) << 8 | uint32_t(b[offset + 2]) << 16 |
         uint32_t(b[offset + 3]) << 24;
}

// A DDS file: header fields given, everything else zero.
struct DDSFile {
  // The defaults describe a 4 x 4 image of 32-bit RGBA with one byte per channel, so a test sets
  // only the fields it is about. Such an image needs 4 * 4 * 4 = 64 bytes in data, which starts
  // out empty.
  uint32_t flags = 0x1007;
  uint32_t width = 4;
  uint32_t height = 4;
  uint32_t mipMapCount = 0;
  uint32_t pfFlags = 0x41;
  uint32_t fourCC = 0;
  uint32_t bitCount = 32;
  uint32_t masks[4] = {0xFF, 0xFF00, 0xFF0000, 0xFF000000};
  uint32_t caps2 = 0;
  bool dx10 = false;
  uint32_t dxgiFormat = 0;
  uint32_t dimension = 3;
  uint32_t headerSize = 124;
  uint32_t pfSize = 32;
  std::vector<uint8_t> data;

  // The magic and the header take 4 + 124 = 128 bytes, and the DX10 extension adds 20 more to make
  // 148. Fields that aren't put here stay zero, among them the last twelve bytes of the extension.
  // The offsets count from the start of the file, magic included.
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out(dx10 ? 148 : 128, 0);
    auto put = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
    };
    std::memcpy(out.data(), "DDS ", 4);
    put(4, headerSize);
    put(8, flags);
    put(12, height);
    put(16, width);
    put(28, mipMapCount);
    put(76, pfSize);
    // With dx10 set, the FourCC flag is added and the FourCC itself is replaced, so a test's own
    // fourCC value has no effect; dxgiFormat then names the layout.
    put(80, dx10 ? pfFlags | 0x4 : pfFlags);
    put(84, dx10 ? 0x30315844u : fourCC);  // "DX10"
    put(88, bitCount);
    for (int i = 0; i < 4; ++i) put(92 + 4 * i, masks[i]);
    put(108, 0x1000);
    put(112, caps2);
    if (dx10) {
      put(128, dxgiFormat);
      put(132, dimension);
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
  }
};

// A refused file comes back as an empty image, which is what the refusal test looks for.
Image DecodeBytes(const std::vector<uint8_t>& bytes) {
  ByteArray reader = Bytes(bytes);
  return ddsIO::Decode(reader);
}

// Copies the floats as they lie in memory, so the bytes are right for a DDS file only on a
// little-endian host.
std::vector<uint8_t> Floats(std::initializer_list<float> values) {
  std::vector<uint8_t> out(values.size() * 4);
  std::memcpy(out.data(), std::data(values), out.size());
  return out;
}

// Returns only the payload, cutting off the 128 header bytes. The check is an EXPECT because an
// ASSERT returns without a value and can't be used in a function that returns one.
std::vector<uint8_t> EncodeBlock(const Image& image, DDSFormat format) {
  MemoryWriter writer;
  EXPECT_TRUE(ddsIO::Encode(image, writer, format));
  std::vector<uint8_t> all = ToVector(writer.takeByteArray());
  return std::vector<uint8_t>(all.begin() + 128, all.end());
}

// Takes ints so that literals and promoted uint8_t values can be listed without narrowing errors;
// each is cut to a byte on construction. Expected and actual blocks then have the same type and
// print alike on failure.
std::vector<uint8_t> Block(std::initializer_list<int> bytes) {
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

TEST(DDSBlocks, FlatBC1BlocksMatchTheKnownBytes) {
  // A flat block still gets two different endpoints: color0 is 0x0020, the lowest green bit, and
  // color1 is 0. Keeping color0 greater selects four-colour mode, and index 0 everywhere picks
  // color0.
  EXPECT_EQ(EncodeBlock(Image(4, 4, Color(0, 0, 0)), DDSFormat::BC1),
            Block({0x20, 0, 0, 0, 0, 0, 0, 0}));
  // White can't go higher, so here color1 gives way instead: 0xFFDF is 0xFFFF less one green step.
  EXPECT_EQ(EncodeBlock(Image(4, 4, Color(255, 255, 255)), DDSFormat::BC1),
            Block({0xFF, 0xFF, 0xDF, 0xFF, 0, 0, 0, 0}));

  uint8_t pixels[64];
  const uint8_t black[8] = {0x20, 0, 0, 0, 0, 0, 0, 0};
  // The third argument is the row stride in bytes, 4 pixels of 4 bytes, and the last one asks for
  // alpha to be written. Black decodes to green 4 because its stored green is 1 and six bits are
  // widened by shifting: 1 << 2 = 4.
  ddsIO::DecodeBC1Block(black, pixels, 16, true);
  for (int i = 0; i < 16; ++i)
    EXPECT_THAT(Block({pixels[4 * i], pixels[4 * i + 1], pixels[4 * i + 2], pixels[4 * i + 3]}),
                ElementsAre(0, 4, 0, 255));
  const uint8_t white[8] = {0xFF, 0xFF, 0xDF, 0xFF, 0, 0, 0, 0};
  ddsIO::DecodeBC1Block(white, pixels, 16, true);
  // The last pixel shows that all four rows were reached. Widening is a plain shift with no bit
  // replication, so full red is 31 << 3 = 248 and full green 63 << 2 = 252, not 255.
  EXPECT_THAT(Block({pixels[60], pixels[61], pixels[62], pixels[63]}),
              ElementsAre(248, 252, 248, 255));
}

// Red rises 16 per pixel and green follows it at half the rate: the least-squares line is
// exact, so the endpoints are (240, 120, 7) and (0, 0, 7).
TEST(DDSBlocks, BC1EncoderFitsTheOtherChannelsByLeastSquares) {
  // Endpoint 0 packs to 0xF3C0 (red 30, green 30, blue 7 >> 3 = 0) and endpoint 1 to 0. The
  // palette's reds are then 240, 0, 160 and 80 for indices 0 to 3. Pixel 3 has red 48, nearer to
  // 80 than to 0, so the first row is 1 1 1 3, or 0xD5 with the first pixel in the low bits.
  Image ramp(4, 4);
  for (int k = 0; k < 16; ++k) ramp(k % 4, k / 4) = Color(uint8_t(16 * k), uint8_t(8 * k), 7);
  EXPECT_EQ(EncodeBlock(ramp, DDSFormat::BC1),
            Block({0xC0, 0xF3, 0x00, 0x00, 0xD5, 0xFF, 0xAA, 0x02}));

  // Green leads and red falls: endpoint 0 quantises below endpoint 1, so they swap and every
  // index flips its low bit.
  Image falling(4, 4);
  // The high end of green is (0, 240, 0), or 0x0780, and the other end is (120, 0, 0), or 0x7800.
  // Stored in that order they would select three-colour mode, hence the swap. The first row, 1 1 1
  // 3 in the ramp above, becomes 0 0 0 2, or 0x80.
  for (int k = 0; k < 16; ++k)
    falling(k % 4, k / 4) = Color(uint8_t(120 - 8 * k), uint8_t(16 * k), 0);
  EXPECT_EQ(EncodeBlock(falling, DDSFormat::BC1),
            Block({0x00, 0x78, 0x80, 0x07, 0x80, 0xAA, 0xFF, 0x57}));
}

TEST(DDSBlocks, BC1DecoderUsesThreeColoursWhenColor0IsNotGreater) {
  // Four-colour mode: red 0xF800 over blue 0x001F, indices 0 1 2 3 in the first row.
  const uint8_t four[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0};
  uint8_t p[64];
  ddsIO::DecodeBC1Block(four, p, 16, true);
  EXPECT_THAT(Block({p[0], p[1], p[2]}), ElementsAre(248, 0, 0));
  EXPECT_THAT(Block({p[4], p[5], p[6]}), ElementsAre(0, 0, 248));
  EXPECT_THAT(Block({p[8], p[9], p[10]}), ElementsAre(165, 0, 83));  // (2 * 248 + 0 + 1) / 3
  // Index 3 mirrors index 2: red is (248 + 0 + 1) / 3 = 83 and blue is (2 * 248 + 0 + 1) / 3 =
  // 165.
  EXPECT_THAT(Block({p[12], p[13], p[14]}), ElementsAre(83, 0, 165));
  // Three-colour mode: blue 0x001F under red 0xF800.
  const uint8_t three[8] = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0, 0, 0};
  uint8_t q[64];
  // The filler value 77 makes it visible whether the decoder touches alpha when its last argument
  // is false.
  std::memset(q, 77, sizeof(q));
  ddsIO::DecodeBC1Block(three, q, 16, false);
  // In this mode index 2 is the plain average, (0 + 248) / 2 = 124, and index 3 is black.
  EXPECT_THAT(Block({q[8], q[9], q[10], q[11]}), ElementsAre(124, 0, 124, 77));  // alpha left
  EXPECT_THAT(Block({q[12], q[13], q[14]}), ElementsAre(0, 0, 0));
}

TEST(DDSBlocks, BC3AlphaHalvesForFlatAlpha) {
  // The alpha endpoints are 1 and 0, again kept apart so that the first is greater. The sixteen
  // 3-bit indices are all 1 and pick the second endpoint; the repeated pattern 001 gives the bytes
  // 0x49 0x92 0x24.
  std::vector<uint8_t> zero = EncodeBlock(Image(4, 4, Color(9, 9, 9, 0)), DDSFormat::BC3);
  EXPECT_EQ(std::vector<uint8_t>(zero.begin(), zero.begin() + 8),
            Block({0x01, 0x00, 0x49, 0x92, 0x24, 0x49, 0x92, 0x24}));
  // At the other end the pair is 255 and 254, and index 0 picks 255.
  std::vector<uint8_t> full = EncodeBlock(Image(4, 4, Color(9, 9, 9, 255)), DDSFormat::BC3);
  EXPECT_EQ(std::vector<uint8_t>(full.begin(), full.begin() + 8),
            Block({0xFF, 0xFE, 0, 0, 0, 0, 0, 0}));
  uint8_t p[64] = {};
  // Only alpha is at stake here; byte 63 is the last pixel's, taken from the top three of the 48
  // index bits.
  ddsIO::DecodeBC3Alpha(zero.data(), p, 16);
  EXPECT_EQ(p[63], 0);
  ddsIO::DecodeBC3Alpha(full.data(), p, 16);
  EXPECT_EQ(p[63], 255);
}

TEST(DDSBlocks, BC3AlphaInterpolatesInBothModes) {
  // Eight values: 200, 60, then (6*200+60)/7 = 180 ... ; six values: index 6 = 0, 7 = 255.
  const uint8_t eight[8] = {200, 60, 0b10001000, 0,
                            0,   0,  0,          0};  // pixel 0 index 0, 1 index 1, 2 index 2
  uint8_t p[64] = {};
  ddsIO::DecodeBC3Alpha(eight, p, 16);
  // Indices are read from the lowest bit up and may cross bytes: pixel 2 takes the top two bits of
  // the third byte and the lowest bit of the fourth.
  EXPECT_THAT(Block({p[3], p[7], p[11]}), ElementsAre(200, 60, 180));
  const uint8_t six[8] = {60, 200, 0b11111110, 0b00000001, 0, 0, 0, 0};  // indices 6, 7, 7
  ddsIO::DecodeBC3Alpha(six, p, 16);
  EXPECT_THAT(Block({p[3], p[7], p[11]}), ElementsAre(0, 255, 255));
  const uint8_t two[8] = {60, 200, 0b00000010, 0, 0, 0, 0, 0};  // pixel 0 index 2
  ddsIO::DecodeBC3Alpha(two, p, 16);
  // A first endpoint that isn't greater selects the six-value mode, where steps are fifths: (240 +
  // 200) / 5 = 88.
  EXPECT_EQ(p[3], (4 * 60 + 1 * 200) / 5);
}

TEST(DDSBlocks, BC2KeepsAlphaToTheNearestSeventeenth) {
  // BC2 stores alpha in four bits, and a stored value v reads back as 17 * v. Alpha 8 is nearer to
  // 0 than to 17, while 9 is nearer to 17, so the two sit on either side of the rounding point.
  Image image(4, 4, Color(50, 100, 150, 8));
  image(1, 0) = Color(50, 100, 150, 9);
  image(2, 3) = Color(50, 100, 150, 255);
  MemoryWriter writer;
  ASSERT_TRUE(ddsIO::Encode(image, writer, DDSFormat::BC2));
  ByteArray reader = writer.takeByteArray();
  const Image decoded = ddsIO::Decode(reader);
  ASSERT_EQ(decoded.size(), (Point{4, 4}));
  EXPECT_EQ(decoded(0, 0).a, 0);
  EXPECT_EQ(decoded(1, 0).a, 17);
  EXPECT_EQ(decoded(2, 3).a, 255);
}

TEST(DDSBlocks, BlockFormatsRoundTripClosely) {
  for (DDSFormat format : {DDSFormat::BC1, DDSFormat::BC2, DDSFormat::BC3}) {
    const Image image = PatternImage(8, 12, 255);
    MemoryWriter writer;
    ASSERT_TRUE(ddsIO::Encode(image, writer, format));
    // 8 x 12 pixels make 2 * 3 = 6 blocks, of 8 bytes each in BC1 and 16 in BC2 and BC3.
    EXPECT_EQ(writer.size(), 128 + (format == DDSFormat::BC1 ? 48 : 96));
    ByteArray reader = writer.takeByteArray();
    const Image decoded = ddsIO::Decode(reader);
    ASSERT_EQ(decoded.size(), image.size());
    // The bound is loose because a block has just four colours on one line for its sixteen pixels.
    EXPECT_LE(test::MaxChannelDifference(decoded, image), 64) << int(format);
  }
}

TEST(DDSEncoder, HeaderFieldsPerLayout) {
  struct Case {
    DDSFormat format;
    // Only the uncompressed layout carries a pitch, 8 pixels * 4 bytes = 32. The FourCC values are
    // the characters DXT1, DXT3 and DXT5 read as little-endian numbers.
    uint32_t pitch, pfFlags, fourCC, bitCount, rMask, aMask;
  } cases[] = {
      {DDSFormat::Uncompressed, 32, 0x41, 0, 32, 0xFF, 0xFF000000},
      {DDSFormat::BC1, 0, 0x5, 0x31545844, 0, 0, 0},
      {DDSFormat::BC2, 0, 0x5, 0x33545844, 0, 0, 0},
      {DDSFormat::BC3, 0, 0x5, 0x35545844, 0, 0, 0},
  };
  for (const Case& c : cases) {
    MemoryWriter writer;
    ASSERT_TRUE(ddsIO::Encode(PatternImage(8, 4), writer, c.format));
    const std::vector<uint8_t> b = ToVector(writer.takeByteArray());
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "DDS ");
    EXPECT_EQ(Le32(b, 4), 124u);
    EXPECT_EQ(Le32(b, 8), 0x1007u);
    // Height comes before width in the header; the image is 8 x 4 so that swapping them would
    // show.
    EXPECT_EQ(Le32(b, 12), 4u);
    EXPECT_EQ(Le32(b, 16), 8u);
    EXPECT_EQ(Le32(b, 20), c.pitch);
    EXPECT_EQ(Le32(b, 76), 32u);
    EXPECT_EQ(Le32(b, 80), c.pfFlags);
    EXPECT_EQ(Le32(b, 84), c.fourCC);
    EXPECT_EQ(Le32(b, 88), c.bitCount);
    EXPECT_EQ(Le32(b, 92), c.rMask);
    EXPECT_EQ(Le32(b, 104), c.aMask);
    EXPECT_EQ(Le32(b, 108), 0x1000u);
  }
}

TEST(DDSEncoder, BlockFormatsNeedSidesInMultiplesOfFour) {
  ImageEngine engine;
  MemoryWriter writer;
  EXPECT_FALSE(ddsIO::Encode(PatternImage(6, 4), writer, DDSFormat::BC1));
  // The sides are checked before anything is written, so a refusal leaves the writer empty and
  // reusable. The uncompressed file below then measures exactly 128 + 6 * 4 * 4 bytes.
  EXPECT_EQ(writer.size(), 0);
  EXPECT_THAT(engine.logger().texts(), ElementsAre(Logger::FormatMessage(msg::ImageFormat5)));
  EXPECT_EQ(engine.logger().lines()[0].level, LogLevel::Fail);
  ASSERT_TRUE(ddsIO::Encode(PatternImage(6, 4), writer, DDSFormat::Uncompressed));
  EXPECT_EQ(writer.size(), 128 + 96);
  MemoryWriter other;
  // A value outside the enumeration is refused too, even though the sides are fine.
  EXPECT_FALSE(ddsIO::Encode(PatternImage(4, 4), other, static_cast<DDSFormat>(7)));
}

// Three by two texels of `Texel`, every byte 0x3C, through WriteDDS.
template <class Texel>
bool WritePatternGrid(IWriter& writer, std::vector<uint8_t>* texels) {
  Grid<Texel> grid(3, 2);
  texels->assign(3 * 2 * sizeof(Texel), 0x3C);
  // Relies on the grid keeping its texels in one contiguous run without padding between rows.
  std::memcpy(grid.data(), texels->data(), texels->size());
  return WriteDDS(grid, writer);
}

TEST(DDSEncoder, FloatGridsCarryTheirNumber) {
  struct Case {
    // Each instantiation of the template has the same signature, so a function pointer lets one
    // table cover all the texel types.
    bool (*write)(IWriter&, std::vector<uint8_t>*);
    uint32_t fourCC;
  } cases[] = {{WritePatternGrid<TexelR16F>, 111},    {WritePatternGrid<TexelRG16F>, 112},
               {WritePatternGrid<TexelRGBA16F>, 113}, {WritePatternGrid<TexelR32F>, 114},
               {WritePatternGrid<TexelRG32F>, 115},   {WritePatternGrid<TexelRGBA32F>, 116}};
  for (const Case& c : cases) {
    std::vector<uint8_t> grid;
    MemoryWriter writer;
    ASSERT_TRUE(c.write(writer, &grid));
    const std::vector<uint8_t> b = ToVector(writer.takeByteArray());
    ASSERT_EQ(b.size(), 128 + grid.size());
    EXPECT_EQ(Le32(b, 80), 0x4u);
    EXPECT_EQ(Le32(b, 84), c.fourCC);
    EXPECT_EQ(Le32(b, 12), 2u);
    EXPECT_EQ(Le32(b, 16), 3u);
    EXPECT_TRUE(std::equal(grid.begin(), grid.end(), b.begin() + 128));
  }
}

TEST(DDSDecoder, FloatsAreScaledAndSaturated) {
  DDSFile file;
  file.width = 4;
  file.height = 1;
  file.pfFlags = 0x4;
  file.fourCC = 114;  // R32_FLOAT
  // Channels are clamped to 0..1, scaled by 255 and truncated: 0.5 gives 127.5 and so 127. NaN
  // ends up as 0. Channels that the format lacks read as 255.
  file.data = Floats({1.5f, -0.5f, 0.5f, NAN});
  const Image image = DecodeBytes(file.bytes());
  ASSERT_EQ(image.size(), (Point{4, 1}));
  EXPECT_EQ(image(0, 0), Color(255, 255, 255, 255));
  EXPECT_EQ(image(1, 0), Color(0, 255, 255, 255));
  EXPECT_EQ(image(2, 0), Color(127, 255, 255, 255));
  EXPECT_EQ(image(3, 0), Color(0, 255, 255, 255));

  DDSFile rgba;
  rgba.width = 1;
  rgba.height = 1;
  // The pixel format flags keep their default of 0x41, so the extension's format has to win over
  // the RGBA masks, which would describe four-byte pixels.
  rgba.dx10 = true;
  rgba.dxgiFormat = 2;  // R32G32B32A32_FLOAT
  rgba.data = Floats({1.0f, 0.25f, 0.0f, 2.0f});
  EXPECT_EQ(DecodeBytes(rgba.bytes())(0, 0), Color(255, 63, 0, 255));

  DDSFile half;
  half.width = 2;
  half.height = 1;
  half.pfFlags = 0x4;
  half.fourCC = 111;                     // R16_FLOAT
  half.data = {0x00, 0x3C, 0x00, 0x38};  // 1.0, 0.5
  const Image halves = DecodeBytes(half.bytes());
  EXPECT_EQ(halves(0, 0), Color(255, 255, 255, 255));
  EXPECT_EQ(halves(1, 0), Color(127, 255, 255, 255));
}

TEST(DDSDecoder, PackedAndSwappedLayouts) {
  DDSFile rgb565;
  rgb565.width = 3;
  rgb565.height = 1;
  rgb565.bitCount = 16;
  rgb565.pfFlags = 0x40;
  rgb565.masks[0] = 0xF800;
  rgb565.masks[1] = 0x7E0;
  rgb565.masks[2] = 0x1F;
  rgb565.masks[3] = 0;
  rgb565.data = {0x00, 0xF8, 0xE0, 0x07, 0x00, 0x80};  // red, green, red 16
  const Image packed = DecodeBytes(rgb565.bytes());
  EXPECT_EQ(packed(0, 0), Color(255, 0, 0, 255));
  EXPECT_EQ(packed(1, 0), Color(0, 255, 0, 255));
  // Stored red 16 gives 16 * 255 / 31 = 131 after truncation. Packed layouts scale to the full
  // range, unlike the BC1 decoder, which shifts and stops at 248.
  EXPECT_EQ(packed(2, 0), Color(131, 0, 0, 255));

  DDSFile bgra;
  bgra.width = 1;
  bgra.height = 1;
  // Only the red and blue masks trade places; green and alpha keep their defaults. The bytes 1 2 3
  // 4 are therefore blue, green, red, alpha.
  bgra.masks[0] = 0xFF0000;
  bgra.masks[2] = 0xFF;
  bgra.data = {1, 2, 3, 4};
  EXPECT_EQ(DecodeBytes(bgra.bytes())(0, 0), Color(3, 2, 1, 4));
  // Without an alpha mask the stored fourth byte is ignored and the pixel is opaque.
  bgra.masks[3] = 0;
  EXPECT_EQ(DecodeBytes(bgra.bytes())(0, 0), Color(3, 2, 1, 255));

  DDSFile rg16;
  rg16.width = 1;
  rg16.height = 1;
  rg16.masks[0] = 0xFFFF;
  rg16.masks[1] = 0xFFFF0000;
  rg16.masks[2] = rg16.masks[3] = 0;
  // The words are 0x1234 and 0x5678; reduced to eight bits they give 0x12 and 0x56.
  rg16.data = {0x34, 0x12, 0x78, 0x56};
  EXPECT_EQ(DecodeBytes(rg16.bytes())(0, 0), Color(0x12, 0x56, 255, 255));
}

TEST(DDSDecoder, FormatsWithoutAConversionGiveABlankImageOfTheirSize) {
  DDSFile luminance;
  luminance.width = 5;
  luminance.height = 3;
  luminance.pfFlags = 0x20000;
  luminance.bitCount = 8;
  luminance.masks[1] = luminance.masks[2] = luminance.masks[3] = 0;
  luminance.data.assign(15, 0x80);  // one byte a pixel
  // A recognised header without a conversion differs from a refusal: the image keeps its size and
  // has default pixels instead of being empty.
  const Image image = DecodeBytes(luminance.bytes());
  ASSERT_EQ(image.size(), (Point{5, 3}));
  EXPECT_TRUE(test::SamePixels(image, Image(5, 3)));
}

TEST(DDSDecoder, MipMapCountAbove15IsRefused) {
  DDSFile file;
  // These 64 bytes are the top level alone. A count of 15 is accepted without data for the smaller
  // levels.
  file.data.assign(64, 7);
  file.mipMapCount = 16;
  EXPECT_TRUE(DecodeBytes(file.bytes()).isEmpty());
  file.mipMapCount = 15;
  EXPECT_EQ(DecodeBytes(file.bytes()).size(), (Point{4, 4}));
}

TEST(DDSDecoder, EdgeBlocksDropPixelsOutsideTheImage) {
  DDSFile file;
  file.width = 5;
  file.height = 3;
  file.pfFlags = 0x4;
  file.fourCC = 0x31545844;  // DXT1
  // A 5 x 3 image rounds up to two blocks in one row, white then black. Column 4 is the first
  // column of the second block, whose other three columns are dropped, as is the fourth row of
  // both.
  file.data = {0xFF, 0xFF, 0xDF, 0xFF, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0, 0, 0};
  const Image image = DecodeBytes(file.bytes());
  ASSERT_EQ(image.size(), (Point{5, 3}));
  EXPECT_EQ(image(3, 2), Color(248, 252, 248, 255));
  EXPECT_EQ(image(4, 2), Color(0, 4, 0, 255));
}

TEST(DDSHelpers, HalfFloatsAndBitsPerPixel) {
  EXPECT_EQ(ddsIO::HalfToFloat(0x3C00), 1.0f);
  EXPECT_EQ(ddsIO::HalfToFloat(0xC000), -2.0f);
  EXPECT_EQ(ddsIO::HalfToFloat(0x7BFF), 65504.0f);
  // With a zero exponent field the value is the mantissa times 2^-24, so 0x0200 is 512 * 2^-24 =
  // 2^-15.
  EXPECT_EQ(ddsIO::HalfToFloat(0x0001), std::ldexp(1.0f, -24));
  EXPECT_EQ(ddsIO::HalfToFloat(0x0200), std::ldexp(1.0f, -15));
  EXPECT_TRUE(std::isinf(ddsIO::HalfToFloat(0x7C00)));
  EXPECT_TRUE(std::isnan(ddsIO::HalfToFloat(0x7E00)));
  // Negative zero compares equal to zero, so only the sign bit can tell them apart.
  EXPECT_TRUE(std::signbit(ddsIO::HalfToFloat(0x8000)));

  // Pairs of a DXGI format number and its bits per pixel. Block formats count the average, such as
  // 64 bits / 16 pixels = 4 for format 71. Numbers without an entry, below, between or beyond the
  // known ones, give 0.
  const std::pair<uint32_t, uint32_t> bits[] = {{0, 0},   {1, 128},  {4, 128}, {10, 64},
                                                {28, 32}, {85, 16},  {61, 8},  {71, 4},
                                                {66, 1},  {115, 16}, {116, 0}, {1000, 0}};
  for (auto [format, expected] : bits) EXPECT_EQ(ddsIO::BitsPerPixel(format), expected) << format;
}

TEST(DDSHelpers, LegacyFormatsByFlagsAndMasks) {
  using PF = ddsIO::PixelFormat;
  // The initialisers run size, flags, FourCC, bit count, then the red, green, blue and alpha
  // masks. An expected 0 means that nothing matched, as when no flag is set even though the masks
  // are complete.
  struct Case {
    PF pf;
    uint32_t expected;
  } cases[] = {
      {PF{32, 0x40, 0, 16, 0x7C00, 0x3E0, 0x1F, 0x8000}, 86},
      {PF{32, 0x41, 0, 16, 0xF00, 0xF0, 0xF, 0xF000}, 115},
      {PF{32, 0x40, 0, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}, 24},
      {PF{32, 0x40, 0, 32, 0xFFFFFFFF, 0, 0, 0}, 41},
      {PF{32, 0x40, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0}, 0},
      {PF{32, 0x20000, 0, 16, 0xFFFF, 0, 0, 0}, 56},
      {PF{32, 0x20000, 0, 16, 0xFF, 0, 0, 0xFF00}, 49},
      {PF{32, 0x2, 0, 8, 0, 0, 0, 0xFF}, 65},
      {PF{32, 0x4, 36, 0, 0, 0, 0, 0}, 11},
      {PF{32, 0x4, 0x32545844, 0, 0, 0, 0, 0}, 74},   // DXT2
      {PF{32, 0x4, 0x34545844, 0, 0, 0, 0, 0}, 77},   // DXT4
      {PF{32, 0x4, 0x31495441, 0, 0, 0, 0, 0}, 80},   // ATI1
      {PF{32, 0x4, 0x32595559, 0, 0, 0, 0, 0}, 107},  // YUY2
      {PF{32, 0x4, 0x12345678, 0, 0, 0, 0, 0}, 0},
      {PF{32, 0x40 | 0x4, 0x31545844, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 28},  // RGB first
      {PF{32, 0, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ddsIO::LegacyFormat(c.pf), c.expected) << c.expected;
}

}  // namespace
}  // namespace qil
