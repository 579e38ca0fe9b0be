// Image: size limit, copies and moves, scaling rules, halving, resize and the save entry points.
#include "image/Image.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "ImageTestSupport.hpp"
#include "base/Logger.hpp"
#include "image/ImageFormat.hpp"

namespace qil {
namespace {

using test::ImageEngine;
using test::PatternImage;
using test::SamePixels;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The limit of 8192 is inclusive and applies to each side by itself, so 8193 x 1 is refused
// although it holds few pixels. A zero side also gives the empty image, whose width and height
// both read 0 rather than keeping the other side.
TEST(Image, SidesOver8192GiveTheEmptyImage) {
  struct Case {
    uint32_t w, h;
    bool empty;
  } cases[] = {{8192, 1, false}, {8193, 1, true}, {1, 8193, true}, {0, 5, true}, {5, 0, true}};
  for (const Case& c : cases) {
    Image image(c.w, c.h, Color(1, 2, 3, 4));
    EXPECT_EQ(image.isEmpty(), c.empty) << c.w << "x" << c.h;
    if (c.empty) {
      EXPECT_EQ(image.width(), 0u);
      EXPECT_EQ(image.height(), 0u);
    } else {
      EXPECT_EQ(image.pixelCount(), size_t(c.w) * c.h);
      EXPECT_EQ(image(c.w - 1, c.h - 1), Color(1, 2, 3, 4));
    }
  }
  // Both sides at the limit must still work: 67,108,864 pixels, or 256 MiB at four bytes each,
  // zeroed up to the last one.
  Image full(8192, 8192);
  EXPECT_FALSE(full.isEmpty());
  EXPECT_EQ(full(8191, 8191), Color(0, 0, 0, 0));
}

TEST(Image, MovedFromImageBecomesEmptyAndCopiesAreDeep) {
  Image a = PatternImage(3, 2);
  Image copy = a;
  copy(0, 0) = Color(9, 9, 9, 9);
  EXPECT_NE(a(0, 0), copy(0, 0));
  // Self-assignment through a reference: an operator= that released its pixels before copying
  // would lose them here.
  Image& self = a;
  a = self;
  EXPECT_EQ(a.width(), 3u);
  Image moved(std::move(a));
  // Reading the moved-from image is deliberate. Image promises more than the usual unspecified
  // state: no pixels and both sides 0, after move construction and move assignment alike.
  EXPECT_TRUE(a.isEmpty());
  EXPECT_EQ(a.width(), 0u);
  EXPECT_EQ(a.height(), 0u);
  EXPECT_EQ(moved.size(), (Point{3, 2}));
  Image assigned;
  assigned = std::move(moved);
  EXPECT_EQ(moved.size(), (Point{0, 0}));
  EXPECT_EQ(assigned.size(), (Point{3, 2}));
}

TEST(Image, SwapRBExchangesRedAndBlue) {
  Image image(2, 1, Color(1, 2, 3, 4));
  image.swapRB();
  EXPECT_EQ(image(1, 0), Color(3, 2, 1, 4));
}

// Requested sides are clamped to 1..8192 instead of failing, so (0, -5) gives 1 x 1 and 9000 gives
// 8192. An empty source is the exception and stays empty whatever size is asked for.
TEST(Image, ScaledClampsRequestedSides) {
  const Image image = PatternImage(10, 10);
  EXPECT_EQ(image.scaled(0, -5).size(), (Point{1, 1}));
  EXPECT_EQ(image.scaled(9000, 10).size(), (Point{8192, 10}));
  EXPECT_TRUE(SamePixels(image.scaled(10, 10), image));
  EXPECT_TRUE(Image().scaled(5, 5).isEmpty());
}

// Doubling turns each source pixel into a 2 x 2 block: target x = 1 maps to 1 * 2 / 4 = 0 and x =
// 3 to column 1, with no blended values between.
TEST(Image, NearestScalingPicksSourcePixels) {
  Image image(2, 2);
  image(0, 0) = Color(10, 0, 0);
  image(1, 0) = Color(20, 0, 0);
  image(0, 1) = Color(30, 0, 0);
  image(1, 1) = Color(40, 0, 0);
  const Image big = image.scaled(4, 4, Interpolation::Nearest);
  EXPECT_EQ(big(0, 0), Color(10, 0, 0));
  EXPECT_EQ(big(1, 1), Color(10, 0, 0));
  EXPECT_EQ(big(3, 0), Color(20, 0, 0));
  EXPECT_EQ(big(0, 3), Color(30, 0, 0));
  EXPECT_EQ(big(3, 3), Color(40, 0, 0));
}

// Filter weights must add up to one, or a flat colour would drift. Going from 16 x 12 to 7 x 31
// shrinks one side and enlarges the other in a single call.
TEST(Image, UniformImagesStayUniformUnderEveryFilter) {
  const Image image(16, 12, Color(100, 150, 200, 250));
  for (Interpolation f : {Interpolation::Nearest, Interpolation::Linear, Interpolation::Cubic,
                          Interpolation::Area, Interpolation::Lanczos4, Interpolation::Auto}) {
    const Image result = image.scaled(7, 31, f);
    ASSERT_EQ(result.size(), (Point{7, 31}));
    EXPECT_TRUE(SamePixels(result, Image(7, 31, Color(100, 150, 200, 250)))) << int(f);
  }
}

// Auto must match the filter it resolves to, computed straight with OpenCV.
TEST(Image, AutoChoosesLanczosForMildShrinksAndAreaBeyondHalf) {
  // Exactly half (100 to 50) still takes Lanczos, while one side below half (49) is enough for
  // Area even if the other is unchanged. 5 to 2 stays with Lanczos although 2 is less than 2.5,
  // which fits a half rounded down to an integer. Enlarging takes Lanczos as well.
  struct Case {
    uint32_t w, h;
    int32_t W, H;
    int expected;
  } cases[] = {{100, 100, 50, 50, cv::INTER_LANCZOS4},
               {100, 100, 49, 100, cv::INTER_AREA},
               {5, 5, 2, 5, cv::INTER_LANCZOS4},
               {20, 20, 40, 30, cv::INTER_LANCZOS4}};
  for (const Case& c : cases) {
    const Image source = PatternImage(c.w, c.h);
    Image expected(uint32_t(c.W), uint32_t(c.H));
    // cv::Mat wraps the pixels without copying and has no constructor for const data, hence the
    // cast; resize only reads this one.
    cv::Mat from(int(c.h), int(c.w), CV_8UC4, const_cast<Color*>(source.data()));
    // Already has the target size and type, so resize writes straight into `expected`. With a
    // mismatch OpenCV would allocate a new buffer and leave `expected` untouched.
    cv::Mat to(c.H, c.W, CV_8UC4, expected.data());
    cv::resize(from, to, to.size(), 0, 0, c.expected);
    EXPECT_TRUE(SamePixels(source.scaled(c.W, c.H, Interpolation::Auto), expected))
        << c.w << " -> " << c.W << "x" << c.H;
  }
}

TEST(Image, InterpolationOutsideTheRangeIsClampedInsteadOfThrowing) {
  const Image source = PatternImage(8, 8);
  for (int value : {-3, 6, 7, 12, 1000}) {
    const Image result = source.scaled(5, 3, static_cast<Interpolation>(value));
    EXPECT_EQ(result.size(), (Point{5, 3})) << value;
  }
  // Values below the range act as the first filter and values above it as Lanczos4, so a bad
  // number still gives a picture.
  EXPECT_TRUE(SamePixels(source.scaled(5, 3, static_cast<Interpolation>(-3)),
                         source.scaled(5, 3, Interpolation::Nearest)));
  EXPECT_TRUE(SamePixels(source.scaled(5, 3, static_cast<Interpolation>(9)),
                         source.scaled(5, 3, Interpolation::Lanczos4)));
}

TEST(Image, ScaleToAndScaleFollowScaled) {
  const Image source = PatternImage(9, 6);
  // Starts with another size, so scaleTo has to replace the target's dimensions as well as its
  // pixels.
  Image dst = PatternImage(2, 2);
  source.scaleTo(dst, Point{4, 3}, Interpolation::Linear);
  EXPECT_TRUE(SamePixels(dst, source.scaled(4, 3, Interpolation::Linear)));

  Image inPlace = source;
  inPlace.scale(4, 3, Interpolation::Linear);
  EXPECT_TRUE(SamePixels(inPlace, dst));

  // Source and target are the same object: the result must be complete before the old pixels are
  // given up.
  Image self = source;
  self.scaleTo(self, 3, 3, Interpolation::Nearest);
  EXPECT_TRUE(SamePixels(self, source.scaled(3, 3, Interpolation::Nearest)));

  Image target = PatternImage(5, 5);
  // An empty source empties the target; the old 5 x 5 picture must not survive as if it were the
  // result.
  Image().scaleTo(target, 3, 3);
  EXPECT_TRUE(target.isEmpty());
  EXPECT_EQ(target.size(), (Point{0, 0}));
}

// The tighter side decides: 100 x 100 into 200 x 50 scales by min(2, 0.5) and gives 50 x 50. The
// third argument allows enlarging; with false the picture keeps its size. A side that would round
// to nothing is held at 1, as when 1000 x 1 becomes 10 x 1.
TEST(Image, FittedKeepsTheAspectRatio) {
  const Image square = PatternImage(100, 100);
  EXPECT_EQ(square.fitted(200, 50, true).size(), (Point{50, 50}));
  EXPECT_EQ(square.fitted(200, 200, false).size(), (Point{100, 100}));
  EXPECT_EQ(square.fitted(200, 200, true).size(), (Point{200, 200}));
  EXPECT_EQ(PatternImage(40, 10).fitted(20, 20).size(), (Point{20, 5}));
  EXPECT_EQ(PatternImage(10, 40).fitted(20, 20).size(), (Point{5, 20}));
  EXPECT_EQ(PatternImage(1000, 1).fitted(10, 10).size(), (Point{10, 1}));
  EXPECT_TRUE(Image().fitted(10, 10).isEmpty());
}

// Sides halve rounding down but never below 1, so 7 x 1 gives 3 x 1. Samples run from the first to
// the last row and column, which makes 4 x 4 shrink to its four corners; when a side has just one
// sample, it is taken at 0.
TEST(Image, HalvedKeepsTheOuterRowsAndColumns) {
  Image one(1, 1, Color(7, 8, 9, 10));
  EXPECT_TRUE(SamePixels(one.halved(), one));

  const Image three = PatternImage(3, 3);
  const Image h3 = three.halved();
  ASSERT_EQ(h3.size(), (Point{1, 1}));
  EXPECT_EQ(h3(0, 0), three(0, 0));

  const Image four = PatternImage(4, 4);
  const Image h4 = four.halved();
  ASSERT_EQ(h4.size(), (Point{2, 2}));
  EXPECT_EQ(h4(0, 0), four(0, 0));
  EXPECT_EQ(h4(1, 0), four(3, 0));
  EXPECT_EQ(h4(0, 1), four(0, 3));
  EXPECT_EQ(h4(1, 1), four(3, 3));

  EXPECT_EQ(PatternImage(7, 1).halved().size(), (Point{3, 1}));
  EXPECT_TRUE(Image().halved().isEmpty());
}

TEST(Image, HalvedBlendsBetweenSamples) {
  // Width 6: three columns sampled at x = 0, 2.5, 5.
  Image row(6, 1);
  // Averaging neighbouring pairs would give 20, 100, 180 here; only the end values 0 and 200 tell
  // the two methods apart.
  for (uint32_t x = 0; x < 6; ++x) row(x, 0) = Color(uint8_t(x * 40), 0, 0, 255);
  const Image half = row.halved();
  ASSERT_EQ(half.size(), (Point{3, 1}));
  EXPECT_EQ(half(0, 0).r, 0);
  EXPECT_EQ(half(1, 0).r, 100);  // halfway between 80 and 120
  EXPECT_EQ(half(2, 0).r, 200);
}

TEST(Image, ResizeKeepsLinearPositionsOrRefills) {
  Image two(2, 2, Color(1, 1, 1, 1));
  // Same size: nothing is touched and the fill colour is ignored.
  two.resize(2, 2, Color(255, 0, 0));
  EXPECT_EQ(two(1, 1), Color(1, 1, 1, 1));

  Image three(3, 3, Color(1, 1, 1, 1));
  // Shrinking does not crop: every pixel takes the fill colour.
  three.resize(2, 2, Color(255, 0, 0));
  EXPECT_TRUE(SamePixels(three, Image(2, 2, Color(255, 0, 0))));

  Image grow = PatternImage(2, 2);
  const Image before = grow;
  // Growing keeps the buffer order, not the coordinates: element 3 was pixel (1, 1) at width 2 and
  // is pixel (0, 1) at width 3. The added elements 4 and 5 get the default fill.
  grow.resize(3, 2);
  EXPECT_EQ(grow.data()[3], before.data()[3]);  // element 3 is still element 3
  EXPECT_EQ(grow.data()[5], Color(0, 0, 0, 0));

  // A size over the limit leaves the image empty, and the previous pixels are gone.
  grow.resize(8193, 1);
  EXPECT_TRUE(grow.isEmpty());
  EXPECT_EQ(grow.width(), 0u);
}

TEST(Image, SavingAnEmptyImageLogsMessage85) {
  ImageEngine engine;
  EXPECT_FALSE(Image().save(u"nothing.png"));
  EXPECT_FALSE(Image().saveDDS(u"nothing.dds"));
  EXPECT_THAT(
      engine.logger().texts(),
      ElementsAre(
          Logger::FormatMessage(msg::Image1, String(u"Image::save"), String(u"nothing.png")),
          Logger::FormatMessage(msg::Image1, String(u"Image::saveDDS"), String(u"nothing.dds"))));
  // The expectations above go through the same formatter as the log, so only this literal pins the
  // actual wording.
  EXPECT_EQ(ToUTF8(engine.logger().texts()[0]),
            "Image::save: \"nothing.png\" 空のイメージは保存できません。");
  EXPECT_EQ(engine.logger().lines()[0].level, LogLevel::Fail);
}

// The refusal comes before a file is created, and unlike the empty image it leaves no log line;
// the return value is the caller's only sign.
TEST(Image, SavingWithAnUnknownExtensionFailsSilently) {
  ImageEngine engine;
  test::TempFolder folder("unknown-extension");
  EXPECT_FALSE(PatternImage(2, 2).save(folder.file("picture.jpe")));
  EXPECT_FALSE(std::filesystem::exists(folder.native("picture.jpe")));
  EXPECT_THAT(engine.logger().texts(), IsEmpty());
}

TEST(Image, EncodingAnEmptyImageGivesNoBytes) {
  EXPECT_EQ(Image().encodePNG().size(), 0);
  EXPECT_EQ(Image().encodeJPEG().size(), 0);
  // A PNG signature alone is 8 bytes, so more than 8 means that something follows it.
  EXPECT_GT(PatternImage(4, 4).encodePNG().size(), 8);
}

}  // namespace
}  // namespace qil
