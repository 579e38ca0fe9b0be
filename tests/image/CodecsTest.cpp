// The format dispatch and the library coders: recognition, round trips per format (pixels,
// not bytes), fixtures made with the libraries themselves, and writes that fall short.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include <openjpeg.h>
#include <png.h>
#include <webp/encode.h>

#include "ImageTestSupport.hpp"
#include "image/DDSIO.hpp"
#include "image/Grid.hpp"
#include "image/Image.hpp"
#include "image/ImageCodecs.hpp"
#include "image/ImageFormat.hpp"
#include "io/BinaryReader.hpp"
#include "io/ByteArray.hpp"
#include "support/ScopedEnv.hpp"

namespace qil {
namespace {

using test::Bytes;
using test::EncodeWith;
using test::FullDiskWriter;
using test::ImageEngine;
using test::MaxChannelDifference;
using test::PatternImage;
using test::SamePixels;
using test::TempFolder;
using test::ToVector;
using ::testing::IsEmpty;

// Gradients: lossy coders reproduce them closely.
Image SmoothImage(uint32_t width, uint32_t height) {
  Image image(width, height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // Dividing by width - 1 and height - 1 makes the last column and row reach exactly 255. Both
      // sides must therefore be at least 2, because a side of 1 would divide by zero.
      image(x, y) =
          Color(uint8_t(x * 255 / (width - 1)), uint8_t(y * 255 / (height - 1)), 128, 255);
    }
  }
  return image;
}

// Four flat quarters: few colours, many pixels each.
Image BlockImage(uint32_t width, uint32_t height) {
  const Color colours[4] = {Color(200, 30, 30), Color(30, 200, 30), Color(30, 30, 200),
                            Color(240, 240, 10)};
  Image image(width, height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // x * 2 / width is 0 in the left half and 1 in the right, and the row term adds 0 or 2, so
      // the index stays within 0 to 3. Four colours fit a GIF palette, which lets that format be
      // compared exactly.
      image(x, y) = colours[(x * 2 / width) + 2 * (y * 2 / height)];
    }
  }
  return image;
}

// Works on its own copy and gives the result expected from formats that drop alpha: the same
// colours, fully opaque.
Image Opaque(Image image) {
  for (size_t i = 0; i < image.pixelCount(); ++i) image.data()[i].a = 255;
  return image;
}

// Only the part after a dot in the file name counts. A bare "png" has no extension, and the dot in
// "dir.png/a" belongs to the folder.
TEST(ImageFormat, ExtensionsAreComparedLowerCased) {
  struct Case {
    const char16_t* path;
    ImageFormat format;
  } cases[] = {
      {u"a.dds", ImageFormat::DDS},         {u"a.png", ImageFormat::PNG},
      {u"a.JPG", ImageFormat::JPEG},        {u"dir/a.jpeg", ImageFormat::JPEG},
      {u"a.jp2", ImageFormat::JPEG2000},    {u"a.bmp", ImageFormat::BMP},
      {u"a.webp", ImageFormat::WebP},       {u"a.gif", ImageFormat::GIF},
      {u"a.tif", ImageFormat::TIFF},        {u"a.TIFF", ImageFormat::TIFF},
      {u"a.tga", ImageFormat::TGA},         {u"a.ppm", ImageFormat::PPM},
      {u"a.jpe", ImageFormat::Unknown},     {u"png", ImageFormat::Unknown},
      {u"dir.png/a", ImageFormat::Unknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(imageImpl::FormatFromExtension(c.path), c.format) << ToUTF8(c.path);
  }
}

TEST(ImageFormat, ContentIsRecognisedFromTheFirst16Bytes) {
  // Pads the head with zeros to the 16 bytes that recognition needs. Heads containing zero bytes
  // carry the s suffix, as a plain literal would end at the first of them.
  auto bytes = [](std::string head) {
    head.resize(16, '\0');
    return std::vector<uint8_t>(head.begin(), head.end());
  };
  using namespace std::string_literals;
  // A signature wins over the path, so "P3" content named x.tga is still PPM; the path decides
  // only when no signature fits. The RIFF tag is not enough without WEBP behind it, and JFIF after
  // an FF DB marker is refused. "Exif" is a separate literal because its E would otherwise be read
  // as another digit of the hex escape before it.
  struct Case {
    std::vector<uint8_t> data;
    const char16_t* path;
    ImageFormat format;
  } cases[] = {
      {bytes("DDS "), u"", ImageFormat::DDS},
      {bytes("\x89PNG\r\n\x1A\n"), u"", ImageFormat::PNG},
      {bytes("\xFF\xD8\xFF\xE0\x00\x10JFIF"s), u"", ImageFormat::JPEG},
      {bytes("\xFF\xD8\xFF\xE1\x00\x10"
             "Exif"s),
       u"", ImageFormat::JPEG},
      {bytes("\xFF\xD8\xFF\xDB\x00\x43JFIF"s), u"", ImageFormat::Unknown},
      {bytes("\x00\x00\x00\x0CjP  \r\n\x87\n"s), u"", ImageFormat::JPEG2000},
      {bytes("BM"), u"", ImageFormat::BMP},
      {bytes("RIFF\x10\x00\x00\x00WEBPVP8L"s), u"", ImageFormat::WebP},
      {bytes("RIFF\x10\x00\x00\x00WAVEfmt "s), u"", ImageFormat::Unknown},
      {bytes("GIF89a"), u"", ImageFormat::GIF},
      {bytes("II\x2A\x00"s), u"", ImageFormat::TIFF},
      {bytes("MM\x00\x2A"s), u"", ImageFormat::TIFF},
      {bytes("P3\n1 1\n255\n"), u"", ImageFormat::PPM},
      {bytes("P3\n1 1\n255\n"), u"x.tga", ImageFormat::PPM},
      {bytes("anything"), u"x.PPM", ImageFormat::PPM},
      {bytes("anything"), u"x.tga", ImageFormat::TGA},
      {bytes("anything"), u"", ImageFormat::Unknown},
  };
  for (const Case& c : cases) {
    ByteArray reader = Bytes(c.data);
    reader.setPos(0);
    EXPECT_EQ(imageImpl::FormatFromContent(reader, c.path), c.format)
        << std::string(c.data.begin(), c.data.begin() + 8);
    // Recognition must leave the position where it was, since decoding starts from there.
    EXPECT_EQ(reader.getPos(), 0);
  }
  // "BM" would match, but a stream of fewer than 16 bytes is given up as Unknown.
  ByteArray shortStream(std::vector<uint8_t>{'B', 'M', 0, 0}.data(), 4);
  EXPECT_EQ(imageImpl::FormatFromContent(shortStream, u""), ImageFormat::Unknown);
  EXPECT_EQ(imageImpl::FormatFromContent(ByteArray(), u""), ImageFormat::Unknown);
}

// Every format through Image::save and Image(path), then through a reader with Unknown.
TEST(ImageCodecs, EveryFormatRoundTripsThroughFiles) {
  ImageEngine engine;
  TempFolder folder("round-trips");
  // Tolerance 0 is set for the coders that must return exact colours, and the lossy ones get
  // smooth gradients with a margin per channel. Where keepsAlpha is false, the loaded image is
  // compared with an opaque copy of the source.
  struct Case {
    const char* name;
    Image image;
    int tolerance;  // largest channel difference allowed
    bool keepsAlpha;
  } cases[] = {
      {"a.png", PatternImage(13, 7, 77), 0, true},  {"a.JPG", SmoothImage(32, 24), 12, false},
      {"a.jp2", SmoothImage(32, 24), 24, false},    {"a.bmp", PatternImage(5, 3), 0, false},
      {"a.webp", SmoothImage(32, 24), 12, false},   {"a.gif", BlockImage(32, 32), 0, false},
      {"a.tiff", PatternImage(13, 7, 99), 0, true}, {"a.tga", PatternImage(13, 7, 99), 0, true},
      {"a.ppm", PatternImage(13, 7), 0, false},     {"a.dds", PatternImage(13, 7, 99), 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const String path = folder.file(c.name);
    ASSERT_TRUE(c.image.save(path));
    const Image expected = c.keepsAlpha ? c.image : Opaque(c.image);
    // This load has the file name to go by, while the reader below is passed with Unknown and no
    // path.
    const Image loaded(path);
    ASSERT_EQ(loaded.size(), c.image.size());
    EXPECT_LE(MaxChannelDifference(loaded, expected), c.tolerance);

    BinaryReader reader(path);
    const Image decoded(reader, ImageFormat::Unknown);
    if (std::string(c.name) == "a.tga") {
      EXPECT_TRUE(decoded.isEmpty());  // no signature: only found by its name
    } else {
      // Compared with the first load rather than with the source, so the match can be exact even
      // for lossy formats: both decode the same bytes.
      EXPECT_TRUE(SamePixels(decoded, loaded));
    }
  }
  // The whole loop must leave the log empty, including the TGA that could not be recognised.
  EXPECT_THAT(engine.logger().texts(), IsEmpty());
}

// Failure shows in two ways: the image is empty, and the log names the path that could not be
// opened.
TEST(ImageCodecs, LoadingAMissingFileLogsItsPath) {
  ImageEngine engine;
  TempFolder folder("missing");
  const String path = folder.file("none.png");
  EXPECT_TRUE(Image(path).isEmpty());
  EXPECT_TRUE(engine.logger().contains(String(u"imageImpl::Load() : ファイル\"") + path +
                                       u"\" を開けませんでした。"));
}

TEST(ImageCodecs, BuiltInResourcesLoadLikeFiles) {
  ImageEngine engine;
  const Image ppm(u"/61001");
  ASSERT_EQ(ppm.size(), (Point{2, 2}));
  EXPECT_EQ(ppm(1, 1), Color(10, 11, 12, 255));
  const Image gif(u"/61002");
  // An Image holds a single picture, while loadAnimatedGIF returns all three frames of the same
  // resource.
  ASSERT_EQ(gif.size(), (Point{2, 1}));
  EXPECT_EQ(gif(0, 0), Color(255, 0, 0, 255));
  EXPECT_EQ(engine.gdiplus().loadAnimatedGIF(u"/61002").size(), 3u);
  EXPECT_THAT(engine.logger().texts(), IsEmpty());
}

TEST(ImageCodecs, SavingToAPathThatCannotBeCreatedFails) {
  ImageEngine engine;
  TempFolder folder("unwritable");
  // "plain" is a regular file, so any path below it cannot be created, whatever rights the user
  // running the test has. The temporary stream closes the file at the end of the statement.
  std::ofstream(folder.native("plain")) << "x";
  for (const char* name : {"plain/a.png", "plain/a.bmp", "plain/a.gif", "plain/a.tiff"}) {
    EXPECT_FALSE(PatternImage(4, 4).save(folder.file(name))) << name;
  }
  EXPECT_FALSE(PatternImage(4, 4).saveDDS(folder.file("plain/a.dds")));
}

TEST(ImageCodecs, DecodingStartsAtTheReadersPosition) {
  const Image image = PatternImage(6, 5, 200);
  // Three foreign bytes come first. Recognition and decoding must both work from the current
  // position, as neither would find a valid header at offset 0.
  std::vector<uint8_t> bytes = {'x', 'y', 'z'};
  const std::vector<uint8_t> png =
      EncodeWith([&](IWriter& w) { return pngIO::Encode(image, w, 0xF8); });
  bytes.insert(bytes.end(), png.begin(), png.end());
  const std::vector<uint8_t> jpeg =
      EncodeWith([&](IWriter& w) { return jpegIO::Encode(image, w, 90); });
  std::vector<uint8_t> jpegBytes = {'x', 'y', 'z'};
  jpegBytes.insert(jpegBytes.end(), jpeg.begin(), jpeg.end());

  ByteArray reader = Bytes(bytes);
  reader.setPos(3);
  EXPECT_TRUE(SamePixels(Image(reader, ImageFormat::Unknown), image));
  ByteArray jpegReader = Bytes(jpegBytes);
  jpegReader.setPos(3);
  // JPEG is lossy, so only the size is compared here.
  EXPECT_EQ(jpegIO::Decode(jpegReader).size(), image.size());
}

TEST(ImageCodecs, JpegQualityAbove100IsTreatedAs100) {
  const Image image = SmoothImage(16, 16);
  // Equal bytes, not just similar pixels, show that 150 is handled as 100 and -4 as 0.
  EXPECT_EQ(ToVector(image.encodeJPEG(150)), ToVector(image.encodeJPEG(100)));
  EXPECT_EQ(ToVector(image.encodeJPEG(-4)), ToVector(image.encodeJPEG(0)));
  ByteArray jpeg = image.encodeJPEG(90);
  const Image decoded = jpegIO::Decode(jpeg);
  ASSERT_EQ(decoded.size(), image.size());
  // JPEG stores no alpha, so every decoded pixel has to come out opaque.
  for (size_t i = 0; i < decoded.pixelCount(); ++i) ASSERT_EQ(decoded.data()[i].a, 255);
}

TEST(ImageCodecs, JpegWhoseFirstSegmentIsNotApp0IsNotRecognised) {
  std::vector<uint8_t> jpeg = ToVector(SmoothImage(8, 8).encodeJPEG(90));
  ASSERT_EQ(jpeg[3], 0xE0);
  // The segment length is big-endian and counts its own two bytes but not the two marker bytes,
  // hence the added 2. A length of 16 removes 18 bytes, starting right after the two bytes of SOI.
  const size_t app0 = 2 + (size_t(jpeg[4]) << 8 | jpeg[5]);
  jpeg.erase(jpeg.begin() + 2, jpeg.begin() + 2 + app0);  // now DQT follows SOI
  ByteArray reader = Bytes(jpeg);
  EXPECT_TRUE(Image(reader, ImageFormat::Unknown).isEmpty());
  // The same bytes decode once the format is named, so it is only the recognition that refuses
  // them.
  reader.setPos(0);
  EXPECT_EQ(Image(reader, ImageFormat::JPEG).size(), (Point{8, 8}));
}

TEST(ImageCodecs, WebPAt100IsLosslessWithAlpha) {
  const Image image = PatternImage(11, 9, 123);
  // Quality 100 selects lossless coding, so the pixels, alpha included, must match exactly. The
  // quality of 95 used below is lossy and gets a tolerance.
  const std::vector<uint8_t> lossless =
      EncodeWith([&](IWriter& w) { return webpIO::Encode(image, w, 100, 1); });
  ByteArray reader = Bytes(lossless);
  EXPECT_TRUE(SamePixels(webpIO::Decode(reader), image));
  for (int preset = 0; preset <= 3; ++preset) {
    const std::vector<uint8_t> lossy =
        EncodeWith([&](IWriter& w) { return webpIO::Encode(SmoothImage(32, 32), w, 95, preset); });
    ByteArray lossyReader = Bytes(lossy);
    EXPECT_LE(MaxChannelDifference(webpIO::Decode(lossyReader), SmoothImage(32, 32)), 12) << preset;
  }
}

// One pixel beyond the limit is enough to be refused. The WebP format itself allows 16383 pixels a
// side, so the library writes this image without complaint and the limit is the decoder's own.
TEST(ImageCodecs, WebPWiderThan8192GivesTheEmptyImage) {
  std::vector<uint8_t> rgba(8193 * 4, 200);
  uint8_t* out = nullptr;
  const size_t size = WebPEncodeLosslessRGBA(rgba.data(), 8193, 1, 8193 * 4, &out);
  // The encoder returns 0 on failure, and the buffer must not be used then.
  ASSERT_GT(size, 0u);
  ByteArray reader(out, size);
  // libwebp allocated the buffer, so it has to be released with its own function.
  WebPFree(out);
  EXPECT_TRUE(webpIO::Decode(reader).isEmpty());
  EXPECT_TRUE(Image(reader, ImageFormat::Unknown).isEmpty());
}

// PNG fixtures written with libpng directly.
std::vector<uint8_t> MakePNG(uint32_t width, uint32_t height, int bitDepth, int colorType,
                             const std::vector<std::vector<uint8_t>>& rows,
                             const std::function<void(png_structp, png_infop)>& extra = {},
                             int interlace = PNG_INTERLACE_NONE) {
  // Rows are passed as raw bytes, already packed for the bit depth and colour type, because libpng
  // does not check them against the width.
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng hands over the file in pieces, which are appended to out through the pointer registered
  // here. Nothing is buffered on this side, so the flush callback is empty.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t n) {
        auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        v->insert(v->end(), data, data + n);
      },
      [](png_structp) {});
  png_set_IHDR(png, info, width, height, bitDepth, colorType, interlace,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Palette and transparency have to be set after the IHDR values and before png_write_info, which
  // writes those chunks ahead of the pixels.
  if (extra) extra(png, info);
  png_write_info(png, info);
  // The count is 1 without interlacing and 7 with Adam7. Every pass is given all rows at full
  // width, and libpng picks out the pixels belonging to it.
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass) {
    for (const auto& row : rows) png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// The transparency table has two entries for three palette colours. Entries beyond its end count
// as opaque, so the third pixel gets alpha 255.
TEST(PNGDecoder, PaletteWithTransparencyGivesRGBA) {
  const std::vector<uint8_t> file =
      MakePNG(3, 1, 8, PNG_COLOR_TYPE_PALETTE, {{0, 1, 2}}, [](png_structp png, png_infop info) {
        png_color palette[3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
        png_set_PLTE(png, info, palette, 3);
        png_byte alpha[2] = {0, 128};
        png_set_tRNS(png, info, alpha, 2, nullptr);
      });
  ByteArray reader = Bytes(file);
  const Image image = pngIO::Decode(reader);
  ASSERT_EQ(image.size(), (Point{3, 1}));
  EXPECT_EQ(image(0, 0), Color(255, 0, 0, 0));
  EXPECT_EQ(image(1, 0), Color(0, 255, 0, 128));
  EXPECT_EQ(image(2, 0), Color(0, 0, 255, 255));
}

// Samples are two bytes each, high byte first, so the six bytes make three pixels.
TEST(PNGDecoder, SixteenBitGreyIsScaledToOpaqueRGB) {
  // 0x1234 -> round(0x1234 / 257) = 18; 0xFFFF -> 255; 0x0080 -> 0.
  const std::vector<uint8_t> file =
      MakePNG(3, 1, 16, PNG_COLOR_TYPE_GRAY, {{0x12, 0x34, 0xFF, 0xFF, 0x00, 0x80}});
  ByteArray reader = Bytes(file);
  const Image image = pngIO::Decode(reader);
  ASSERT_EQ(image.size(), (Point{3, 1}));
  EXPECT_EQ(image(0, 0), Color(18, 18, 18, 255));
  EXPECT_EQ(image(1, 0), Color(255, 255, 255, 255));
  EXPECT_EQ(image(2, 0), Color(0, 0, 0, 255));
}

TEST(PNGDecoder, OneBitGreyGivesBlackAndWhite) {
  // Pixels are packed from the highest bit down: 1010 0000 followed by 01 sets pixels 0, 2 and 9.
  // The last six bits of the second byte only fill it up.
  const std::vector<uint8_t> file =
      MakePNG(10, 1, 1, PNG_COLOR_TYPE_GRAY, {{0b10100000, 0b01000000}});
  ByteArray reader = Bytes(file);
  const Image image = pngIO::Decode(reader);
  ASSERT_EQ(image.size(), (Point{10, 1}));
  const uint8_t expected[10] = {255, 0, 255, 0, 0, 0, 0, 0, 0, 255};
  for (uint32_t x = 0; x < 10; ++x) EXPECT_EQ(image(x, 0), Color(expected[x], 255)) << x;
}

// Each pixel encodes its own position, so a pass that is skipped or put in the wrong place shows
// up. The largest values, 10 * 20 and 8 * 25, are both 200 and fit a byte.
TEST(PNGDecoder, InterlacedFilesAreReadWhole) {
  std::vector<std::vector<uint8_t>> rows;
  for (int y = 0; y < 9; ++y) {
    std::vector<uint8_t> row;
    for (int x = 0; x < 11; ++x) row.insert(row.end(), {uint8_t(x * 20), uint8_t(y * 25), 7});
    rows.push_back(row);
  }
  const std::vector<uint8_t> file =
      MakePNG(11, 9, 8, PNG_COLOR_TYPE_RGB, rows, {}, PNG_INTERLACE_ADAM7);
  ByteArray reader = Bytes(file);
  const Image image = pngIO::Decode(reader);
  ASSERT_EQ(image.size(), (Point{11, 9}));
  for (uint32_t y = 0; y < 9; ++y) {
    for (uint32_t x = 0; x < 11; ++x) {
      ASSERT_EQ(image(x, y), Color(uint8_t(x * 20), uint8_t(y * 25), 7, 255)) << x << "," << y;
    }
  }
}

TEST(PNGEncoder, EveryFilterMaskRoundTrips) {
  const Image image = PatternImage(17, 9, 31);
  // The five single bits select one PNG row filter each, and 0xF8 allows all of them. Filters
  // change how rows are compressed but must never change the pixels.
  for (int flags : {0x08, 0x10, 0x20, 0x40, 0x80, 0xF8}) {
    ByteArray bytes = image.encodePNG(flags);
    EXPECT_TRUE(SamePixels(pngIO::Decode(bytes), image)) << flags;
  }
}

TEST(JP2Decoder, TwelveBitSamplesAreRoundedTo8Bits) {
  TempFolder folder("jp2-12bit");
  const std::string path = folder.native("deep.jp2");
  // Going from 12 to 8 bits divides by 16 and rounds: 4080 gives 255, and 8 gives 0.5, rounded up
  // to 1. 4095 gives 255.9, which would round to 256 and so has to be capped at 255.
  const int32_t samples[3] = {4080, 4095, 8};
  opj_image_cmptparm_t parts[3];
  // The fields not set below, such as offsets and the signed flag, must be zero.
  std::memset(parts, 0, sizeof(parts));
  for (auto& part : parts) {
    part.dx = part.dy = 1;
    part.w = 3;
    part.h = 1;
    part.prec = 12;
  }
  opj_image_t* image = opj_image_create(3, parts, OPJ_CLRSPC_SRGB);
  // opj_image_create allocates the components but leaves the image area to the caller.
  image->x1 = 3;
  image->y1 = 1;
  for (int c = 0; c < 3; ++c) {
    // Each component starts one sample later than the one before, so the first pixel is 4080,
    // 4095, 8. A mix-up of channels would therefore be noticed.
    for (int i = 0; i < 3; ++i) image->comps[c].data[i] = samples[(i + c) % 3];
  }
  opj_cparameters_t params;
  opj_set_default_encoder_parameters(&params);
  params.tcp_numlayers = 1;
  params.tcp_rates[0] = 0;  // lossless
  params.cp_disto_alloc = 1;
  // The default number of resolutions would halve the image repeatedly, which a single row does
  // not allow.
  params.numresolution = 1;
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
  ASSERT_TRUE(opj_setup_encoder(codec, &params, image));
  opj_stream_t* stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE);
  ASSERT_TRUE(opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
              opj_end_compress(codec, stream));
  // Destroying the stream closes the file, so that everything is on disk before the reader below
  // opens it.
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(image);

  BinaryReader reader(FromUTF8(path));
  const Image decoded(reader, ImageFormat::Unknown);
  ASSERT_EQ(decoded.size(), (Point{3, 1}));
  EXPECT_EQ(decoded(0, 0), Color(255, 255, 1, 255));
  EXPECT_EQ(decoded(1, 0), Color(255, 1, 255, 255));
  EXPECT_EQ(decoded(2, 0), Color(1, 255, 255, 255));
}

TEST(BMPCoder, FixedLayoutOfTheWriter) {
  const std::vector<uint8_t> bmp =
      EncodeWith([](IWriter& w) { return EncodeBMP(PatternImage(5, 1), w); });
  EXPECT_EQ(bmp.size(), 70u);  // 54 + one 16-byte row
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[28], 24);
  Image two(1, 2);
  two(0, 0) = Color(1, 2, 3);
  two(0, 1) = Color(4, 5, 6);
  const std::vector<uint8_t> rows = EncodeWith([&](IWriter& w) { return EncodeBMP(two, w); });
  // One pixel takes 3 bytes, and rows are padded to a multiple of 4, so each of the two rows
  // occupies 4 bytes.
  ASSERT_EQ(rows.size(), 54u + 2 * 4);
  EXPECT_EQ(rows[54], 6);  // bottom row first, blue first
  EXPECT_EQ(rows[58], 3);
}

TEST(BMPCoder, NegativeHeightIsReadTopRowFirst) {
  std::vector<uint8_t> bmp = EncodeWith([](IWriter& w) {
    Image two(1, 2);
    two(0, 0) = Color(1, 2, 3);
    two(0, 1) = Color(4, 5, 6);
    return EncodeBMP(two, w);
  });
  // The height is a little-endian 32-bit value, and -2 is FE FF FF FF. The pixel bytes stay as
  // written, so the row stored first, formerly the bottom one, now becomes the top.
  bmp[22] = 0xFE;  // height -2
  bmp[23] = bmp[24] = bmp[25] = 0xFF;
  ByteArray reader = Bytes(bmp);
  const Image image = DecodeBMP(reader);
  ASSERT_EQ(image.size(), (Point{1, 2}));
  EXPECT_EQ(image(0, 0), Color(4, 5, 6));
  EXPECT_EQ(image(0, 1), Color(1, 2, 3));
}

TEST(BMPCoder, PaletteAnd32BitImagesAreRead) {
  // Space for the headers, 256 palette entries of 4 bytes, and one row of 3 indexes padded to 4.
  // Header fields not set below stay 0, the pixel offset among them, and the image must be read
  // all the same.
  std::vector<uint8_t> bmp(54 + 1024 + 4, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  bmp[14] = 40;
  bmp[18] = 3;  // width 3
  bmp[22] = 1;  // height 1
  bmp[28] = 8;
  bmp[54 + 4 * 7 + 0] = 10;  // palette entry 7: blue 10, green 20, red 30
  bmp[54 + 4 * 7 + 1] = 20;
  bmp[54 + 4 * 7 + 2] = 30;
  // The index of the second pixel. Its neighbours keep index 0, whose palette entry is all zeros
  // and gives opaque black.
  bmp[54 + 1024 + 1] = 7;
  ByteArray reader = Bytes(bmp);
  const Image image = DecodeBMP(reader);
  ASSERT_EQ(image.size(), (Point{3, 1}));
  EXPECT_EQ(image(0, 0), Color(0, 0, 0, 255));
  EXPECT_EQ(image(1, 0), Color(30, 20, 10, 255));

  // Reuses the header with a new width and depth. At 32 bits there is no palette, so the pixels
  // follow at 54, and their fourth byte of 0 must not be taken as alpha.
  std::vector<uint8_t> deep(54 + 8, 0);
  std::memcpy(deep.data(), bmp.data(), 54);
  deep[18] = 2;
  deep[28] = 32;
  const uint8_t pixels[8] = {1, 2, 3, 0, 4, 5, 6, 0};
  std::memcpy(deep.data() + 54, pixels, 8);
  ByteArray deepReader = Bytes(deep);
  const Image wide = DecodeBMP(deepReader);
  ASSERT_EQ(wide.size(), (Point{2, 1}));
  EXPECT_EQ(wide(0, 0), Color(3, 2, 1, 255));
  EXPECT_EQ(wide(1, 0), Color(6, 5, 4, 255));
}

TEST(TGACoder, BottomUpFilesAndTwentyFourBits) {
  // An 18-byte header, 2 bytes of image ID, and two rows of one 3-byte pixel. TGA rows are not
  // padded, and the pixels start at 18 + 2 = 20.
  std::vector<uint8_t> tga(18 + 2 + 2 * 3, 0);
  tga[0] = 2;  // two bytes of image ID
  tga[2] = 2;
  // Width 1, height 2 and 24 bits per pixel. The descriptor byte at 17 stays 0, which in TGA means
  // that the rows run from the bottom up.
  tga[12] = 1;
  tga[14] = 2;
  tga[16] = 24;
  const uint8_t pixels[6] = {1, 2, 3, 4, 5, 6};  // first file row is the bottom row
  std::memcpy(tga.data() + 20, pixels, 6);
  ByteArray reader = Bytes(tga);
  const Image image = DecodeTGA(reader);
  ASSERT_EQ(image.size(), (Point{1, 2}));
  EXPECT_EQ(image(0, 1), Color(3, 2, 1, 255));
  EXPECT_EQ(image(0, 0), Color(6, 5, 4, 255));
}

TEST(PPMCoder, WriterTextAndScaledMaximum) {
  const std::vector<uint8_t> text =
      EncodeWith([](IWriter& w) { return EncodePPM(Image(1, 1, Color(1, 2, 3, 4)), w); });
  EXPECT_EQ(std::string(text.begin(), text.end()), "P3\n1 1\n255\n1 2 3\n");

  // With a maximum of 15 a sample is scaled by 255 / 15 = 17, so 7 becomes 119. The last sample,
  // 16, exceeds the maximum and ends at 255. Comments stand between the header values, and samples
  // run on across line ends.
  const std::string scaled = "P3\n# comment\n3 1\n# another\n15\n15 7 0\n0 15 7 7 7\n16\n";
  ByteArray reader(scaled.data(), scaled.size());
  const Image image = DecodePPM(reader);
  ASSERT_EQ(image.size(), (Point{3, 1}));
  EXPECT_EQ(image(0, 0), Color(255, 119, 0, 255));
  EXPECT_EQ(image(1, 0), Color(0, 255, 119, 255));
  EXPECT_EQ(image(2, 0), Color(119, 119, 255, 255));

  // With a maximum of 255 nothing is capped: the low byte is kept, so 257 becomes 1.
  const std::string wrapped = "P3\n1 1\n255\n257 258 259\n";
  ByteArray low(wrapped.data(), wrapped.size());
  EXPECT_EQ(DecodePPM(low)(0, 0), Color(1, 2, 3, 255));
}

TEST(PPMCoder, TheTemporaryFileIsRemoved) {
  TempFolder folder("ppm-temp");
  const std::string tempDir = folder.native("");
  // Points temporary files at an empty folder of the test's own. The optional lets the old value
  // of TMPDIR return before the checks.
  std::optional<test::ScopedEnv> tmp(std::in_place, "TMPDIR", tempDir);
  const std::string text = "P3\n1 1\n255\n9 8 7\n";
  ByteArray reader(text.data(), text.size());
  const Image decoded(reader, ImageFormat::Unknown);
  // The first 8 bytes end inside the maximum value, so decoding has to fail. The file must be
  // removed on this path as well as after success.
  ByteArray broken(text.data(), 8);
  const Image refused = DecodePPM(broken);
  const bool left = !std::filesystem::is_empty(tempDir);
  tmp.reset();
  EXPECT_EQ(decoded(0, 0), Color(9, 8, 7, 255));
  EXPECT_TRUE(refused.isEmpty());
  EXPECT_FALSE(left);
}

// Measures each format's full size first, then encodes again into writers with less room. An
// encoder must return false if any part of its output is lost, not only when the first write
// fails.
TEST(ImageEncoders, WritesThatFallShortAreReported) {
  ImageEngine engine;
  const Image image = PatternImage(24, 16, 200);
  struct Case {
    const char* name;
    std::function<bool(IWriter&)> encode;
  } cases[] = {
      {"PNG", [&](IWriter& w) { return pngIO::Encode(image, w, 0xF8); }},
      {"JPEG", [&](IWriter& w) { return jpegIO::Encode(image, w, 90); }},
      {"JPEG2000", [&](IWriter& w) { return jp2IO::Encode(image, w, 10); }},
      {"WebP lossy", [&](IWriter& w) { return webpIO::Encode(image, w, 80, 1); }},
      {"WebP lossless", [&](IWriter& w) { return webpIO::Encode(image, w, 100, 1); }},
      {"BMP", [&](IWriter& w) { return EncodeBMP(image, w); }},
      {"TGA", [&](IWriter& w) { return EncodeTGA(image, w); }},
      {"PPM", [&](IWriter& w) { return EncodePPM(image, w); }},
      {"DDS", [&](IWriter& w) { return ddsIO::Encode(image, w, DDSFormat::Uncompressed); }},
      {"DDS BC3", [&](IWriter& w) { return ddsIO::Encode(image, w, DDSFormat::BC3); }},
      {"DDS R32F",
       [&](IWriter& w) {
         // The float grid goes through WriteDDS, separately from the two Image encodings to DDS
         // above.
         Grid<TexelR32F> grid(24, 16);
         std::fill(grid.data(), grid.data() + 24 * 16, 0.5f);
         return WriteDDS(grid, w);
       }},
      {"GIF", [&](IWriter& w) { return engine.gdiplus().encodeGIF(w, image); }},
      {"TIFF", [&](IWriter& w) { return engine.gdiplus().encodeTIFF(w, image); }},
  };
  for (const Case& c : cases) {
    const int64_t full = int64_t(EncodeWith(c.encode).size());
    ASSERT_GT(full, 0) << c.name;
    // No room at all, a stop within the first bytes, one halfway, and one a single byte short. The
    // last catches an encoder that ignores the result of its final write.
    for (int64_t capacity : {int64_t(0), int64_t(5), full / 2, full - 1}) {
      FullDiskWriter writer(capacity);
      EXPECT_FALSE(c.encode(writer)) << c.name << " with room for " << capacity;
    }
    // Room for exactly the full size must be enough, which shows that the failures above come from
    // the missing space alone.
    FullDiskWriter roomy(full);
    EXPECT_TRUE(c.encode(roomy)) << c.name;
  }
}

}  // namespace
}  // namespace qil
