// The first-generation depth camera component on libfreenect: the real component and runtime
// replay a recording that the test writes (INDEX.txt and its frames, the layout of Debian's
// fakenect, the library's stand-in that replays recorded folders), checking what reaches the
// component: frames once each and in order, the colour at its three sizes, depth in its packing,
// the tilt and the accelerometer, and the starts that the library cannot serve. Also the frame
// conversions themselves. The stand-in replays one recording per process, so one test runs
// the component through it.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "os/sensors/Freenect.hpp"
#include "sensors/CKinectV1.hpp"
#include "support/CapturingLogger.hpp"

namespace qil {
namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr int kFrames = 8;

TEST(FreenectFrames, DepthIsPackedFromMillimetresAndFromRawDisparity) {
  struct Row {
    uint32_t millimetres;
    uint16_t packed;
  } packing[] = {{0, 0}, {1, 8}, {888, 7104}, {8191, 65528}, {8192, 65528}, {10000, 65528}};
  for (const Row& r : packing) EXPECT_EQ(os::PackDepth(r.millimetres), r.packed) << r.millimetres;
  // The curve at a few points, and the values that read as no reading.
  struct Raw {
    uint16_t raw;
    uint32_t millimetres;
  } curve[] = {{0, 305},     {300, 432},   {500, 584},     {700, 888}, {900, 1818},
               {1000, 3779}, {1050, 8183}, {1092, 377449}, {1093, 0},  {2047, 0}};
  for (const Raw& r : curve) EXPECT_EQ(os::DisparityToMillimetres(r.raw), r.millimetres) << r.raw;
}

TEST(FreenectFrames, ColourBecomesBGRAAtTheThreeSizes) {
  // 16 x 8 RGB: every channel a different ramp.
  std::vector<uint8_t> rgb(16 * 8 * 3);
  for (int i = 0; i < 16 * 8; ++i) {
    rgb[i * 3 + 0] = uint8_t(i);
    rgb[i * 3 + 1] = uint8_t(255 - i);
    rgb[i * 3 + 2] = uint8_t(i * 2);
  }
  std::vector<uint8_t> bgra;
  os::ScaleRgbToBgra(rgb.data(), 16, 8, 1, bgra);
  ASSERT_EQ(bgra.size(), 16u * 8 * 4);
  EXPECT_EQ(std::vector<uint8_t>(bgra.begin() + 4 * 5, bgra.begin() + 4 * 6),
            (std::vector<uint8_t>{10, 250, 5, 255}));
  os::ScaleRgbToBgra(rgb.data(), 16, 8, 2, bgra);
  ASSERT_EQ(bgra.size(), 8u * 4 * 4);
  // Pixel (1, 0) is the mean of pixels 2, 3, 18 and 19: red 10.5, green 244.5, blue 21, rounded.
  EXPECT_EQ(std::vector<uint8_t>(bgra.begin() + 4, bgra.begin() + 8),
            (std::vector<uint8_t>{21, 245, 11, 255}));
  os::ScaleRgbToBgra(rgb.data(), 16, 8, 8, bgra);
  ASSERT_EQ(bgra.size(), 2u * 1 * 4);
  // Pixel (1, 0): rows 0..7 of columns 8..15, red mean 67.5.
  EXPECT_EQ(std::vector<uint8_t>(bgra.begin() + 4, bgra.begin() + 8),
            (std::vector<uint8_t>{135, 188, 68, 255}));
}

// Colour frame k of the recording: each pixel its own colour, the frame told by its red.
uint8_t Red(int32_t x, int32_t y, int k) {
  return uint8_t((x + y) % 32 + k * 32);
}
uint8_t Green(int32_t x, int32_t, int k) {
  return uint8_t(x * 3 + k);
}
uint8_t Blue(int32_t, int32_t y, int) {
  return uint8_t(y);
}

// Raw disparities of depth frame k: pixel 0 tells the frame, the others cycle through values
// with known millimetres (their packing beside them).
const uint16_t kMarkers[kFrames] = {300, 500, 700, 900, 1000, 1050, 0, 1084};
const uint16_t kMarkerPacked[kFrames] = {432 * 8,  584 * 8,  888 * 8, 1818 * 8,
                                         3779 * 8, 8183 * 8, 305 * 8, 8191 * 8};
const uint16_t kCycle[] = {2047, 700, 1093, 1084, 0};
const uint16_t kCyclePacked[] = {0, 888 * 8, 0, 8191 * 8, 305 * 8};

uint16_t RawDepth(size_t i, int k) {
  return i == 0 ? kMarkers[k] : kCycle[i % 5];
}

// A recording of kFrames colour and depth frames, colour and depth in turn, a millisecond
// apart, with one accelerometer reading after the first pair.
void WriteRecording(const std::filesystem::path& folder) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::ofstream index(folder / "INDEX.txt");
  double time = 1.0;
  const auto name = [&](char type, int stamp, const char* ext) {
    char text[64];
    std::snprintf(text, sizeof(text), "%c-%.6f-%d-f.%s", type, time, stamp, ext);
    time += 0.001;
    index << text << "\n";
    return folder / text;
  };
  for (int k = 0; k < kFrames; ++k) {
    {
      std::ofstream ppm(name('r', 100 + k, "ppm"), std::ios::binary);
      ppm << "P6 640 480 255\n";
      std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
      for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
          uint8_t* p = rgb.data() + (size_t(y) * kWidth + x) * 3;
          p[0] = Red(x, y, k);
          p[1] = Green(x, y, k);
          p[2] = Blue(x, y, k);
        }
      }
      ppm.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
    }
    {
      std::ofstream pgm(name('d', 100 + k, "pgm"), std::ios::binary);
      pgm << "P5 640 480 65535\n";
      std::vector<uint16_t> raw(size_t(kWidth) * kHeight);
      for (size_t i = 0; i < raw.size(); ++i) raw[i] = RawDepth(i, k);
      pgm.write(reinterpret_cast<const char*>(raw.data()), std::streamsize(raw.size() * 2));
    }
    if (k == 0) {
      // The raw tilt state: accelerometer x, y, z in counts (819 a g), the tilt in half
      // degrees, then the motor's status.
      std::ofstream accel(name('a', 100, "dump"), std::ios::binary);
      const int16_t counts[3] = {100, 819, -50};
      const int8_t tilt[4] = {30, 0, 0, 0};
      const int32_t status = 0;
      accel.write(reinterpret_cast<const char*>(counts), 6);
      accel.write(reinterpret_cast<const char*>(tilt), 2);
      accel.write(reinterpret_cast<const char*>(&status), 4);
    }
  }
}

// The recorded colour frame k at 640 x 480 scaled down by `factor`, as RGBA.
Image ExpectedColour(int k, int32_t factor) {
  std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      uint8_t* p = rgb.data() + (size_t(y) * kWidth + x) * 3;
      p[0] = Red(x, y, k);
      p[1] = Green(x, y, k);
      p[2] = Blue(x, y, k);
    }
  }
  Image image(uint32_t(kWidth / factor), uint32_t(kHeight / factor));
  for (uint32_t y = 0; y < image.height(); ++y) {
    for (uint32_t x = 0; x < image.width(); ++x) {
      uint32_t sum[3] = {0, 0, 0};
      for (int32_t dy = 0; dy < factor; ++dy) {
        for (int32_t dx = 0; dx < factor; ++dx) {
          const uint8_t* p =
              rgb.data() + ((size_t(y) * factor + dy) * kWidth + size_t(x) * factor + dx) * 3;
          for (int c = 0; c < 3; ++c) sum[c] += p[c];
        }
      }
      const uint32_t n = uint32_t(factor * factor);
      image(x, y) = Color(uint8_t((sum[0] + n / 2) / n), uint8_t((sum[1] + n / 2) / n),
                          uint8_t((sum[2] + n / 2) / n), 255);
    }
  }
  return image;
}

// Frames of the component until `done` holds; false after half a minute.
bool UpdateUntil(CKinectV1& kinect, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    kinect.update();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Which recorded frame a colour image at `factor` is: -1 when none of them.
int ColourFrameOf(const Image& image, int32_t factor) {
  for (int k = 0; k < kFrames; ++k) {
    const Image expected = ExpectedColour(k, factor);
    if (image.size() == expected.size() &&
        std::memcmp(image.data(), expected.data(), expected.pixelCount() * 4) == 0) {
      return k;
    }
  }
  return -1;
}

// Which recorded frame depth data is, told by its first pixel's packing: -1 when none of them.
int DepthFrameOf(uint16_t marker) {
  const uint16_t* found = std::find(std::begin(kMarkerPacked), std::end(kMarkerPacked), marker);
  return found == std::end(kMarkerPacked) ? -1 : int(found - kMarkerPacked);
}

TEST(KinectV1OnFreenect, RecordedFramesReachTheComponent) {
  // The stand-in takes the library's name, so the component's loader, which opens the library
  // by that name, finds it already loaded.
  ASSERT_NE(dlopen(QIL_FAKENECT_LIBRARY, RTLD_NOW | RTLD_GLOBAL), nullptr) << dlerror();
  const std::filesystem::path folder =
      std::filesystem::path(QIL_BINARY_DIR) / "tests-sensors-tmp" / "freenect-recording";
  WriteRecording(folder);
  setenv("FAKENECT_PATH", folder.c_str(), 1);

  test::LoggerEngine engine;
  CKinectV1 kinect;
  ASSERT_TRUE(kinect.init());
  EXPECT_TRUE(kinect.isAvailable());
  ASSERT_TRUE(kinect.connect());
  EXPECT_THAT(engine.logger().utf8Texts(),
              ::testing::ElementsAre("Kinect v1 を使用できます。", "Kinect v1 に接続しました。"));

  // What the library cannot give fails through the component's own lines, and reads no frame.
  struct Refused {
    KinectV1StartFlags flags;
    const char* line;
  } refused[] = {
      {KinectV1Start::Depth640x480 | KinectV1Start::Bodies, "Kinect v1 の初期化に失敗しました。"},
      {KinectV1Start::Depth640x480 | KinectV1Start::BodyIndex,
       "Kinect v1 の初期化に失敗しました。"},
      {KinectV1Start::Depth640x480 | KinectV1Start::NearMode, "Kinect v1 Depth の初期化に失敗"},
      {KinectV1Start::Depth320x240, "Kinect v1 Depth の初期化に失敗"},
  };
  for (const Refused& r : refused) {
    engine.logger().clear();
    EXPECT_FALSE(kinect.start(r.flags)) << r.flags;
    EXPECT_THAT(engine.logger().utf8Texts(), ::testing::ElementsAre(r.line)) << r.flags;
  }

  // Colour and depth at 640 x 480: the first frames come, each once and in order.
  ASSERT_TRUE(kinect.start(KinectV1Start::Color640x480 | KinectV1Start::Depth640x480));
  std::vector<int> colours;
  std::vector<int> depths;
  ASSERT_TRUE(UpdateUntil(kinect, [&] {
    if (kinect.hasNewColor()) {
      Image image;
      EXPECT_TRUE(kinect.getColorImage(image));
      colours.push_back(ColourFrameOf(image, 1));
    }
    if (kinect.hasNewDepth()) {
      const std::vector<uint16_t>& depth = kinect.getDepthData();
      EXPECT_EQ(depth.size(), size_t(kWidth) * kHeight);
      depths.push_back(DepthFrameOf(depth[0]));
      for (size_t i = 1; i < depth.size(); ++i) {
        if (depth[i] != kCyclePacked[i % 5]) {
          ADD_FAILURE() << "depth pixel " << i << " is " << depth[i];
          break;
        }
      }
      Image image;
      EXPECT_TRUE(kinect.getDepthImage(
          image, [](uint16_t mm) { return Color(uint8_t(mm), uint8_t(mm >> 8), 0, 255); }));
      EXPECT_EQ(image.size(), (Point{kWidth, kHeight}));
      EXPECT_EQ(image(1, 0), Color(888 & 255, 888 >> 8, 0, 255));
    }
    return colours.size() >= 2 && depths.size() >= 2;
  }));
  // Recorded frames arrive in the recorded order, none twice. A stream holds only its latest
  // frame, so on a busy machine a frame can give way to the next before it is taken (seen for
  // the first depth frame): which of them arrive is not fixed.
  for (const std::vector<int>* frames : {&colours, &depths}) {
    EXPECT_GE(frames->front(), 0) << "a recorded frame";
    EXPECT_EQ(std::adjacent_find(frames->begin(), frames->end(), std::greater_equal<int>()),
              frames->end())
        << "frames in the recorded order, none twice: " << ::testing::PrintToString(*frames);
  }

  // The reading recorded before frame 1: 15 degrees, and the accelerometer in g.
  EXPECT_EQ(kinect.getTiltAngle(), 15);
  const Vec3 g = kinect.getAccelerometer();
  EXPECT_NEAR(g.x, 100 / 819.0, 1e-6);
  EXPECT_NEAR(g.y, 1.0, 1e-6);
  EXPECT_NEAR(g.z, -50 / 819.0, 1e-6);

  // The smaller colour sizes are the recorded frames scaled down, later ones each time.
  int last = colours.back();
  for (const auto& [flags, factor] :
       {std::pair{KinectV1Start::Color320x240, 2}, std::pair{KinectV1Start::Color80x60, 8}}) {
    SCOPED_TRACE(factor);
    ASSERT_TRUE(kinect.start(flags));
    Image image;
    int k = -1;
    ASSERT_TRUE(UpdateUntil(kinect, [&] {
      if (!kinect.hasNewColor()) return false;
      EXPECT_TRUE(kinect.getColorImage(image));
      k = ColourFrameOf(image, factor);
      return true;
    }));
    EXPECT_EQ(image.size(), (Point{kWidth / factor, kHeight / factor}));
    EXPECT_GT(k, last) << "a recorded frame scaled down, after the ones before";
    last = k;
    EXPECT_TRUE(kinect.getDepthData().empty());
  }
  EXPECT_THAT(engine.logger().utf8Texts(),
              ::testing::Not(::testing::Contains(::testing::HasSubstr("Fail"))));
  kinect.stop();
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace qil
