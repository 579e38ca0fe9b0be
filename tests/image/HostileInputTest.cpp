// Small files that claim huge images or huge chunks: each is refused, or decoded as a file of
// its kind is, without the decoder reserving what the file's bytes cannot back. Every case is
// timed (CPU time of the process, so other work on the machine does not count) and the peak
// of this process's resident memory is taken around it. The same files are the fuzzers'
// seeds (tests/image/fuzz/seeds/<format>/hostile-*); QIL_WRITE_SEEDS=1 writes them again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <zlib.h>

#include "ImageTestSupport.hpp"
#include "image/DDSIO.hpp"
#include "image/GDIPlus.hpp"
#include "image/ImageCodecs.hpp"
#include "os/imagecodecs/ImageCodecs.hpp"
#include "support/ProcessCost.hpp"
#include "support/TestFiles.hpp"

namespace qil::hostile {
namespace {

using Bytes_ = std::vector<uint8_t>;
using Decoder = std::function<Image(IReader&)>;

constexpr double kMostSeconds = 1.0;
constexpr int64_t kMostGrowth = 64 << 20;

void Put16(Bytes_& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void Put32(Bytes_& out, uint32_t v) {
  Put16(out, v);
  Put16(out, v >> 16);
}
void PutBe32(Bytes_& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}
void Append(Bytes_& out, const Bytes_& more) {
  out.insert(out.end(), more.begin(), more.end());
}
Bytes_ Text(const std::string& text) {
  return Bytes_(text.begin(), text.end());
}
Bytes_ Filled(size_t count, uint8_t value = 0) {
  return Bytes_(count, value);
}
// `bytes` without its last `count`.
Bytes_ Cut(Bytes_ bytes, size_t count) {
  bytes.resize(bytes.size() - std::min(count, bytes.size()));
  return bytes;
}

Bytes_ Deflated(const Bytes_& raw) {
  uLongf size = compressBound(uLong(raw.size()));
  Bytes_ out(size);
  EXPECT_EQ(compress2(out.data(), &size, raw.data(), uLong(raw.size()), 9), Z_OK);
  out.resize(size);
  return out;
}

// PNG: a chunk with its CRC, the claimed length given apart from the data actually there.
void PngChunk(Bytes_& png, const char* type, const Bytes_& data, uint32_t claimed) {
  PutBe32(png, claimed);
  const size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  Append(png, data);
  PutBe32(png, uint32_t(crc32(0, png.data() + start, uInt(png.size() - start))));
}
void PngChunk(Bytes_& png, const char* type, const Bytes_& data) {
  PngChunk(png, type, data, uint32_t(data.size()));
}
// The signature and IHDR (no interlace).
Bytes_ PngStart(uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType) {
  Bytes_ png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes_ ihdr;
  PutBe32(ihdr, width);
  PutBe32(ihdr, height);
  Append(ihdr, {depth, colorType, 0, 0, 0});
  PngChunk(png, "IHDR", ihdr);
  return png;
}
// A 1 x 1 RGB PNG whose chunk `type` claims a gigabyte, before or after the image data.
Bytes_ PngHugeChunk(const char* type, bool afterData) {
  Bytes_ png = PngStart(1, 1, 8, 2);
  const Bytes_ data = Deflated({0, 1, 2, 3});
  if (afterData) PngChunk(png, "IDAT", data);
  PngChunk(png, type, Text("keyword\0tex"), 1u << 30);
  return png;
}
// Rows of zero bytes, each after its filter byte, deflated.
Bytes_ PngBlank(uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType,
                size_t rowBytes) {
  Bytes_ png = PngStart(width, height, depth, colorType);
  PngChunk(png, "IDAT", Deflated(Filled((rowBytes + 1) * height)));
  PngChunk(png, "IEND", {});
  return png;
}

// BMP: the 54-byte header, then `data`.
Bytes_ Bmp(int32_t width, int32_t height, uint16_t bits, const Bytes_& data) {
  Bytes_ bmp = {'B', 'M'};
  Put32(bmp, uint32_t(54 + data.size()));
  Put32(bmp, 0);
  Put32(bmp, 54);
  Put32(bmp, 40);
  Put32(bmp, uint32_t(width));
  Put32(bmp, uint32_t(height));
  Put16(bmp, 1);
  Put16(bmp, bits);
  Put32(bmp, 0);
  Put32(bmp, uint32_t(data.size()));
  Append(bmp, Filled(16));
  Append(bmp, data);
  return bmp;
}

// TGA: the 18-byte header, then `data`.
Bytes_ Tga(uint8_t type, uint16_t width, uint16_t height, uint8_t depth, const Bytes_& data) {
  Bytes_ tga = {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Put16(tga, width);
  Put16(tga, height);
  Append(tga, {depth, 0x20});
  Append(tga, data);
  return tga;
}
// Run-length packets of 128 pixels, each one pixel of `bytesPerPixel` bytes.
Bytes_ TgaRuns(size_t packets, size_t bytesPerPixel) {
  Bytes_ runs;
  for (size_t i = 0; i < packets; ++i) {
    runs.push_back(0xFF);
    Append(runs, Filled(bytesPerPixel, 7));
  }
  return runs;
}

// DDS: a legacy luminance (R8) or a DX10 header, then `data`.
Bytes_ Dds(uint32_t width, uint32_t height, uint32_t dx10Format, const Bytes_& data) {
  Bytes_ dds = Text("DDS ");
  Put32(dds, 124);
  Put32(dds, 0x1007);
  Put32(dds, height);
  Put32(dds, width);
  Append(dds, Filled(4 + 4 + 4 + 44));
  Put32(dds, 32);
  if (dx10Format == 0) {
    Put32(dds, 0x20000);  // luminance
    Put32(dds, 0);
    Put32(dds, 8);
    Put32(dds, 0xFF);
    Append(dds, Filled(12));
  } else {
    Put32(dds, 0x4);  // FOURCC
    Append(dds, Text("DX10"));
    Append(dds, Filled(20));
  }
  Put32(dds, 0x1000);
  Append(dds, Filled(16));
  if (dx10Format != 0) {
    Put32(dds, dx10Format);
    Put32(dds, 3);  // two-dimensional
    Put32(dds, 0);
    Put32(dds, 1);
    Put32(dds, 0);
  }
  Append(dds, data);
  return dds;
}

// TIFF, little-endian: one directory of SHORT and LONG values, then the data the single strip
// (or tile) names. `tile` 0: strips.
Bytes_ Tiff(uint32_t width, uint32_t height, uint16_t bits, uint16_t samples, uint16_t compression,
            const Bytes_& data, uint32_t claimedBytes, uint32_t tile = 0) {
  struct Entry {
    uint16_t tag, type;
    uint32_t value;
  };
  std::vector<Entry> entries = {{256, 4, width},
                                {257, 4, height},
                                {258, 3, bits},
                                {259, 3, compression},
                                {262, 3, samples == 1 ? 1u : 2u}};
  const uint32_t dataAt = 8 + 2 + 14 * 12 + 4;
  if (tile == 0) {
    entries.push_back({273, 4, dataAt});
    entries.push_back({277, 3, samples});
    entries.push_back({278, 4, height});
    entries.push_back({279, 4, claimedBytes});
    entries.push_back({284, 3, 1});
  } else {
    entries.push_back({277, 3, samples});
    entries.push_back({284, 3, 1});
    entries.push_back({322, 4, tile});
    entries.push_back({323, 4, tile});
    entries.push_back({324, 4, dataAt});
    entries.push_back({325, 4, claimedBytes});
  }
  Bytes_ tiff = {'I', 'I', 42, 0};
  Put32(tiff, 8);
  Put16(tiff, uint16_t(entries.size()));
  for (const Entry& e : entries) {
    Put16(tiff, e.tag);
    Put16(tiff, e.type);
    Put32(tiff, 1);
    Put32(tiff, e.value);  // SHORT values sit in the low half, little-endian
  }
  Put32(tiff, 0);
  tiff.resize(dataAt, 0);
  Append(tiff, data);
  return tiff;
}

// GIF89a: a screen with a two-colour table and `frames` frames of the given size at its
// corner, each with `codes` as its LZW data (one sub-block).
Bytes_ Gif(uint16_t screen, uint16_t frame, const Bytes_& codes, size_t frames = 1) {
  Bytes_ gif = Text("GIF89a");
  Put16(gif, screen);
  Put16(gif, screen);
  Append(gif, {0x80, 0, 0, 0, 0, 0, 255, 255, 255});
  for (size_t i = 0; i < frames; ++i) {
    gif.push_back(0x2C);
    Put16(gif, 0);
    Put16(gif, 0);
    Put16(gif, frame);
    Put16(gif, frame);
    Append(gif, {0, 2, uint8_t(codes.size())});
    Append(gif, codes);
    gif.push_back(0);
  }
  gif.push_back(0x3B);
  return gif;
}
// The codes of one pixel of index 0 at the smallest code size: clear, 0, end.
const Bytes_ kOneGifPixel = {0x44, 0x01};

// The encoder's JPEG with its frame header claiming another size, cut `keep` bytes into the
// scan and closed with EOI.
Bytes_ JpegClaiming(Bytes_ jpeg, uint16_t side, size_t keep) {
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      for (size_t at : {i + 5, i + 7}) {
        jpeg[at] = uint8_t(side >> 8);
        jpeg[at + 1] = uint8_t(side);
      }
      break;
    }
  }
  for (size_t i = 2; i + 3 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
      jpeg.resize(std::min(jpeg.size(), i + 2 + (size_t(jpeg[i + 2]) << 8 | jpeg[i + 3]) + keep));
      break;
    }
  }
  Append(jpeg, {0xFF, 0xD9});
  return jpeg;
}

// A progressive JPEG of `components` components, the first sampled `sampling` (horizontal
// factor in the high half), the others 1 x 1, with a flat quantisation table, a DC table of one
// code one bit long (difference 0), and the first DC scan of the first component alone: its
// data `dataBytes` zero bytes, one bit for each of that component's blocks they reach. EOI ends
// the file before any other scan.
Bytes_ JpegProgressive(uint16_t width, uint16_t height, uint8_t components, uint8_t sampling,
                       size_t dataBytes) {
  Bytes_ jpeg = {0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0};
  Append(jpeg, Filled(64, 1));
  Append(jpeg, {0xFF, 0xC2, 0, uint8_t(8 + 3 * components), 8, uint8_t(height >> 8),
                uint8_t(height), uint8_t(width >> 8), uint8_t(width), components});
  for (uint8_t c = 1; c <= components; ++c) Append(jpeg, {c, c == 1 ? sampling : uint8_t(0x11), 0});
  Append(jpeg, {0xFF, 0xC4, 0, 20, 0x00, 1});
  Append(jpeg, Filled(16));  // 15 more code counts, then the one value
  Append(jpeg, {0xFF, 0xDA, 0, 8, 1, 1, 0x00, 0, 0, 0});
  Append(jpeg, Filled(dataBytes));
  Append(jpeg, {0xFF, 0xD9});
  return jpeg;
}

// WebP: a RIFF with one chunk.
Bytes_ WebP(const char* chunk, const Bytes_& data) {
  Bytes_ webp = Text("RIFF");
  Put32(webp, uint32_t(4 + 8 + data.size()));
  Append(webp, Text("WEBP"));
  webp.insert(webp.end(), chunk, chunk + 4);
  Put32(webp, uint32_t(data.size()));
  Append(webp, data);
  return webp;
}
// A lossless header claiming width x height, then junk.
Bytes_ WebPLossless(uint32_t width, uint32_t height) {
  const uint32_t bits = (width - 1) | (height - 1) << 14;
  Bytes_ data = {0x2F};
  Put32(data, bits);
  Append(data, Filled(40, 0xA5));
  return WebP("VP8L", data);
}
// A key frame claiming width x height, its first partition cut short.
Bytes_ WebPLossy(uint16_t width, uint16_t height) {
  Bytes_ data = {0x50, 0x2A, 0x00, 0x9D, 0x01, 0x2A};
  Put16(data, width);
  Put16(data, height);
  Append(data, Filled(30, 0x5A));
  return WebP("VP8 ", data);
}

struct Case {
  std::string seed;  // <format folder>/<file name> under tests/image/fuzz/seeds
  Decoder decode;
  Bytes_ bytes;
  Point size;  // (0, 0): refused
};

const Point kRefused{0, 0};

std::vector<Case> PngCases() {
  const Decoder png = pngIO::Decode;
  // What deflate makes of 100 zero bytes: nothing like the data 8192 x 8192 pixels need.
  Bytes_ bigPng = PngStart(8192, 8192, 8, 6);
  PngChunk(bigPng, "IDAT", Deflated(Filled(100)));
  PngChunk(bigPng, "IEND", {});
  Bytes_ hugeIdat = PngStart(1, 1, 8, 2);
  PngChunk(hugeIdat, "IDAT", Deflated({0, 1, 2, 3}), 1u << 30);

  std::vector<Case> cases;
  for (const char* type : {"tEXt", "zTXt", "iTXt", "pCAL", "sCAL", "sPLT"}) {
    cases.push_back({std::string("png/hostile-huge-") + type + ".png", png,
                     PngHugeChunk(type, false), kRefused});
  }
  cases.insert(
      cases.end(),
      {
          {"png/hostile-huge-tEXt-after-data.png", png, PngHugeChunk("tEXt", true), kRefused},
          {"png/hostile-huge-IDAT.png", png, hugeIdat, kRefused},
          {"png/hostile-8192-tiny-data.png", png, bigPng, kRefused},
          // Zero rows deflate about a thousand to one: near the bound, and well formed.
          {"png/blank-1bit-2048.png", png, PngBlank(2048, 2048, 1, 0, 256), {2048, 2048}},
      });
  return cases;
}

// The engine's own decoders of uncompressed and run-length pixels.
std::vector<Case> RawCases() {
  const Decoder bmp = DecodeBMP, tga = DecodeTGA, dds = ddsIO::Decode, ppm = DecodePPM;
  return {
      {"bmp/hostile-8192-24bit.bmp", bmp, Bmp(8192, 8192, 24, Filled(64)), kRefused},
      {"bmp/hostile-8192-16bit.bmp", bmp, Bmp(8192, 8192, 16, Filled(591)), kRefused},
      {"bmp/hostile-8192-1bit.bmp", bmp, Bmp(8192, -8192, 1, Filled(512)), kRefused},
      {"bmp/hostile-8192-0bit.bmp", bmp, Bmp(8192, 8192, 0, Filled(64)), kRefused},
      {"bmp/blank-16bit.bmp", bmp, Bmp(5, 3, 16, Filled(36)), {5, 3}},

      {"tga/hostile-8192-24bit.tga", tga, Tga(2, 8192, 8192, 24, Filled(46)), kRefused},
      {"tga/hostile-8192-15bit.tga", tga, Tga(2, 8192, 8192, 15, Filled(46)), kRefused},
      {"tga/hostile-8192-runs-24bit.tga", tga, Tga(10, 8192, 8192, 24, TgaRuns(100, 3)), kRefused},
      {"tga/hostile-8192-runs-15bit.tga", tga, Tga(10, 8192, 8192, 15, TgaRuns(200, 2)), kRefused},
      {"tga/blank-runs-15bit.tga", tga, Tga(10, 256, 256, 15, TgaRuns(512, 2)), {256, 256}},
      // The same with its last run cut in its pixel: a byte short of the bound.
      {"tga/hostile-truncated-runs-15bit.tga", tga, Tga(10, 256, 256, 15, Cut(TgaRuns(512, 2), 1)),
       kRefused},

      {"dds/hostile-8192-luminance.dds", dds, Dds(8192, 8192, 0, Filled(64)), kRefused},
      {"dds/hostile-8192-bc7.dds", dds, Dds(8192, 8192, 98, Filled(64)), kRefused},
      {"dds/blank-luminance.dds", dds, Dds(4, 4, 0, Filled(16)), {4, 4}},

      {"ppm/hostile-8192.ppm", ppm, Text("P3\n8192 8192\n255\n0 0 0\n"), kRefused},
      {"ppm/two.ppm", ppm, Text("P3\n2 1\n255\n1 2 3 4 5 6\n"), {2, 1}},
  };
}

// What `encode` writes of a 16 x 16 (or `side` x `side`) pattern.
Bytes_ Encoded(const std::function<bool(const Image&, IWriter&)>& encode, uint32_t side = 16) {
  return test::EncodeWith(
      [&](IWriter& writer) { return encode(test::PatternImage(side, side), writer); });
}

// The decoders on the codec libraries.
std::vector<Case> CodecCases() {
  const Decoder tiff = DecodeTIFF, gif = gifIO::Decode, jpeg = jpegIO::Decode;
  const Decoder webp = webpIO::Decode;
  const Bytes_ goodJpeg =
      Encoded([](const Image& image, IWriter& w) { return jpegIO::Encode(image, w, 90); });
  const Bytes_ goodGif = Encoded(
      [](const Image& image, IWriter& w) { return GDIPlusComponent()->encodeGIF(w, image); }, 64);
  const Bytes_ goodWebP =
      Encoded([](const Image& image, IWriter& w) { return webpIO::Encode(image, w, 100, 1); });
  const Bytes_ goodJp2 =
      Encoded([](const Image& image, IWriter& w) { return jp2IO::Encode(image, w, 10); });
  return {
      {"tiff/hostile-8192-rgb.tif", tiff, Tiff(8192, 8192, 8, 3, 1, Filled(16), 201326592),
       kRefused},
      {"tiff/hostile-8192-1bit.tif", tiff, Tiff(8192, 8192, 1, 1, 1, Filled(16), 8388608),
       kRefused},
      {"tiff/hostile-8192-packbits.tif", tiff, Tiff(8192, 8192, 8, 3, 32773, {0x81, 0, 0x81, 0}, 4),
       kRefused},
      {"tiff/hostile-8192-tiled.tif", tiff, Tiff(8192, 8192, 8, 3, 1, Filled(16), 16, 8192),
       kRefused},
      {"tiff/two.tif", tiff, Tiff(2, 2, 8, 3, 1, Filled(12, 9), 12), {2, 2}},

      {"gif/hostile-8192-frame.gif", gif, Gif(8192, 8192, kOneGifPixel), kRefused},
      // A thousand frames of one pixel: the first is shown; all of them, each at the screen's
      // size, pass what an animation may hold (see AnimationsHoldNoMoreThanTheirBound).
      {"gif/hostile-1024-frames.gif", gif, Gif(1024, 1, kOneGifPixel, 1000), {1024, 1024}},
      {"gif/pattern.gif", gif, goodGif, {64, 64}},

      {"jpeg/hostile-8192.jpg", jpeg, JpegClaiming(goodJpeg, 8192, 16), kRefused},
      {"jpeg/pattern.jpg", jpeg, goodJpeg, {16, 16}},
      // A progressive frame is bounded by its largest component: 8192 x 8192 grey pixels need
      // 128 kB at least, and a file whose scans so far code only the luminance (2 x 2, 4096
      // blocks in 512 bytes, the chroma's 2048 not yet) shows what it has.
      {"jpeg/hostile-8192-progressive.jpg", jpeg, JpegProgressive(8192, 8192, 1, 0x11, 16),
       kRefused},
      {"jpeg/progressive-luminance-only.jpg",
       jpeg,
       JpegProgressive(512, 512, 3, 0x22, 512),
       {512, 512}},

      // No bound holds for WebP (a lossless stream codes a flat picture in next to nothing):
      // libwebp reserves the output untouched and stops where the data runs out.
      {"webp/hostile-8192-lossless.webp", webp, WebPLossless(8192, 8192), kRefused},
      {"webp/hostile-8192-lossy.webp", webp, WebPLossy(8192, 8192), kRefused},
      {"webp/pattern.webp", webp, goodWebP, {16, 16}},

      // Nor for JPEG 2000, whose empty packets cost a byte each whatever their size.
      {"jp2/pattern.jp2", jp2IO::Decode, goodJp2, {16, 16}},
  };
}

std::vector<Case> Cases() {
  std::vector<Case> cases = PngCases();
  for (const std::vector<Case>& more : {RawCases(), CodecCases()}) {
    cases.insert(cases.end(), more.begin(), more.end());
  }
  return cases;
}

TEST(HostileInput, SmallFilesClaimingHugeImagesCostLittle) {
  test::ImageEngine engine;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.seed + " (" + std::to_string(c.bytes.size()) + " bytes)");
    Image image;
    const test::Cost cost = test::Measure([&] {
      ByteArray reader = test::Bytes(c.bytes);
      image = c.decode(reader);
    });
    EXPECT_EQ(image.size(), c.size);
    EXPECT_EQ(image.isEmpty(), (c.size == Point{0, 0}));
    ASSERT_GE(cost.peakGrowth, 0) << "the kernel did not let the peak be reset";
    EXPECT_LE(cost.cpuSeconds, kMostSeconds);
    // A decoded image is the caller's memory: only what it took beyond the pixels counts.
    EXPECT_LE(cost.peakGrowth - int64_t(image.pixelCount()) * 4, kMostGrowth);
    std::printf("%-40s %6zu bytes  %8.4f s  %6.1f MB\n", c.seed.c_str(), c.bytes.size(),
                cost.cpuSeconds, double(cost.peakGrowth) / (1 << 20));
  }
  EXPECT_TRUE(engine.logger().texts().empty());
}

// Every frame of an animation is kept at the screen's size, whatever few bytes it takes: the
// frames are counted before any is decoded, and refused together when they would pass the
// bound. At the bound they are decoded.
TEST(HostileInput, AnimationsHoldNoMoreThanTheirBound) {
  test::ImageEngine engine;
  constexpr uint64_t kScreen = 16 * 16;
  for (const size_t frames : {1, 4, 5, 1000}) {
    SCOPED_TRACE(std::to_string(frames) + " frames");
    const Bytes_ gif = Gif(16, 1, kOneGifPixel, frames);
    const std::vector<os::RGBAFrame> decoded =
        os::DecodeGIFFrames(gif.data(), gif.size(), Image::kMaxSide, 4 * kScreen);
    EXPECT_EQ(decoded.size(), frames <= 4 ? frames : 0u);
  }
  // The engine's bound, passed by one frame of the largest screen: nothing is decoded.
  const uint64_t largest = uint64_t(Image::kMaxSide) * Image::kMaxSide;
  const Bytes_ gif = Gif(uint16_t(Image::kMaxSide), 1, kOneGifPixel,
                         size_t(IQuillonGDIPlus::kMostAnimationPixels / largest + 1));
  const test::TempDirectory folder("qil-hostile-gif");
  ASSERT_FALSE(folder.path().empty());
  test::WriteFile(folder.file("frames.gif"), std::string(gif.begin(), gif.end()));
  Array<Image> frames;
  const test::Cost cost = test::Measure(
      [&] { frames = engine.gdiplus().loadAnimatedGIF(FromUTF8(folder.file("frames.gif"))); });
  EXPECT_TRUE(frames.empty());
  ASSERT_GE(cost.peakGrowth, 0) << "the kernel did not let the peak be reset";
  EXPECT_LE(cost.cpuSeconds, kMostSeconds);
  EXPECT_LE(cost.peakGrowth, kMostGrowth);
  EXPECT_TRUE(engine.logger().texts().empty());
}

// The fuzzers start from these same files.
TEST(HostileInput, AreTheFuzzersSeeds) {
  test::ImageEngine engine;
  const std::filesystem::path seeds =
      std::filesystem::path(QIL_SOURCE_DIR) / "tests/image/fuzz/seeds";
  const char* rewrite = std::getenv("QIL_WRITE_SEEDS");
  for (const Case& c : Cases()) {
    const std::filesystem::path file = seeds / c.seed;
    if (rewrite && std::string(rewrite) == "1") {
      std::filesystem::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary)
          .write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
    }
    std::ifstream in(file, std::ios::binary);
    const Bytes_ stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(stored == c.bytes)
        << file << " differs from its case (QIL_WRITE_SEEDS=1 writes it)";
  }
}

}  // namespace
}  // namespace qil::hostile
