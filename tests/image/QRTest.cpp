// The QR component: encoding through the run-time qrencode library (reached through the link
// the build makes under this test's working folder), decoding of framed, rotated and scaled
// symbols with their version, level, mode and payload, and the failure paths.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "ImageTestSupport.hpp"
#include "image/CQR.hpp"
#include "image/QRSampler.hpp"

namespace qil::test {
namespace {

// qrencode's levels to the level field a symbol stores (0 M, 1 L, 2 H, 3 Q).
constexpr int32_t kStoredLevel[4] = {1, 0, 3, 2};

// Each module becomes `scale` x `scale` pixels inside a white border of `border` modules.
Image Framed(const Image& code, uint32_t scale, uint32_t border) {
  // With 21 modules, a scale of 4 and a border of 4 the side is (21 + 8) * 4 = 116 pixels, and the
  // symbol itself starts at pixel 16, the offset the corner checks below count on.
  const uint32_t side = (code.width() + 2 * border) * scale;
  Image framed(side, side, Color{255, 255, 255, 255});
  for (uint32_t y = 0; y < code.height() * scale; ++y) {
    for (uint32_t x = 0; x < code.width() * scale; ++x) {
      // The integer division repeats a module over its block: at scale 4, pixels 0 to 3 read
      // module 0 and pixels 4 to 7 read module 1.
      framed(border * scale + x, border * scale + y) = code(x / scale, y / scale);
    }
  }
  return framed;
}

// Rotated by `degrees` about the centre and scaled by `factor`, bilinear, white outside.
Image RotatedScaled(const Image& image, double degrees, double factor) {
  // The Mat wraps the image's own memory without copying it, so the image must outlive it. The
  // const_cast is there because the constructor takes a mutable pointer; warpAffine reads this
  // matrix and writes to dst.
  const cv::Mat src(int(image.height()), int(image.width()), CV_8UC4,
                    const_cast<Color*>(image.data()));
  // A square's diagonal is about 1.414 times its side, so 1.5 leaves room for any angle. A
  // 164-pixel frame at factor 1.35 gives ceil(332.1) = 333.
  const int side = int(std::ceil(image.width() * factor * 1.5));
  cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(image.width() / 2.0f, image.height() / 2.0f),
                                      degrees, factor);
  // The matrix turns about the source centre, which it leaves in place. Adding half the size
  // difference to the translation column moves that centre to the middle of the larger canvas: 82
  // + (333 - 164) / 2 = 166.5.
  m.at<double>(0, 2) += (side - image.width()) / 2.0;
  m.at<double>(1, 2) += (side - image.height()) / 2.0;
  cv::Mat dst;
  cv::warpAffine(src, dst, m, cv::Size(side, side), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                 cv::Scalar(255, 255, 255, 255));
  Image out{uint32_t(side), uint32_t(side)};
  // One copy is enough because warpAffine allocates dst here as a continuous matrix, and both
  // sides hold four bytes per pixel with no row padding.
  std::memcpy(out.data(), dst.data, out.pixelCount() * 4);
  return out;
}

double Distance(Vec2 a, Vec2 b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

std::vector<uint8_t> Payload(const QRData& data) {
  return std::vector<uint8_t>(data.data.data(), data.data.data() + data.data.size());
}

// The engine is declared before the component, so the capturing logger is built first and
// destroyed last. GoogleTest builds a new fixture for each test, so log lines and resize counts do
// not carry over.
class QRComponent : public ::testing::Test {
 protected:
  CapturingLogger& logger() { return engine_.logger(); }
  LoggerEngine engine_;
  CQR qr_;
};

// The level is in qrencode's order, not the stored one, and the version is the one asked for,
// which the symbol must come out with exactly. A text too long for its version would therefore
// fail the width check.
struct TextCase {
  const char16_t* text;
  QRMode mode;
  uint32_t level;
  int32_t version;
  QRMode decodedMode;
};

TEST_F(QRComponent, TextRoundTripsKeepVersionLevelModeAndText) {
  const TextCase cases[] = {
      {u"0123456789", QRMode::Numeric, 0, 1, QRMode::Numeric},
      {u"HELLO WORLD $%*+-./:", QRMode::Alnum, 1, 2, QRMode::Alnum},
      {u"tablature \u00e9t\u00e9 for guitar", QRMode::EightBit, 2, 5, QRMode::EightBit},
      {u"standard notation above a six-line staff, played through a synthesiser", QRMode::EightBit,
       3, 9, QRMode::EightBit},
      {u"31415926535897932384626433832795028841971693993751", QRMode::Numeric, 3, 14,
       QRMode::Numeric},
      // Kanji in the system code page (CP932).
      {u"\u6f22\u5b57\u3068\u4e94\u7dda\u8b5c", QRMode::Kanji, 1, 3, QRMode::Kanji},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(ToUTF8(c.text));
    const Image code = qr_.encodeText(c.text, c.mode, c.level, c.version);
    ASSERT_FALSE(code.isEmpty());
    // A symbol has 17 + 4 * version modules a side, so version 5 must give 37 pixels, one for each
    // module.
    EXPECT_EQ(code.width(), uint32_t(17 + 4 * c.version));
    QRData out;
    ASSERT_TRUE(qr_.decode(Framed(code, 4, 4), out));
    EXPECT_EQ(out.text, String(c.text));
    EXPECT_EQ(out.mode, c.decodedMode);
    EXPECT_EQ(out.version, c.version);
    // The symbol stores levels in another order than the encoder takes them: a text encoded at
    // level 2 must decode with level field 3.
    EXPECT_EQ(out.errorCorrection, kStoredLevel[c.level]);
    // Kanji mode stores the code page's bytes, so the expected payload comes from narrow(); the
    // other modes are compared with the UTF-8 form, in which the accented e takes two bytes.
    const std::string stored = c.mode == QRMode::Kanji ? String(c.text).narrow() : ToUTF8(c.text);
    EXPECT_EQ(Payload(out), std::vector<uint8_t>(stored.begin(), stored.end()));
    // Clockwise from the top-left, on the symbol's outer corners (border 16 px, side W * 4).
    const double lo = 16, hi = 16 + code.width() * 4.0;
    const Vec2 expected[4] = {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}};
    // Three pixels is less than one module at this scale, so a corner that is off by a whole
    // module fails.
    for (int i = 0; i < 4; ++i) EXPECT_LT(Distance(out.corners[i], expected[i]), 3.0) << i;
  }
}

TEST_F(QRComponent, RawBytesRoundTripAndMinimumVersions) {
  std::vector<uint8_t> bytes(100);
  // 37 is odd, so the 100 values are all different modulo 256. They start 255, 36, 73, which is
  // not valid UTF-8, so the payload has to survive as bytes and not as text.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 37 + 255);
  // The empty version leaves the size to the encoder, which must pick the same smallest version
  // that getMinVersionData reports.
  const Image code = qr_.encodeData(bytes.data(), bytes.size(), 1, {});
  ASSERT_FALSE(code.isEmpty());
  const Optional<int32_t> least = qr_.getMinVersionData(bytes.data(), bytes.size(), 1);
  ASSERT_TRUE(least);
  EXPECT_EQ(code.width(), uint32_t(17 + 4 * least.value()));
  QRData out;
  ASSERT_TRUE(qr_.decode(Framed(code, 3, 4), out));
  EXPECT_EQ(Payload(out), bytes);
  EXPECT_EQ(out.mode, QRMode::EightBit);
  EXPECT_EQ(out.version, least.value());
  EXPECT_EQ(out.errorCorrection, kStoredLevel[1]);

  const Optional<int32_t> short_ = qr_.getMinVersionText(u"HELLO WORLD", QRMode::Alnum, 1);
  ASSERT_TRUE(short_);
  EXPECT_EQ(short_.value(), 1);
  // A given version is a lower bound: a text too long for it takes a larger one.
  const Image grown = qr_.encodeText(String(47, u'A'), QRMode::Alnum, 3, 1);
  // 21 is the width of version 1, the version asked for, so a wider image proves that the symbol
  // grew.
  EXPECT_GT(grown.width(), 21u);
  EXPECT_FALSE(qr_.getMinVersionData(bytes.data(), 0, 1));
  EXPECT_FALSE(qr_.getMinVersionData(nullptr, 4, 1));
  // 3000 bytes exceed what the largest symbol holds at any level, so the query gives no version
  // and the encoding gives an empty image.
  std::vector<uint8_t> tooMany(3000, 7);
  EXPECT_FALSE(qr_.getMinVersionData(tooMany.data(), tooMany.size(), 3));
  EXPECT_TRUE(qr_.encodeData(tooMany.data(), tooMany.size(), 3, {}).isEmpty());
  // Unencodable input is an ordinary answer, not an error: the refusals above must not add a log
  // line.
  EXPECT_THAT(logger().texts(), ::testing::IsEmpty());
}

TEST_F(QRComponent, TextPreparationByMode) {
  struct Case {
    const char16_t* text;
    QRMode mode;
    bool encodes;
  };
  const Case cases[] = {
      {u"1234", QRMode::Numeric, true},
      {u"12a", QRMode::Numeric, false},
      {u"12 3", QRMode::Numeric, false},
      {u"hello world", QRMode::Alnum, true},
      {u"caf\u00e9", QRMode::Alnum, false},
      {u"A_B", QRMode::Alnum, false},
      {u"", QRMode::EightBit, false},
      {u"text", QRMode::Other, false},
      {u"ok", QRMode(9), false},
      {u"\u00fcber", QRMode::EightBit, true},
  };
  // The version query and the encoder must agree on each text, so one flag is checked against
  // both. The rows show that numeric mode refuses even a space, and that alphanumeric mode takes
  // lower case but neither an accent nor an underscore.
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUTF8(c.text));
    EXPECT_EQ(bool(qr_.getMinVersionText(c.text, c.mode, 0)), c.encodes);
    EXPECT_EQ(!qr_.encodeText(c.text, c.mode, 0, {}).isEmpty(), c.encodes);
  }
  // Lower case in mode 1 is its upper-case form.
  EXPECT_TRUE(SamePixels(qr_.encodeText(u"stave 7", QRMode::Alnum, 2, {}),
                         qr_.encodeText(u"STAVE 7", QRMode::Alnum, 2, {})));
}

TEST_F(QRComponent, VersionOneIsTwentyOneModulesWithoutBorder) {
  const Image code = qr_.encodeText(u"1", QRMode::Numeric, 0, {});
  ASSERT_EQ(code.width(), 21u);
  ASSERT_EQ(code.height(), 21u);
  // Seven steps cover one finder side each: the top edge of the top-left finder, the right edge of
  // the top-right one, and the left edge of the bottom-left one, from row 20 up to row 14.
  for (uint32_t i = 0; i < 7; ++i) {
    // The finders' outer rings reach the edges; every pixel is black or white.
    EXPECT_EQ(code(i, 0), (Color{0, 0, 0, 255}));
    EXPECT_EQ(code(20, i), (Color{0, 0, 0, 255}));
    EXPECT_EQ(code(0, 20 - i), (Color{0, 0, 0, 255}));
  }
  // Module (7, 7) is the corner of the light separator around the top-left finder, so it is white
  // whatever the text or mask.
  EXPECT_EQ(code(7, 7), (Color{255, 255, 255, 255}));
}

TEST_F(QRComponent, RotatedAndScaledSymbolDecodes) {
  const String text = u"https://stavelark.example/score?id=42";
  const Image code = qr_.encodeText(text, QRMode::EightBit, 1, 4);
  ASSERT_EQ(code.width(), 33u);
  // 90 degrees keeps the modules aligned with the pixel grid, while 30 and 200 make them oblique.
  // At factor 1.35 a module is 5.4 pixels wide.
  for (double degrees : {30.0, 90.0, 200.0}) {
    SCOPED_TRACE(degrees);
    const Image framed = Framed(code, 4, 4);
    const Image turned = RotatedScaled(framed, degrees, 1.35);
    QRData out;
    ASSERT_TRUE(qr_.decode(turned, out));
    EXPECT_EQ(out.text, text);
    EXPECT_EQ(out.version, 4);
    EXPECT_EQ(out.errorCorrection, kStoredLevel[1]);
    EXPECT_EQ(out.mode, QRMode::EightBit);
    // The first corner is the symbol's own top-left, wherever the rotation took it.
    const double a = -degrees * M_PI / 180, f = 1.35;
    const double c = framed.width() / 2.0, side = std::ceil(framed.width() * f * 1.5);
    // The same transform is applied by hand to the symbol corner at (16, 16). Here c is 82, so dx
    // and dy are -66; at 90 degrees the corner lands near (77.4, 255.6), the lower left, because
    // OpenCV turns counter-clockwise.
    const double dx = 16 - c, dy = 16 - c;
    const Vec2 topLeft{side / 2 + f * (dx * std::cos(a) - dy * std::sin(a)),
                       side / 2 + f * (dx * std::sin(a) + dy * std::cos(a))};
    EXPECT_LT(Distance(out.corners[0], topLeft), 6.0);
  }
}

TEST_F(QRComponent, DecodeFailuresLeaveTheResultAlone) {
  QRData out;
  // These values stand in for an earlier result. A decoder that wrote to its output before it was
  // sure of success would overwrite them.
  out.text = u"unchanged";
  out.version = 99;
  EXPECT_FALSE(qr_.decode(Image(), out));
  EXPECT_FALSE(qr_.decode(Image(200, 200, Color{255, 255, 255, 255}), out));
  EXPECT_FALSE(qr_.decode(PatternImage(64, 48), out));
  // Half a symbol: the finders of one side only.
  Image half = Framed(qr_.encodeText(u"HALF", QRMode::Alnum, 0, 2), 4, 4);
  // Version 2 with its frame is 132 pixels high, so rows from 66 down turn white. That wipes out
  // the bottom-left finder, which spans rows 88 to 115.
  for (uint32_t y = half.height() / 2; y < half.height(); ++y) {
    for (uint32_t x = 0; x < half.width(); ++x) half(x, y) = Color{255, 255, 255, 255};
  }
  EXPECT_FALSE(qr_.decode(half, out));
  EXPECT_EQ(out.text, String(u"unchanged"));
  EXPECT_EQ(out.version, 99);
}

TEST_F(QRComponent, DecoderResizesOnlyForANewImageSize) {
  const Image a = Framed(qr_.encodeText(u"123", QRMode::Numeric, 0, {}), 4, 4);
  const Image b = Framed(qr_.encodeText(u"456", QRMode::Numeric, 0, {}), 5, 4);
  QRData out;
  ASSERT_TRUE(qr_.decode(a, out));
  ASSERT_TRUE(qr_.decode(a, out));
  // Both frames are 116 pixels wide, so the first decode sizes the decoder and the second reuses
  // it. The 145-pixel image below forces the second resize.
  EXPECT_EQ(qr_.decoderResizeCount(), 1);
  ASSERT_TRUE(qr_.decode(b, out));
  EXPECT_EQ(out.text, String(u"456"));
  EXPECT_EQ(qr_.decoderResizeCount(), 2);
}

TEST_F(QRComponent, MissingLibraryFailsEveryEncodingOnceLoggedButDecodes) {
  // The symbol has to be made before the working folder changes, while the fixture's component can
  // still reach the library.
  const Image symbol = Framed(qr_.encodeText(u"STILL READS", QRMode::Alnum, 0, {}), 4, 4);
  ASSERT_FALSE(symbol.isEmpty());
  TempFolder empty("qr-no-library");
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(empty.native(""));
  {
    CQR qr("libqrencode-that-is-not-installed.so.0");
    const uint8_t byte = 1;
    EXPECT_FALSE(qr.getMinVersionText(u"1", QRMode::Numeric, 0));
    EXPECT_FALSE(qr.getMinVersionData(&byte, 1, 0));
    EXPECT_TRUE(qr.encodeText(u"1", QRMode::Numeric, 0, {}).isEmpty());
    EXPECT_TRUE(qr.encodeData(&byte, 1, 0, {}).isEmpty());
    // Not retried: a library that appears later stays unused in this run.
    std::filesystem::create_directories("Engine/dll(x64)/libqrencode");
    // The source path is joined to the old folder because kLibraryPath is relative and the working
    // folder has moved.
    std::filesystem::copy_file(here / CQR::kLibraryPath,
                               "Engine/dll(x64)/libqrencode/libqrencode.dll");
    EXPECT_TRUE(qr.encodeText(u"1", QRMode::Numeric, 0, {}).isEmpty());
    QRData out;
    EXPECT_TRUE(qr.decode(symbol, out));
    EXPECT_EQ(out.text, String(u"STILL READS"));
  }
  // The folder is restored before the ASSERT below, which could leave the test early and strand
  // later tests in the temporary folder.
  std::filesystem::current_path(here);
  // Five encoder-side calls failed above, yet one line is expected, because the failed load is
  // remembered.
  ASSERT_EQ(logger().lines().size(), 1u);
  EXPECT_EQ(logger().lines()[0].level, LogLevel::Error);
  EXPECT_EQ(ToUTF8(logger().lines()[0].text),
            "Engine/dll(x64)/libqrencode/libqrencode.dll のロードに失敗しました。");
}

TEST(QRSampler, FormatBitsAreTheStandardCodewords) {
  // Level M, mask 0 and level H, mask 7 as the symbol stores them after the 0x5412 mask.
  EXPECT_EQ(qrSampler::FormatBits(0, 0) ^ 0x5412u, 0x5412u);
  // Level field 1 with mask 0 gives the data bits 01000, and with the check bits the word 0x23d6;
  // 0x23d6 ^ 0x5412 = 0x77c4.
  EXPECT_EQ(qrSampler::FormatBits(1, 0) ^ 0x5412u, 0x77c4u);
  EXPECT_EQ(qrSampler::FormatBits(2, 7) ^ 0x5412u, 0x083bu);
}

TEST(QRSampler, RefusesDegenerateCorners) {
  std::vector<uint8_t> grey(64 * 64, 255);
  // Every third pixel is dark, so the buffer is not blank and a refusal has to come from the
  // corners.
  for (size_t i = 0; i < grey.size(); i += 3) grey[i] = 0;
  const Vec2 same{10, 10};
  // Four equal corners enclose no area, so no mapping from modules to pixels exists. The NaN
  // corner below must be refused as well.
  EXPECT_FALSE(qrSampler::Read(grey.data(), 64, 64, {same, same, same, same}));
  EXPECT_FALSE(
      qrSampler::Read(grey.data(), 64, 64, {Vec2{NAN, 0}, Vec2{1, 0}, Vec2{1, 1}, Vec2{0, 1}}));
  EXPECT_FALSE(qrSampler::Read(nullptr, 64, 64, {Vec2{0, 0}, Vec2{9, 0}, Vec2{9, 9}, Vec2{0, 9}}));
  // Far outside the image: every sample is light.
  EXPECT_FALSE(qrSampler::Read(grey.data(), 64, 64,
                               {Vec2{1e6, 1e6}, Vec2{2e6, 1e6}, Vec2{2e6, 2e6}, Vec2{1e6, 2e6}}));
}

}  // namespace
}  // namespace qil::test
