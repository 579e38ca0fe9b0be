// The OpenCV module: a program linking the image library maps none of OpenCV until its first
// resize, which opens the module once however many threads ask at the same moment; a module
// that cannot be used (missing, not ours) makes scaling and detection fail as on bad input,
// with one log line when it is tried. This executable links no OpenCV of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ImageTestSupport.hpp"
#include "image/CObjectDetection.hpp"
#include "image/OpenCVModule.hpp"
#include "support/Together.hpp"

namespace qil::test {
namespace {

// How many lines of this process's memory map name `part`.
int MappedLines(const std::string& part) {
  std::ifstream maps("/proc/self/maps");
  int lines = 0;
  for (std::string line; std::getline(maps, line);) {
    if (line.find(part) != std::string::npos) ++lines;
  }
  return lines;
}

bool SamePixels(const Image& a, const Image& b) {
  return a.width() == b.width() && a.height() == b.height() &&
         std::memcmp(a.data(), b.data(), size_t(a.width()) * a.height() * sizeof(Color)) == 0;
}

bool AllZero(const Image& image) {
  for (uint32_t y = 0; y < image.height(); ++y) {
    for (uint32_t x = 0; x < image.width(); ++x) {
      const Color c = image(x, y);
      if (c.r || c.g || c.b || c.a) return false;
    }
  }
  return true;
}

// Runs first in the suite's process: nothing has scaled an image yet.
TEST(OpenCVModule, OpensOnTheFirstResizeOnceForAllThreads) {
  ASSERT_EQ(MappedLines("libopencv_"), 0);
  ASSERT_EQ(MappedLines("qil_image_opencv"), 0);
  LoggerEngine engine;
  const Image source = PatternImage(97, 61);
  // Eight threads released together, each scaling with a flag of its own.
  constexpr int kThreads = 8;
  std::vector<Image> results(kThreads);
  RunTogether(kThreads,
              [&](int i) { results[i] = source.scaled(40 + i % 2, 25, Interpolation(i % 5)); });
  EXPECT_GT(MappedLines("libopencv_imgproc"), 0);
  EXPECT_GT(MappedLines("qil_image_opencv"), 0);
  // Each result is what the same call gives now that the module is open, and is a picture.
  for (int i = 0; i < kThreads; ++i) {
    const Image again = source.scaled(40 + i % 2, 25, Interpolation(i % 5));
    EXPECT_TRUE(SamePixels(results[i], again)) << "thread " << i;
    EXPECT_FALSE(AllZero(again)) << "thread " << i;
  }
  EXPECT_THAT(engine.logger().texts(), ::testing::IsEmpty());
}

// A path that cannot be opened and a library that is not the module.
TEST(OpenCVModule, AnUnusableModuleFailsScalingAndDetectionWithOneLine) {
  struct Case {
    const char* path;
    const char* why;
  };
  const Case cases[] = {
      {"/nonexistent/qil_image_opencv.so", "cannot open shared object file"},
      {"libm.so.6", "libm.so.6 has no function qil_cv_version"},
  };
  const Image source = PatternImage(64, 48);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    LoggerEngine engine;
    imageImpl::OpenCVModule::ReopenForTest(c.path);
    // The sizes are still the asked ones; the pixels stay as a new image holds them.
    const Image scaled = source.scaled(32, 24);
    EXPECT_EQ(scaled.width(), 32u);
    EXPECT_EQ(scaled.height(), 24u);
    EXPECT_TRUE(AllZero(scaled));
    Image inPlace = source;
    inPlace.scale(20, 10, Interpolation::Linear);
    EXPECT_EQ(inPlace.width(), 20u);
    EXPECT_TRUE(AllZero(inPlace));
    CObjectDetection detection;
    EXPECT_THAT(detection.detect(source, 0, 3, {8, 8}, {}), ::testing::IsEmpty());
    EXPECT_THAT(detection.detect(source, 1, 3, {8, 8}, {}), ::testing::IsEmpty());
    source.scaled(10, 10);
    EXPECT_THAT(engine.logger().utf8Texts(),
                ::testing::ElementsAre(
                    ::testing::AllOf(::testing::HasSubstr(c.path), ::testing::HasSubstr(c.why))));
    ASSERT_FALSE(engine.logger().lines().empty());
    EXPECT_EQ(engine.logger().lines()[0].level, LogLevel::Fail);
  }
  // The module of the build tree works again.
  LoggerEngine engine;
  imageImpl::OpenCVModule::ReopenForTest(nullptr);
  EXPECT_FALSE(AllZero(source.scaled(32, 24)));
  EXPECT_THAT(engine.logger().texts(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace qil::test
