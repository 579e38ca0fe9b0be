// Texel grids: their layout and their DDS files for each of the six floating-point texel types,
// the header word for word, and the files an empty grid or an unusable path leave alone.
#include "image/Grid.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "ImageTestSupport.hpp"
#include "io/MemoryWriter.hpp"

namespace qil {
namespace {

using test::FullDiskWriter;
using test::TempFolder;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The header a FourCC grid file starts with: every word zero but these.
std::vector<uint8_t> ExpectedHeader(uint32_t width, uint32_t height, uint32_t fourCC) {
  std::vector<uint8_t> header(128, 0);
  const auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) header[at + i] = uint8_t(v >> (8 * i));
  };
  std::memcpy(header.data(), "DDS ", 4);
  put(4, 124);
  put(8, 0x1007);
  put(12, height);
  put(16, width);
  put(76, 32);
  put(80, 4);
  put(84, fourCC);
  put(108, 0x1000);
  return header;
}

// What one texel type does: a grid of `width` x `height` whose bytes count up is saved to
// `path`; `texels` receives those bytes.
struct TexelCase {
  const char* name;
  uint32_t fourCC;
  size_t texelSize;
  bool (*save)(const String& path, uint64_t width, uint64_t height, std::vector<uint8_t>* texels);
  // A 3 x 2 grid, its texel (2, 1) set through the indexer: the bytes it holds, row after row.
  std::vector<uint8_t> (*layout)();
};

template <class Texel>
bool SavePattern(const String& path, uint64_t width, uint64_t height,
                 std::vector<uint8_t>* texels) {
  Grid<Texel> grid(width, height);
  texels->resize(size_t(grid.width() * grid.height()) * sizeof(Texel));
  for (size_t i = 0; i < texels->size(); ++i) (*texels)[i] = uint8_t(i * 7 + 1);
  if (!texels->empty()) std::memcpy(grid.data(), texels->data(), texels->size());
  return grid.saveDDS(path);
}

template <class Texel>
std::vector<uint8_t> Layout() {
  Grid<Texel> grid(3, 2);
  Texel texel;
  std::memset(static_cast<void*>(&texel), 0xAB, sizeof(texel));
  grid(2, 1) = texel;
  std::vector<uint8_t> bytes(6 * sizeof(Texel));
  std::memcpy(bytes.data(), grid.data(), bytes.size());
  return bytes;
}

const TexelCase kTexels[] = {
    {"R16F", 111, 2, SavePattern<TexelR16F>, Layout<TexelR16F>},
    {"RG16F", 112, 4, SavePattern<TexelRG16F>, Layout<TexelRG16F>},
    {"RGBA16F", 113, 8, SavePattern<TexelRGBA16F>, Layout<TexelRGBA16F>},
    {"R32F", 114, 4, SavePattern<TexelR32F>, Layout<TexelR32F>},
    {"RG32F", 115, 8, SavePattern<TexelRG32F>, Layout<TexelRG32F>},
    {"RGBA32F", 116, 16, SavePattern<TexelRGBA32F>, Layout<TexelRGBA32F>},
};

TEST(Grid, TexelsStartZeroedAndLieRowAfterRow) {
  for (const TexelCase& c : kTexels) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = c.layout();
    ASSERT_EQ(bytes.size(), 6 * c.texelSize);
    for (size_t i = 0; i < bytes.size(); ++i) {
      // Texel (2, 1) is the last of the second row.
      EXPECT_EQ(bytes[i], i >= 5 * c.texelSize ? 0xAB : 0x00) << i;
    }
  }
  EXPECT_TRUE(Grid<TexelR32F>().isEmpty());
  EXPECT_TRUE(Grid<TexelR32F>(0, 5).isEmpty());
  EXPECT_EQ(Grid<TexelR32F>(0, 5).width(), 0u);
  EXPECT_TRUE(Grid<TexelRGBA32F>(uint64_t(1) << 40, uint64_t(1) << 40).isEmpty());
}

TEST(Grid, EveryTexelTypeSavesItsHeaderAndTexels) {
  TempFolder folder("grid-dds");
  for (const TexelCase& c : kTexels) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> texels;
    ASSERT_TRUE(c.save(folder.file("g.dds"), 5, 3, &texels));
    const std::vector<uint8_t> saved = ReadFile(folder.native("g.dds"));
    ASSERT_EQ(saved.size(), 128 + 5 * 3 * c.texelSize);
    EXPECT_EQ(std::vector<uint8_t>(saved.begin(), saved.begin() + 128),
              ExpectedHeader(5, 3, c.fourCC));
    EXPECT_TRUE(std::equal(texels.begin(), texels.end(), saved.begin() + 128));
  }
}

TEST(Grid, EmptyGridsAndUnusablePathsSaveNothing) {
  test::ImageEngine engine;
  TempFolder folder("grid-refused");
  for (const TexelCase& c : kTexels) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> texels;
    // An empty grid does not touch the file at the path.
    { std::ofstream(folder.native("old.dds")) << "old"; }
    EXPECT_FALSE(c.save(folder.file("old.dds"), 0, 3, &texels));
    EXPECT_EQ(ReadFile(folder.native("old.dds")), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_FALSE(c.save(folder.file("none.dds"), 4, 0, &texels));
    EXPECT_FALSE(std::filesystem::exists(folder.native("none.dds")));
    // A folder where the file would go: reported, not taken for a save.
    std::filesystem::create_directories(folder.native("taken.dds"));
    EXPECT_FALSE(c.save(folder.file("taken.dds"), 2, 2, &texels));
  }
}

TEST(Grid, WriteDDSReportsAWriterThatFallsShort) {
  Grid<TexelRGBA16F> grid(4, 4);
  const int64_t full = 128 + 4 * 4 * 8;
  for (int64_t capacity : {int64_t(0), int64_t(100), int64_t(128), full - 1}) {
    FullDiskWriter writer(capacity);
    EXPECT_FALSE(WriteDDS(grid, writer)) << capacity;
  }
  FullDiskWriter roomy(full);
  EXPECT_TRUE(WriteDDS(grid, roomy));
  MemoryWriter empty;
  ASSERT_TRUE(WriteDDS(Grid<TexelR16F>(), empty));
  EXPECT_EQ(empty.size(), 128);
}

}  // namespace
}  // namespace qil
