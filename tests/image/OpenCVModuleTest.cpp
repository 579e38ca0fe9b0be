// The OpenCV module: a program linking the image library maps none of OpenCV until its first
// resize, which opens the module once however many threads ask at the same moment; a module
// that cannot be used (no library, not ours) found beside a program makes its scaling and
// detection fail as on bad input, with one log line when it is tried. This executable links no
// OpenCV of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ImageTestSupport.hpp"
#include "support/ChildProcess.hpp"
#include "support/TestFiles.hpp"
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

// A file that is no library and a library that is not the module, each under the module's
// name beside a copy of the probe: found there before the build tree's module, it fails the
// probe's scaling (the sizes asked, the pixels a new image holds) and detection, and the
// failure is written once, naming the file and why.
TEST(OpenCVModule, AnUnusableModuleFailsScalingAndDetectionWithOneLine) {
  struct Case {
    const char* what;
    const char* linkedTo;  // the module's name is a link to this library; else a text file
    const char* why;
  };
  const Case cases[] = {
      {"no library", nullptr, "invalid ELF header"},
      {"not the module", "/lib/x86_64-linux-gnu/libm.so.6", "has no function qil_cv_version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDirectory dir{"opencv-module"};
    const std::string program = dir.file("image_module_probe");
    std::filesystem::copy_file(QIL_MODULE_PROBE, program);
    const std::string module = dir.file("qil_image_opencv.so");
    if (c.linkedTo) {
      std::filesystem::create_symlink(c.linkedTo, module);
    } else {
      WriteFile(module, std::string(4096, '#'));
    }
    // As the probe finds its own folder: with every link on the way followed.
    const std::string named =
        std::filesystem::canonical(dir.path()).string() + "/qil_image_opencv.so";
    ChildProcess probe(program, {}, dir.path(), {});
    ASSERT_EQ(probe.wait(120), 0) << probe.err();
    EXPECT_THAT(Lines(probe.out()),
                ::testing::ElementsAre(
                    "scaled 32 24 zero", "in-place 20 10 zero", "faces 0 0", "again 10 10 zero",
                    ::testing::AllOf(
                        ::testing::StartsWith("log " + std::to_string(int(LogLevel::Fail)) + " "),
                        ::testing::HasSubstr(named), ::testing::HasSubstr(c.why))))
        << probe.err();
  }
  // This process's module, of the build tree, is the one it opened first.
  LoggerEngine engine;
  EXPECT_FALSE(AllZero(PatternImage(64, 48).scaled(32, 24)));
  EXPECT_THAT(engine.logger().texts(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace qil::test
