// The object-detection component: cascades from the engine resource cache (a frontal-face
// cascade of the system's OpenCV data copied in as "facePhoto.xml"), the one face of a
// photograph from the system's OpenCV sample images, and the load failures, each logged once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ImageTestSupport.hpp"
#include "image/CObjectDetection.hpp"
#include "io/FileSystem.hpp"
#include "support/ScopedEnv.hpp"

namespace qil::test {
namespace {

constexpr const char* kCascade = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt2.xml";
constexpr const char* kPhoto = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";

// The engine's resource cache under a fresh folder of the build tree.
class ObjectDetection : public ::testing::Test {
 protected:
  ObjectDetection() : home_("object-detection"), cacheHome_("XDG_CACHE_HOME", home_.native("")) {
    EngineResource::ForgetCacheDirectoryForTest();
    cache_ = ToUTF8(EngineResource::CacheDirectory());
    std::filesystem::create_directories(cache_);
  }
  ~ObjectDetection() override { EngineResource::ForgetCacheDirectoryForTest(); }
  void put(const char* name, const std::string& from) {
    std::filesystem::copy_file(from, cache_ + name);
  }
  String message60(const String& path) {
    return Logger::FormatMessage(msg::ObjectDetection1, path);
  }

  LoggerEngine engine_;
  TempFolder home_;
  ScopedEnv cacheHome_;
  std::string cache_;
  CObjectDetection detection_;
};

TEST_F(ObjectDetection, FindsTheFaceInAPhotograph) {
  put("facePhoto.xml", kCascade);
  const Image photo{FromUTF8(kPhoto)};
  ASSERT_FALSE(photo.isEmpty()) << kPhoto << " (package opencv-doc)";
  const Array<Rect> faces = detection_.detect(photo, 0, 3, {30, 30}, {0, 0});
  ASSERT_EQ(faces.size(), 1u);
  // The face sits in the upper middle of the 548 x 342 picture.
  const Rect& f = faces[0];
  EXPECT_GT(f.w, 40);
  EXPECT_LT(f.w, 150);
  EXPECT_GT(f.x + f.w / 2, 150);
  EXPECT_LT(f.x + f.w / 2, 350);
  EXPECT_LT(f.y + f.h / 2, 200);
  // A size bound below the face leaves nothing; a blank picture has no face.
  EXPECT_THAT(detection_.detect(photo, 0, 3, {30, 30}, {32, 32}), ::testing::IsEmpty());
  EXPECT_THAT(detection_.detect(Image(320, 240, Color{200, 200, 200, 255}), 0, 3, {30, 30}, {}),
              ::testing::IsEmpty());
  EXPECT_THAT(engine_.logger().texts(), ::testing::IsEmpty());
}

TEST_F(ObjectDetection, MissingAndUnreadableCascadesFailOncePerClassifier) {
  // Cascade 0 has no file; cascade 1's is not a cascade.
  std::ofstream(cache_ + "faceAnime.xml") << "<opencv_storage><cascade>broken";
  const Image picture = PatternImage(64, 64);
  for (int round = 0; round < 3; ++round) {
    EXPECT_THAT(detection_.detect(picture, 0, 3, {8, 8}, {}), ::testing::IsEmpty());
    EXPECT_THAT(detection_.detect(picture, 1, 3, {8, 8}, {}), ::testing::IsEmpty());
  }
  // Neither a later file nor other indexes change anything.
  put("facePhoto.xml", kCascade);
  EXPECT_THAT(detection_.detect(picture, 0, 3, {8, 8}, {}), ::testing::IsEmpty());
  EXPECT_THAT(detection_.detect(picture, 2, 3, {8, 8}, {}), ::testing::IsEmpty());
  EXPECT_THAT(detection_.detect(picture, -1, 3, {8, 8}, {}), ::testing::IsEmpty());
  EXPECT_THAT(detection_.detect(Image(), 0, 3, {8, 8}, {}), ::testing::IsEmpty());
  // Only the detection's own lines (the resource look-up may note the missing built-in one).
  std::vector<LoggedLine> lines;
  for (const LoggedLine& line : engine_.logger().lines()) {
    if (ToUTF8(line.text).find("顔検出カスケード") != std::string::npos) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, message60(String()));
  EXPECT_EQ(lines[1].text, message60(FromUTF8(cache_ + "faceAnime.xml")));
  EXPECT_EQ(lines[0].level, LogLevel::Fail);
  EXPECT_EQ(lines[1].level, LogLevel::Fail);
}

}  // namespace
}  // namespace qil::test
