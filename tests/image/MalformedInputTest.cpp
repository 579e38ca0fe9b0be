// Every decoder refuses malformed input without reading out of bounds and without logging:
// truncated files, impossible sizes, lying headers and sides over 8192. Run under ASan.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include <tiffio.h>
#include <zlib.h>

#include "ImageTestSupport.hpp"
#include "image/DDSIO.hpp"
#include "image/ImageCodecs.hpp"
#include "io/BinaryReader.hpp"

namespace qil {
namespace {

using test::Bytes;
using test::EncodeWith;
using test::ImageEngine;
using test::PatternImage;
using test::TempFolder;
using test::ToVector;
using ::testing::IsEmpty;

using Decoder = std::function<Image(IReader&)>;
using Bytes_ = std::vector<uint8_t>;

// One row of the table that EveryDecoderRefusesQuietly walks. The expected result has three kinds:
// a size of (0, 0) demands the empty image, another size with `blank` left true demands a picture
// of that size holding nothing but zeros, and `blank` false checks the size alone. Rows that leave
// out the last value get the middle kind.
struct Case {
  std::string name;
  Decoder decode;
  Bytes_ bytes;
  Point size;         // (0, 0): the empty image
  bool blank = true;  // otherwise every pixel (0, 0, 0, 0)
};

// The `min` keeps this from ever growing the file: a size past the end returns it whole instead of
// padding it with zeros. The bytes come by value, here and in the patching helpers below, so one
// good file can serve many cases.
Bytes_ Truncated(Bytes_ bytes, size_t size) {
  bytes.resize(std::min(size, bytes.size()));
  return bytes;
}

// Writes the value low byte first, so 8193 (0x2001) becomes 01 20 00 00 and uint32_t(-5) becomes
// FB FF FF FF. The offset isn't checked: the caller must make sure that four bytes exist there.
Bytes_ With32(Bytes_ bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = uint8_t(value >> (8 * i));
  return bytes;
}

// Low byte first as well: 9000 (0x2328) becomes 28 23.
Bytes_ With16(Bytes_ bytes, size_t offset, uint16_t value) {
  bytes[offset] = uint8_t(value);
  bytes[offset + 1] = uint8_t(value >> 8);
  return bytes;
}

Bytes_ WithByte(Bytes_ bytes, size_t offset, uint8_t value) {
  bytes[offset] = value;
  return bytes;
}

// Copies the characters without a terminator. Input that contains zero bytes needs a std::string
// built with an explicit length, as the eight-byte TIFF header is.
Bytes_ Text(const std::string& text) {
  return Bytes_(text.begin(), text.end());
}

// PNG IHDR with a width of its own and a correct CRC.
Bytes_ PNGWithWidth(Bytes_ png, uint32_t width) {
  // The signature takes 8 bytes, the chunk length 4 and the chunk type 4, so the width begins at
  // byte 16. PNG stores numbers high byte first, unlike With32.
  png[16] = uint8_t(width >> 24);
  png[17] = uint8_t(width >> 16);
  png[18] = uint8_t(width >> 8);
  png[19] = uint8_t(width);
  // The CRC covers the chunk type and its 13 data bytes, 17 in all from byte 12 to byte 28, and is
  // stored right behind them. With a stale CRC the file could be refused for its checksum, and the
  // width itself would go untested.
  const uLong crc = crc32(0, png.data() + 12, 17);
  png[29] = uint8_t(crc >> 24);
  png[30] = uint8_t(crc >> 16);
  png[31] = uint8_t(crc >> 8);
  png[32] = uint8_t(crc);
  return png;
}

// The JPEG frame header (SOF0) patched to another width.
Bytes_ JPEGWithWidth(Bytes_ jpeg, uint16_t width) {
  // Starts behind the two-byte start marker. The bound keeps the bytes patched below inside the
  // file; if no frame header is found, the file comes back unchanged.
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      // After the marker come a two-byte length, one byte of precision and two of height, which
      // puts the width at i + 7, high byte first: 9000 is written as 23 28.
      jpeg[i + 7] = uint8_t(width >> 8);
      jpeg[i + 8] = uint8_t(width);
      break;
    }
  }
  return jpeg;
}

// Has libtiff write a consistent file of 9000 x 1 RGB pixels, one row of 27000 bytes, so that the
// width over 8192 is the only thing to refuse.
Bytes_ WideTIFF(TempFolder& folder) {
  const std::string path = folder.native("wide.tif");
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 9000u);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1u);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  std::vector<uint8_t> row(9000 * 3, 9);
  TIFFWriteScanline(tiff, row.data(), 0, 0);
  // Closing writes out the directory, so it has to come before the file is read back.
  TIFFClose(tiff);
  BinaryReader reader(FromUTF8(path));
  return ToVector(reader.readAll());
}

// The encoder's still GIF with its global and local tables taken out.
Bytes_ WithoutColorTables(Bytes_ gif) {
  // Clears the top bit of the screen's packed byte, which announces a global colour table, and the
  // low bits that give its size.
  gif[10] = 0x70;
  // The global table follows the 13 bytes of signature and screen descriptor: two colours of three
  // bytes each, bytes 13 to 18.
  gif.erase(gif.begin() + 13, gif.begin() + 19);
  // With the table gone, an eight-byte extension block stands before the frame's descriptor. The
  // check for 0x2C, the byte that opens a descriptor, fails the test if the encoder's layout ever
  // changes.
  const size_t descriptor = 13 + 8;
  EXPECT_EQ(gif[descriptor], 0x2C);
  // The descriptor's tenth byte announces the local table. Once it is zero, the table's 256 * 3 =
  // 768 bytes must go too, or they would be read as picture data.
  gif[descriptor + 9] = 0;
  gif.erase(gif.begin() + descriptor + 10, gif.begin() + descriptor + 10 + 768);
  return gif;
}

// A DX10 file of 4 x 4 pixels of `format` with the given resource dimension.
Bytes_ DX10(const Bytes_& uncompressed, uint32_t format, uint32_t dimension,
            uint32_t flags = 0x1007) {
  // The magic and the header make up 128 bytes. The 20-byte extension goes between them and the
  // pixels, which therefore start at byte 148.
  Bytes_ file(uncompressed.begin(), uncompressed.begin() + 128);
  file = With32(file, 8, flags);
  // Marks the pixel format as given by the four-character code at offset 84, which is what
  // announces the extension.
  file = With32(file, 80, 0x4);
  file = With32(file, 84, 0x30315844);  // "DX10"
  // Only the format and the dimension are filled in; the other three fields stay zero.
  Bytes_ ext(20, 0);
  ext = With32(ext, 0, format);
  ext = With32(ext, 4, dimension);
  file.insert(file.end(), ext.begin(), ext.end());
  file.insert(file.end(), uncompressed.begin() + 128, uncompressed.end());
  return file;
}

// The engine's BMP decoder: lying headers, sides out of range, data that ends early and the
// depths it does not read.
std::vector<Case> BMPCases(const Image& picture) {
  const Decoder bmp = DecodeBMP;
  const Point none{0, 0};
  const Bytes_ goodBMP = EncodeWith([&](IWriter& w) { return EncodeBMP(picture, w); });
  // Offsets: 14 header size, 18 width, 22 height, 28 bits per pixel, 30 compression. A negative
  // height is legal in a BMP, so -8193 tests the limit on its magnitude, and INT32_MIN is the
  // value whose negation doesn't fit in 32 bits. Width 4000 is within the limit, but the data of a
  // 5 x 3 picture can't fill it. The last two rows expect a zeroed picture of the right size, not
  // the empty one.
  return {
      {"BMP truncated header", bmp, Truncated(goodBMP, 30), none},
      {"BMP version 4 header", bmp, With32(goodBMP, 14, 108), none},
      {"BMP compressed", bmp, With32(goodBMP, 30, 1), none},
      {"BMP width 0", bmp, With32(goodBMP, 18, 0), none},
      {"BMP width 8193", bmp, With32(goodBMP, 18, 8193), none},
      {"BMP negative width", bmp, With32(goodBMP, 18, uint32_t(-5)), none},
      {"BMP height -8193", bmp, With32(goodBMP, 22, uint32_t(-8193)), none},
      {"BMP height INT32_MIN", bmp, With32(goodBMP, 22, 0x80000000u), none},
      {"BMP width larger than the data", bmp, With32(goodBMP, 18, 4000), none},
      {"BMP rows end early", bmp, Truncated(goodBMP, goodBMP.size() - 3), none},
      {"BMP palette ends early", bmp, With16(Truncated(goodBMP, 300), 28, 8), none},
      {"BMP 16 bits", bmp, With16(goodBMP, 28, 16), {5, 3}},
      {"BMP 4 bits", bmp, With16(goodBMP, 28, 4), {5, 3}},
  };
}

// The engine's TGA decoder: the header cut short, depths it does not read, sides out of range
// and pixels that end early.
std::vector<Case> TGACases(const Image& picture) {
  const Decoder tga = DecodeTGA;
  const Point none{0, 0};
  const Bytes_ goodTGA = EncodeWith([&](IWriter& w) { return EncodeTGA(picture, w); });
  // The header is 18 bytes, so 17 is one short. The image ID case keeps exactly the header and
  // claims 255 more bytes. Depth 15 gives a zeroed picture, while 16 and 8 give the empty one.
  return {
      {"TGA truncated header", tga, Truncated(goodTGA, 17), none},
      {"TGA 16 bits", tga, WithByte(goodTGA, 16, 16), none},
      {"TGA 8 bits", tga, WithByte(goodTGA, 16, 8), none},
      {"TGA width 0", tga, With16(goodTGA, 12, 0), none},
      {"TGA width 65535", tga, With16(goodTGA, 12, 65535), none},
      {"TGA height 8193", tga, With16(goodTGA, 14, 8193), none},
      {"TGA pixels end early", tga, Truncated(goodTGA, goodTGA.size() - 1), none},
      {"TGA image ID past the end", tga, WithByte(Truncated(goodTGA, 18), 0, 255), none},
      {"TGA 15 bits", tga, WithByte(goodTGA, 16, 15), {5, 3}},
  };
}

// The engine's PPM decoder on plain texts: sizes and maxima out of range, samples missing and
// headers that are not numbers.
std::vector<Case> PPMCases() {
  const Decoder ppm = DecodePPM;
  const Point none{0, 0};
  // The maxima 0 and 256 lie just outside 1 to 255. A 2 x 2 picture needs 12 samples, and the
  // short one has 6.
  return {
      {"PPM size 0 5", ppm, Text("P3\n0 5\n255\n"), none},
      {"PPM size 8193 1", ppm, Text("P3\n8193 1\n255\n1 2 3\n"), none},
      {"PPM negative size", ppm, Text("P3\n-1 2\n255\n"), none},
      {"PPM size beyond int", ppm, Text("P3\n99999999999 1\n255\n1 2 3\n"), none},
      {"PPM maximum 0", ppm, Text("P3\n1 1\n0\n1 2 3\n"), none},
      {"PPM maximum 256", ppm, Text("P3\n1 1\n256\n1 2 3\n"), none},
      {"PPM too few samples", ppm, Text("P3\n2 2\n255\n1 2 3 4 5 6\n"), none},
      {"PPM only comments", ppm, Text("P3\n# a\n# b\n"), none},
      {"PPM only the magic", ppm, Text("P3"), none},
      {"PPM words for numbers", ppm, Text("P3\nwide high\n255\n"), none},
  };
}

// The engine's DDS decoder on a 4 x 4 uncompressed file: lying header fields, cube maps and
// volumes, and DX10 extensions of every resource dimension.
std::vector<Case> DDSCases() {
  const Decoder dds = ddsIO::Decode;
  const Point none{0, 0};
  const Bytes_ goodDDS = EncodeWith(
      [&](IWriter& w) { return ddsIO::Encode(PatternImage(4, 4), w, DDSFormat::Uncompressed); });
  // At offset 112, 0x200 marks a cube map and 0x400 to 0x8000 its six faces, together 0xFE00; a
  // single face is refused. For DX10, flags 0x1005 lack the height bit 0x2 of 0x1007, so the 1D
  // file decodes as 4 x 1 although its height field still says 4. Cutting at 140 ends inside the
  // extension, and at 150 leaves two bytes of pixel data.
  return {
      {"DDS truncated header", dds, Truncated(goodDDS, 100), none},
      {"DDS header size 123", dds, With32(goodDDS, 4, 123), none},
      {"DDS pixel format size 31", dds, With32(goodDDS, 76, 31), none},
      {"DDS 16 mipmaps", dds, With32(goodDDS, 28, 16), none},
      {"DDS width 8193", dds, With32(goodDDS, 16, 8193), none},
      {"DDS width 0", dds, With32(goodDDS, 16, 0), none},
      {"DDS width larger than the data", dds, With32(goodDDS, 16, 4000), none},
      {"DDS pixels end early", dds, Truncated(goodDDS, goodDDS.size() - 1), none},
      {"DDS cube map missing faces", dds, With32(goodDDS, 112, 0x200 | 0x400), none},
      {"DDS cube map with all faces", dds, With32(goodDDS, 112, 0xFE00), {4, 4}, false},
      {"DDS cube map of a volume",
       dds,
       With32(With32(goodDDS, 112, 0x200), 8, 0x801007),
       {4, 4},
       false},
      {"DDS unknown legacy layout", dds, With32(goodDDS, 80, 0), none},
      {"DDS DX10 palette format", dds, DX10(goodDDS, 113, 3), none},
      {"DDS DX10 format 0", dds, DX10(goodDDS, 0, 3), none},
      {"DDS DX10 format 200", dds, DX10(goodDDS, 200, 3), none},
      {"DDS DX10 1D with a height", dds, DX10(goodDDS, 28, 2), none},
      {"DDS DX10 1D without the height flag", dds, DX10(goodDDS, 28, 2, 0x1005), {4, 1}, false},
      {"DDS DX10 3D without the volume flag", dds, DX10(goodDDS, 28, 4), none},
      {"DDS DX10 3D volume", dds, DX10(goodDDS, 28, 4, 0x801007), {4, 4}, false},
      {"DDS DX10 dimension 1", dds, DX10(goodDDS, 28, 1), none},
      {"DDS DX10 extension ends early", dds, Truncated(DX10(goodDDS, 28, 3), 140), none},
      {"DDS DX10 BC1 blocks end early", dds, Truncated(DX10(goodDDS, 71, 3), 150), none},
  };
}

// The PNG, JPEG, JPEG 2000 and WebP decoders: files cut short, sides patched, damaged data and
// garbage behind a right signature.
std::vector<Case> PNGJPEGAndWebPCases(const Image& picture) {
  const Decoder png = pngIO::Decode, jpeg = jpegIO::Decode, jp2 = jp2IO::Decode,
                webp = webpIO::Decode;
  const Point none{0, 0};
  const Bytes_ goodPNG = EncodeWith([&](IWriter& w) { return pngIO::Encode(picture, w, 0xF8); });
  const Bytes_ goodJPEG = EncodeWith([&](IWriter& w) { return jpegIO::Encode(picture, w, 90); });
  const Bytes_ goodJP2 = EncodeWith([&](IWriter& w) { return jp2IO::Encode(picture, w, 10); });
  const Bytes_ goodWebP = EncodeWith([&](IWriter& w) { return webpIO::Encode(picture, w, 90, 1); });
  Bytes_ badIDAT = goodPNG;
  // Counted from the end, the closing chunk takes 12 bytes and the CRC before it 4, so this flips
  // one of the last four data bytes of the preceding chunk and leaves its CRC as it was.
  badIDAT[goodPNG.size() - 20] ^= 0xFF;
  return {
      {"PNG signature only", png, Truncated(goodPNG, 8), none},
      {"PNG inside the header", png, Truncated(goodPNG, 20), none},
      {"PNG inside the data", png, Truncated(goodPNG, goodPNG.size() - 30), none},
      {"PNG width 9000", png, PNGWithWidth(goodPNG, 9000), none},
      {"PNG width 0", png, PNGWithWidth(goodPNG, 0), none},
      {"PNG damaged data", png, badIDAT, none},

      {"JPEG truncated header", jpeg, Truncated(goodJPEG, 20), none},
      {"JPEG width 9000", jpeg, JPEGWithWidth(goodJPEG, 9000), none},
      {"JPEG garbage", jpeg, Text("\xFF\xD8\xFF\xE0 not really a jpeg at all"), none},

      {"JPEG 2000 truncated", jp2, Truncated(goodJP2, 60), none},
      {"JPEG 2000 garbage", jp2, Text(std::string("\x00\x00\x00\x0CjP  \r\n\x87\n", 12) + "junk"),
       none},

      {"WebP truncated", webp, Truncated(goodWebP, 30), none},
      {"WebP garbage", webp, Text("RIFF\x10\x00\x00\x00WEBPVP8 garbage"), none},
  };
}

// The TIFF and GIF decoders on files of the engine's GDI+ component: files cut short, sides and
// directories out of range and a frame without colours. The wide TIFF is written in `folder`.
std::vector<Case> TIFFAndGIFCases(const Image& picture, TempFolder& folder) {
  const Decoder tiff = DecodeTIFF, gif = gifIO::Decode;
  const Point none{0, 0};
  const Bytes_ goodTIFF =
      EncodeWith([&](IWriter& w) { return GDIPlusComponent()->encodeTIFF(w, picture); });
  const Bytes_ goodGIF =
      EncodeWith([&](IWriter& w) { return GDIPlusComponent()->encodeGIF(w, picture); });
  // The number at offset 4 of a TIFF locates its first directory; in the header-only file it is 8,
  // exactly the end of the file. In the GIF, offsets 6 and 8 are the screen's sides, and 19 + 8 +
  // 5 is the frame's width: 19 bytes up to the end of the global table, 8 of extension, 5 into the
  // descriptor.
  return {
      {"TIFF truncated", tiff, Truncated(goodTIFF, 12), none},
      {"TIFF header only", tiff, Text(std::string("II\x2A\x00\x08\x00\x00\x00", 8)), none},
      {"TIFF directory past the end", tiff, With32(goodTIFF, 4, 0x7FFFFFF0), none},
      {"TIFF width 9000", tiff, WideTIFF(folder), none},

      {"GIF truncated header", gif, Truncated(goodGIF, 9), none},
      {"GIF screen 0 x 0", gif, With16(With16(goodGIF, 6, 0), 8, 0), none},
      {"GIF screen 9000 wide", gif, With16(goodGIF, 6, 9000), none},
      {"GIF frame 9000 wide", gif, With16(goodGIF, 19 + 8 + 5, 9000), none},
      {"GIF frame without a colour table", gif, WithoutColorTables(goodGIF), none},
      {"GIF data ends early", gif, Truncated(goodGIF, goodGIF.size() - 10), none},
  };
}

// The cases of every decoder, format by format.
std::vector<Case> Cases(TempFolder& folder) {
  // The {5, 3} expected in the BMP and TGA rows is this size; change them together.
  const Image picture = PatternImage(5, 3);
  std::vector<Case> cases;
  for (const std::vector<Case>& group :
       {BMPCases(picture), TGACases(picture), PPMCases(), DDSCases(), PNGJPEGAndWebPCases(picture),
        TIFFAndGIFCases(picture, folder)}) {
    cases.insert(cases.end(), group.begin(), group.end());
  }
  return cases;
}

TEST(MalformedInput, EveryDecoderRefusesQuietly) {
  ImageEngine engine;
  TempFolder folder("malformed");
  for (const Case& c : Cases(folder)) {
    ByteArray reader = Bytes(c.bytes);
    const Image image = c.decode(reader);
    EXPECT_EQ(image.size(), c.size) << c.name;
    if (c.size == Point{0, 0}) {
      EXPECT_TRUE(image.isEmpty()) << c.name;
    } else if (c.blank) {
      EXPECT_TRUE(test::SamePixels(image, Image(uint32_t(c.size.x), uint32_t(c.size.y)))) << c.name;
    }
  }
  // Checked once after the loop, so a failure shows the logged text but not the case it came from.
  EXPECT_THAT(engine.logger().texts(), IsEmpty());
}

TEST(MalformedInput, ATruncatedJpegScanKeepsWhatWasDecoded) {
  const Bytes_ jpeg =
      EncodeWith([](IWriter& w) { return jpegIO::Encode(PatternImage(64, 64), w, 90); });
  // Two thirds of the file still holds the whole header, so the decoder knows the size and must
  // return a picture of it. What the missing part looks like isn't checked.
  ByteArray reader = Bytes(Truncated(jpeg, jpeg.size() * 2 / 3));
  EXPECT_EQ(jpegIO::Decode(reader).size(), (Point{64, 64}));
}

TEST(MalformedInput, ClosedReadersGiveTheEmptyImage) {
  ImageEngine engine;
  ByteArray closed;
  for (auto decode : {DecodeBMP, DecodeTGA, DecodePPM, DecodeTIFF, ddsIO::Decode, pngIO::Decode,
                      jpegIO::Decode, jp2IO::Decode, webpIO::Decode, gifIO::Decode}) {
    EXPECT_TRUE(decode(closed).isEmpty());
  }
  EXPECT_TRUE(Image(closed, ImageFormat::Unknown).isEmpty());
}

// The fuzzers' seeds are valid files of each format, and the hostile ones of HostileInputTest;
// every valid one decodes to a picture.
TEST(MalformedInput, FuzzSeedsDecode) {
  ImageEngine engine;
  const std::filesystem::path seeds =
      std::filesystem::path(QIL_SOURCE_DIR) / "tests/image/fuzz/seeds";
  const std::pair<const char*, Decoder> decoders[] = {
      {"bmp", DecodeBMP},       {"tga", DecodeTGA},     {"ppm", DecodePPM},
      {"dds", ddsIO::Decode},   {"gif", gifIO::Decode}, {"png", pngIO::Decode},
      {"jpeg", jpegIO::Decode}, {"tiff", DecodeTIFF},   {"webp", webpIO::Decode},
      {"jp2", jp2IO::Decode}};
  size_t count = 0;
  for (const auto& [folder, decode] : decoders) {
    for (const auto& entry : std::filesystem::directory_iterator(seeds / folder)) {
      // Hostile seeds share the folders but needn't decode to a picture.
      if (entry.path().filename().string().starts_with("hostile-")) continue;
      BinaryReader reader(FromUTF8(entry.path().string()));
      EXPECT_FALSE(decode(reader).isEmpty()) << entry.path();
      ++count;
    }
  }
  // An empty folder would pass without a single check; this lower bound catches seeds that have
  // gone missing.
  EXPECT_GE(count, 25u);
}

}  // namespace
}  // namespace qil
