// The face cascades the executable carries: with an empty cache folder, the first detection
// extracts "facePhoto.xml" from the built-in resource and finds the face of a photograph.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "ImageTestSupport.hpp"
#include "image/CObjectDetection.hpp"
#include "io/FileSystem.hpp"
#include "support/ScopedEnv.hpp"

namespace qil::test {
namespace {

constexpr const char* kPhoto = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";

TEST(FaceCascadeResource, FirstDetectionExtractsTheBuiltInCascades) {
  TempFolder home("face-cascade-resource");
  {
    const ScopedEnv cacheHome("XDG_CACHE_HOME", home.native(""));
    EngineResource::ForgetCacheDirectoryForTest();
    LoggerEngine engine;
    const std::string cache = ToUTF8(EngineResource::CacheDirectory());
    ASSERT_FALSE(std::filesystem::exists(cache + "facePhoto.xml"));
    const Image photo{FromUTF8(kPhoto)};
    ASSERT_FALSE(photo.isEmpty()) << kPhoto << " (package opencv-doc)";
    CObjectDetection detection;
    EXPECT_EQ(detection.detect(photo, 0, 3, {30, 30}, {0, 0}).size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(cache + "facePhoto.xml"));
    // The drawings' cascade is there too and loads.
    detection.detect(photo, 1, 3, {30, 30}, {0, 0});
    EXPECT_TRUE(std::filesystem::exists(cache + "faceAnime.xml"));
    EXPECT_TRUE(engine.logger().texts().empty());
  }
  EngineResource::ForgetCacheDirectoryForTest();
}

}  // namespace
}  // namespace qil::test
