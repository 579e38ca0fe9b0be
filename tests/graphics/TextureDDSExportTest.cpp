// Texture DDS export on the recording back end: the header and packed texels of every
// saved format, the refused textures and the read-back failures, each with its log line, and
// a file that is replaced only by a complete save, under every attack of the shared table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "GraphicsTestSupport.hpp"
#include "graphics/Texture.hpp"
#include "support/ReplacementAttacks.hpp"

namespace qil {
namespace {

namespace gpu = os::gpu;
using test::GraphicsEngine;

uint32_t Word(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + offset, 4);
  return v;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class TextureDDSExport : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = std::make_unique<GraphicsEngine>(&driver_);
    ASSERT_TRUE(engine_->graphics().init());
    engine_->logger().clear();
    folder_ = std::filesystem::path(QIL_BINARY_DIR) / "tests-graphics-tmp" / "dds-export";
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    engine_.reset();
    std::filesystem::remove_all(folder_);
  }
  CTextureD3D11& textures() { return engine_->textures(); }
  String file(const char* name) { return FromUTF8((folder_ / name).string()); }
  // A texture whose bytes count up from `seed`, rows packed.
  uint32_t make(uint32_t width, uint32_t height, uint32_t format, uint8_t seed,
                std::vector<uint8_t>* bytes) {
    const gpu::FormatInfo* info = gpu::GetFormatInfo(format);
    const uint32_t bpp = info ? info->bytesPerPixel : 4;
    bytes->resize(size_t(width) * height * bpp);
    for (size_t i = 0; i < bytes->size(); ++i) (*bytes)[i] = uint8_t(seed + i * 3);
    return textures().createFromMemory(width, height, bytes->data(), uint32_t(bytes->size()),
                                       width * bpp, format);
  }
  std::vector<String> logged() { return engine_->logger().texts(); }

  gpu::RecordingDriver driver_;
  std::unique_ptr<GraphicsEngine> engine_;
  std::filesystem::path folder_;
};

TEST_F(TextureDDSExport, EveryFormatWritesItsHeaderAndPackedRows) {
  struct Case {
    uint32_t format;
    uint32_t width;
    uint32_t fourCC;  // 0: the 32-bit RGBA layout
  };
  // Widths of 3 give rows that the read-back copy pads.
  const Case cases[] = {{2, 3, 116},  {10, 3, 113}, {16, 2, 115}, {34, 3, 112}, {41, 3, 114},
                        {54, 4, 111}, {54, 3, 111}, {28, 3, 0},   {29, 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "format " << c.format << " width " << c.width);
    std::vector<uint8_t> texels;
    const uint32_t id = make(c.width, 2, c.format, uint8_t(c.format), &texels);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(textures().saveDDS(id, file("t.dds")));
    const std::vector<uint8_t> saved = ReadFile(folder_ / "t.dds");
    ASSERT_EQ(saved.size(), 128 + texels.size());
    EXPECT_EQ(std::memcmp(saved.data(), "DDS ", 4), 0);
    EXPECT_EQ(Word(saved, 4), 124u);
    EXPECT_EQ(Word(saved, 12), 2u);
    EXPECT_EQ(Word(saved, 16), c.width);
    EXPECT_EQ(Word(saved, 76), 32u);
    EXPECT_EQ(Word(saved, 84), c.fourCC);
    EXPECT_EQ(Word(saved, 108), 0x1000u);
    if (c.fourCC) {
      EXPECT_EQ(Word(saved, 8), 0x1007u);
      EXPECT_EQ(Word(saved, 20), 0u);
      EXPECT_EQ(Word(saved, 80), 4u);
    } else {
      EXPECT_EQ(Word(saved, 20), c.width * 4);
      EXPECT_EQ(Word(saved, 80), 0x41u);
      EXPECT_EQ(Word(saved, 88), 32u);
      EXPECT_EQ(Word(saved, 92), 0x000000FFu);
      EXPECT_EQ(Word(saved, 104), 0xFF000000u);
    }
    EXPECT_TRUE(std::equal(texels.begin(), texels.end(), saved.begin() + 128));
  }
  EXPECT_THAT(logged(), ::testing::IsEmpty());
}

TEST_F(TextureDDSExport, RefusedTexturesAndFailedReadBacksKeepTheOldFile) {
  const String target = file("kept.dds");
  std::ofstream(folder_ / "kept.dds") << "old";
  const String unsupported = u"TextureData11::saveDDS() : 保存に対応していないフォーマットです。";
  std::vector<uint8_t> texels;
  // Formats the GPU layer makes but the export does not take (B8G8R8A8 is not made at all).
  const uint32_t alpha = make(2, 2, 65, 1, &texels);
  const uint32_t depth = textures().createDepthStencil({2, 2}, 45, {});
  const uint32_t plain = make(2, 2, 28, 1, &texels);
  RenderTexture multisampled({4, 4}, 28, MultisampleDesc{4, 0});
  ASSERT_NE(alpha, 0u);
  ASSERT_NE(depth, 0u);
  ASSERT_EQ(textures().getTexture2D(multisampled.id())->desc().sampleDesc.count, 4u);
  struct Case {
    const char* name;
    uint32_t id;
    const char* failing;  // the back-end call made to fail, or null
    String log;
  };
  const Case cases[] = {
      {"A8", alpha, nullptr, unsupported},
      {"depth", depth, nullptr, unsupported},
      {"multisampled", multisampled.id(), nullptr, unsupported},
      {"staging copy", plain, "createTexture2D",
       u"TextureData11::saveDDS() : device->CreateTexture2D() failed."},
      {"map", plain, "map", u"TextureData11::saveDDS() : context->Map) failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine_->logger().clear();
    if (c.failing) driver_.failNext(c.failing);
    EXPECT_FALSE(textures().saveDDS(c.id, target));
    EXPECT_THAT(logged(), ::testing::ElementsAre(c.log));
    EXPECT_EQ(ReadFile(folder_ / "kept.dds"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  }
  // Unknown id, empty path, a path that cannot be written: false, and no line of this save.
  engine_->logger().clear();
  EXPECT_FALSE(textures().saveDDS(12345, target));
  EXPECT_FALSE(textures().saveDDS(plain, String()));
  EXPECT_THAT(logged(), ::testing::IsEmpty());
  std::ofstream(folder_ / "file") << "x";
  EXPECT_FALSE(textures().saveDDS(plain, file("file/below.dds")));
  const uint32_t half = make(2, 2, 54, 1, &texels);
  EXPECT_FALSE(textures().saveDDS(half, file("file/below.dds")));
}

TEST_F(TextureDDSExport, EverySaveKeepsTheOldFileUnderEveryAttack) {
  std::vector<uint8_t> texels;
  // The 8-bit RGBA layout through the image writer, and a floating-point grid.
  const uint32_t rgba = make(64, 32, 28, 3, &texels);
  const uint32_t grid = make(64, 32, 10, 5, &texels);
  ASSERT_NE(rgba, 0u);
  ASSERT_NE(grid, 0u);
  const auto saving = [this](uint32_t id) {
    return [this, id](const std::string& path) { return textures().saveDDS(id, FromUTF8(path)); };
  };
  // The read-back fails after the file was opened.
  const auto failingMap = [this, grid](const std::string& path) {
    driver_.failNext("map");
    return textures().saveDDS(grid, FromUTF8(path));
  };
  // The file writers under both log a file they cannot open.
  const auto logged = [this] { return engine_->logger().utf8Texts(); };
  for (const test::FileWriterUnderAttack& writer : {
           test::FileWriterUnderAttack{"RGBA", "rgba.dds", saving(rgba), {}, logged},
           test::FileWriterUnderAttack{"RGBA16F", "grid.dds", saving(grid), failingMap, logged},
       }) {
    test::RunReplacementAttacks(writer);
  }
}

}  // namespace
}  // namespace qil
