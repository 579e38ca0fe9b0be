// Texture DDS export on the headless GL back end (Mesa llvmpipe): what the GPU holds is read
// back into the file, and the file loads again as the same picture.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "GraphicsTestSupport.hpp"

namespace qil {
namespace {

namespace gpu = os::gpu;
using test::GraphicsEngine;

TEST(GlTextureDDS, SavedFilesHoldTheTexelsAndLoadAgain) {
  GraphicsEngine engine(nullptr);
  if (!engine.graphics().init()) GTEST_SKIP() << "no GL device: " << gpu::LastErrorText();
  const std::filesystem::path folder =
      std::filesystem::path(QIL_BINARY_DIR) / "tests-graphics-tmp" / "dds-gl";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);

  Image picture(5, 3);
  for (uint32_t y = 0; y < 3; ++y) {
    for (uint32_t x = 0; x < 5; ++x)
      picture(x, y) = Color(uint8_t(x * 50), uint8_t(y * 90), 7, 200);
  }
  const uint32_t rgba = engine.textures().createFromImage(picture, TextureDesc::Unmipped);
  const String rgbaPath = FromUTF8((folder / "rgba.dds").string());
  ASSERT_TRUE(engine.textures().saveDDS(rgba, rgbaPath));
  const Image loaded(rgbaPath);
  ASSERT_EQ(loaded.size(), picture.size());
  EXPECT_EQ(std::memcmp(loaded.data(), picture.data(), picture.pixelCount() * 4), 0);

  // Row 0 is the top: the first float of the file is the first uploaded.
  const float values[6] = {0.25f, -1.5f, 3.0f, 100.0f, 0.0f, 1e-3f};
  const uint32_t r32 =
      engine.textures().createFromMemory(3, 2, values, sizeof values, 12, gpu::fmt::R32_Float);
  const std::filesystem::path r32Path = folder / "r32.dds";
  ASSERT_TRUE(engine.textures().saveDDS(r32, FromUTF8(r32Path.string())));
  std::ifstream in(r32Path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  ASSERT_EQ(bytes.size(), 128 + sizeof values);
  EXPECT_EQ(std::memcmp(bytes.data() + 128, values, sizeof values), 0);
  engine.textures().release(rgba);
  engine.textures().release(r32);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace qil
