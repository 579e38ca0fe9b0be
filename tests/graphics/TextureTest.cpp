// The texture component, texture data objects and handles on the recording GPU back end,
// whose textures keep their texels in memory (read back through the texture object).
#include <gtest/gtest.h>

#include <cstring>

#include "GraphicsTestSupport.hpp"
#include "graphics/CD3D11Renderer2D.hpp"
#include "graphics/Texture.hpp"
#include "io/ByteArray.hpp"
#include "io/MemoryWriter.hpp"

namespace qil {
namespace {

namespace gpu = os::gpu;
using test::GraphicsEngine;

// Exercises texture creation, uploads, clears, views, resizing, export and region drawing against
// a driver that records calls and keeps texels in memory. The fixture starts an engine on that
// driver; its tests then act through handles or directly on the component by id, and check the
// outcome in three places: the texels read back, the log, and the driver's own records. The driver
// can also be told to fail its next call or to report a busy mapping, which is how the refusal
// paths are reached. The tests after the fixture's build their own engine, or none, because they
// replace a component or outlive the engine.
class TextureComponent : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = std::make_unique<GraphicsEngine>(&driver_);
    ASSERT_TRUE(engine_->graphics().init());
    // Start-up output is dropped here, so a later contains() or count() can only match what the
    // test itself caused.
    engine_->logger().clear();
    driver_.clearCalls();
  }
  // The engine goes while driver_, whose address it was given, is still alive.
  void TearDown() override { engine_.reset(); }
  CTextureD3D11& textures() { return engine_->textures(); }
  // The texel bytes of level 0 of a texture, as the recording back end holds them.
  std::vector<uint8_t> texels(uint32_t id) {
    auto t = textures().getTexture2D(id);
    auto& level = t->cpuLevels()[0];
    uint32_t bpp = gpu::GetFormatInfo(t->desc().format)->bytesPerPixel;
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < level.height; ++y) {
      // Rows are copied one at a time because rowPitch may be larger than the visible row. The
      // result is tightly packed, so texel (x, y) starts at (y * width + x) * bpp.
      const uint8_t* row = level.bytes.data() + size_t(y) * level.rowPitch;
      out.insert(out.end(), row, row + size_t(level.width) * bpp);
    }
    return out;
  }
  // Declared before engine_ so that it is destroyed after it; the engine works through a pointer
  // to this object.
  gpu::RecordingDriver driver_;
  std::unique_ptr<GraphicsEngine> engine_;
};

// Id 0 is a real 16x16 texture, not an absent one. A creation that fails yields this id, so a
// handle can still be asked for its size, and failure has to be detected by comparing the id with
// 0.
TEST_F(TextureComponent, NullTextureIsYellowAndStandsInForFailedCreations) {
  EXPECT_EQ(textures().getSize(0).x, 16);
  EXPECT_EQ(textures().getSize(0).y, 16);
  std::vector<uint8_t> yellow = texels(0);
  ASSERT_EQ(yellow.size(), 16u * 16u * 4u);
  EXPECT_EQ(yellow[0], 255);
  EXPECT_EQ(yellow[1], 255);
  EXPECT_EQ(yellow[2], 0);
  EXPECT_EQ(yellow[3], 255);
  // The braces matter: with parentheses this line would declare a function instead of a texture.
  Texture empty{Image()};
  EXPECT_EQ(empty.id(), 0u);
  EXPECT_EQ(empty.size().x, 16);
  EXPECT_TRUE(engine_->logger().contains(
      u"CTextureD3D11: 空の Image から Texture を作成することはできません。"));
  // Armed only now, after init() has made the null texture, so the failure hits the creation on
  // the next line.
  driver_.failNext("createTexture2D");
  Texture failed{Image(4, 4, Color{1, 2, 3, 4})};
  EXPECT_EQ(failed.id(), 0u);
  EXPECT_TRUE(engine_->logger().contains(u"CTextureD3D11: Texture の作成に失敗しました。"));
}

// The derived chain ends when the shorter side reaches 1, not the longer one: 16x4 gives 16x4, 8x2
// and 4x1, so 3 levels. For 300x200 the shorter side runs 200, 100, 50, 25, 12, 6, 3, 1, so 8
// levels. The sRGB descs change the format from 28 to 29 and leave the level rule alone.
TEST_F(TextureComponent, ImageTexturesPickFormatAndMipChainFromTheDesc) {
  struct Case {
    uint32_t w, h;
    TextureDesc desc;
    uint32_t format, levels;
  } cases[] = {
      {16, 4, TextureDesc::Mipped, 28, 3},     {256, 64, TextureDesc::MippedSRGB, 29, 7},
      {300, 200, TextureDesc::Mipped, 28, 8},  {1, 1, TextureDesc::Mipped, 28, 1},
      {256, 64, TextureDesc::Unmipped, 28, 1}, {8, 8, TextureDesc::UnmippedSRGB, 29, 1},
  };
  for (const Case& c : cases) {
    Texture t{Image(c.w, c.h, Color{10, 20, 30, 255}), c.desc};
    ASSERT_NE(t.id(), 0u) << c.w << "x" << c.h;
    EXPECT_EQ(t.format(), c.format);
    auto tex = textures().getTexture2D(t.id());
    EXPECT_EQ(tex->desc().mipLevels, c.levels) << c.w << "x" << c.h;
    // A single level does not count as a mip map, so the 1x1 case answers false although its desc
    // asks for mips.
    EXPECT_EQ(textures().hasMipMap(t.id()), c.levels > 1);
    // The last level has the halved size and the image's colour.
    auto& last = tex->cpuLevels().back();
    // The image has one colour throughout, so averaging down the chain must leave the red byte at
    // 10.
    EXPECT_EQ(last.bytes[0], 10);
  }
  // A given chain: three 64x64 levels make three levels.
  Array<Image> mips{Image(64, 64), Image(32, 32), Image(16, 16)};
  // The level count comes from the array here; deriving it from 64x64 would have given 7.
  Texture chain(mips, TextureDesc::Mipped);
  EXPECT_EQ(textures().getTexture2D(chain.id())->desc().mipLevels, 3u);
}

// Four rows at a pitch of 16 bytes need 64 bytes, so 63 is refused and 64 accepted. A null source
// is refused whatever size is claimed for it. Refusals answer id 0.
TEST_F(TextureComponent, MemoryTexturesCheckTheirSourceSize) {
  std::vector<uint8_t> bytes(64, 7);
  EXPECT_EQ(textures().createFromMemory(4, 4, bytes.data(), 63, 16, 28), 0u);
  EXPECT_NE(textures().createFromMemory(4, 4, bytes.data(), 64, 16, 28), 0u);
  EXPECT_EQ(textures().createFromMemory(4, 4, nullptr, 64, 16, 28), 0u);
  EXPECT_TRUE(engine_->logger().contains(
      u"CTextureD3D11: 空の src から Texture を作成することはできません。"));
}

TEST_F(TextureComponent, FillUploadsThroughTheStagingCopy) {
  DynamicTexture t(4, 2, gpu::fmt::R8G8B8A8_Unorm);
  ASSERT_NE(t.id(), 0u);
  Image image(4, 2);
  // The red byte carries the texel's index, so a misplaced row or texel shows up in the comparison
  // below.
  for (uint32_t i = 0; i < 8; ++i) image.data()[i] = Color{uint8_t(i), 0, 0, 255};
  ASSERT_TRUE(t.fill(image));
  std::vector<uint8_t> px = texels(t.id());
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(px[i * 4], i);
  // Refusals: wrong format, too small a source, a busy staging copy when not waiting.
  EXPECT_FALSE(textures().fill(t.id(), image.data(), 32, 16, gpu::fmt::R8G8B8A8_Unorm_SRGB, true));
  // Two rows of 16 bytes need 32, so this source is one byte short.
  EXPECT_FALSE(textures().fill(t.id(), image.data(), 31, 16, gpu::fmt::R8G8B8A8_Unorm, true));
  // Stays set for both of the following fills: the last argument alone decides whether a busy
  // mapping makes the call give up or wait.
  driver_.mapBusy = true;
  Image other(4, 2, Color{9, 9, 9, 9});
  EXPECT_FALSE(textures().fill(t.id(), other.data(), 32, 16, gpu::fmt::R8G8B8A8_Unorm, false));
  // Byte 4 is the red of texel 1, still holding its index from the first fill.
  EXPECT_EQ(texels(t.id())[4], 1);  // unchanged
  EXPECT_TRUE(textures().fill(t.id(), other.data(), 32, 16, gpu::fmt::R8G8B8A8_Unorm, true));
  EXPECT_EQ(texels(t.id())[4], 9);
  // Immutable textures have no staging copy.
  Texture still{Image(4, 2)};
  EXPECT_FALSE(textures().fill(still.id(), image.data(), 32, 16, gpu::fmt::R8G8B8A8_Unorm, true));
}

// A default-constructed dynamic texture has no size of its own; the first fill takes it from the
// image, here 3x5.
TEST_F(TextureComponent, EmptyDynamicTextureIsCreatedByItsFirstFill) {
  DynamicTexture t;
  EXPECT_TRUE(t.isEmpty());
  EXPECT_TRUE(t.fill(Image(3, 5, Color{1, 2, 3, 4})));
  EXPECT_EQ(t.size().x, 3);
  EXPECT_EQ(t.size().y, 5);
  EXPECT_EQ(texels(t.id())[2], 3);
}

// The rectangle is cut to the texture before any copy. {3, 0, 5, 1} on a 4x4 texture keeps only x
// = 3, hence texel 3, and {-1, -1, 9, 9} keeps all 16. When nothing is left the call still
// succeeds, but must not issue a copy.
TEST_F(TextureComponent, RegionFillsAreClippedAndEmptyRegionsDoNothing) {
  const uint8_t red[4] = {255, 0, 0, 255};
  struct Case {
    const char* name;
    Rect rect;
    bool result;
    int copies;            // region copies made
    std::vector<int> set;  // texels set (index y * 4 + x)
  } cases[] = {
      {"inside", {1, 1, 2, 1}, true, 1, {5, 6}},
      {"clipped at the right", {3, 0, 5, 1}, true, 1, {3}},
      {"at x equal to the width", {4, 0, 2, 2}, true, 0, {}},
      {"wholly above and left", {-5, -5, 2, 2}, true, 0, {}},
      {"left of it, height zero", {-3, 1, 2, 0}, true, 0, {}},
      {"covering everything",
       {-1, -1, 9, 9},
       true,
       1,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new texture for each case keeps texels set by an earlier one out of the check, and
    // clearing the calls afterwards leaves only the region fill to be counted.
    DynamicTexture t(4, 4, gpu::fmt::R8G8B8A8_Unorm);
    driver_.clearCalls();
    EXPECT_EQ(textures().fillRegionColor(t.id(), red, 4, c.rect, true), c.result);
    EXPECT_EQ(driver_.count("copySubresourceRegion"), c.copies);
    EXPECT_EQ(driver_.count("copySubresourceRegion:invalid"), 0);
    std::vector<uint8_t> px = texels(t.id());
    for (int i = 0; i < 16; ++i) {
      bool expected = std::count(c.set.begin(), c.set.end(), i) > 0;
      EXPECT_EQ(px[i * 4] == 255, expected) << i;
    }
  }
  // The image form copies from the same place of a whole-texture source.
  DynamicTexture t(4, 4, gpu::fmt::R8G8B8A8_Unorm);
  Image source(4, 4);
  for (uint32_t i = 0; i < 16; ++i) source.data()[i] = Color{uint8_t(i + 1), 0, 0, 255};
  // The rectangle selects the same place in source and target. Texel (2, 2) has index 2 * 4 + 2 =
  // 10 and so the value 11, (3, 3) has index 15 and the value 16, while texel 0 lies outside and
  // stays 0.
  EXPECT_TRUE(textures().fillRegion(t.id(), source.data(), 64, 4, 16, {2, 2, 2, 2}, true));
  std::vector<uint8_t> px = texels(t.id());
  EXPECT_EQ(px[(2 * 4 + 2) * 4], 11);
  EXPECT_EQ(px[(3 * 4 + 3) * 4], 16);
  EXPECT_EQ(px[0], 0);
  // A row of four 4-byte texels takes 16 bytes, so a pitch of 12 is refused even though the region
  // is a single texel.
  EXPECT_FALSE(textures().fillRegion(t.id(), source.data(), 64, 4, 12, {0, 0, 1, 1}, true));
}

TEST_F(TextureComponent, GlyphUploadsScaleLevelsAndCheckTheAtlas) {
  DynamicTexture atlas(8, 2, gpu::fmt::A8_Unorm);
  ASSERT_NE(atlas.id(), 0u);
  // One bit per texel, highest bit first: 1010 becomes 255, 0, 255, 0 in the atlas.
  const uint8_t bits[2] = {0b10100000, 0};
  EXPECT_TRUE(textures().mapFont(atlas, {0, 0, 4, 1}, bits, 1, 1));
  std::vector<uint8_t> px = texels(atlas.id());
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[1], 0);
  EXPECT_EQ(px[2], 255);
  // Each format has its own full level: 64 for 6, 16 for 5 and 4 for 4. Coverage is level * 255 /
  // full, rounded down: 32 of 64 gives 127 and 1 of 4 gives 63.
  struct Level {
    int32_t format;
    uint8_t level, expected;
  } levels[] = {{6, 64, 255}, {6, 32, 127}, {5, 16, 255}, {5, 8, 127}, {4, 4, 255}, {4, 1, 63}};
  for (const Level& l : levels) {
    EXPECT_TRUE(textures().mapFont(atlas, {5, 1, 1, 1}, &l.level, 1, l.format));
    EXPECT_EQ(texels(atlas.id())[8 + 5], l.expected) << l.format << " " << int(l.level);
  }
  Texture immutable{Image(8, 2)};
  // This texture is unsuitable in both usage and format; the message expected is the one about
  // usage.
  EXPECT_FALSE(textures().mapFont(immutable, {0, 0, 1, 1}, bits, 1, 1));
  EXPECT_TRUE(engine_->logger().contains(
      u"failed: CTextureD3D11::mapFont() Texture usage が Dyanmic ではありません。"));
  DynamicTexture rgba(8, 2, gpu::fmt::R8G8B8A8_Unorm);
  EXPECT_FALSE(textures().mapFont(rgba, {0, 0, 1, 1}, bits, 1, 1));
  EXPECT_TRUE(engine_->logger().contains(
      u"failed: CTextureD3D11::mapFont() TextureFormat が A8_Unorm ではありません。"));
  EXPECT_FALSE(textures().mapOutlineFont(atlas, {0, 0, 1, 1}, Image(1, 1)));
  EXPECT_TRUE(engine_->logger().contains(
      u"failed: CTextureD3D11::mapOutlineFont() TextureFormat が R8G8B8A8_Unorm ではありません。"));
  EXPECT_TRUE(textures().mapOutlineFont(rgba, {1, 1, 2, 1}, Image(2, 1, Color{5, 6, 7, 8})));
  // Texel (1, 1) of an 8-wide texture with 4 bytes each; offset 2 is its blue byte.
  EXPECT_EQ(texels(rgba.id())[(8 + 1) * 4 + 2], 7);
  // An A8 render texture has no staging copy: refused without touching memory.
  RenderTexture target({8, 2}, gpu::fmt::A8_Unorm);
  ASSERT_NE(target.id(), 0u);
  EXPECT_FALSE(textures().mapFont(target, {0, 0, 1, 1}, bits, 1, 1));
}

TEST_F(TextureComponent, ClearsConvertSrgbAndTakeOptionalDepthAndStencil) {
  RenderTexture srgb({4, 4}, gpu::fmt::R8G8B8A8_Unorm_SRGB);
  RenderTexture plain({4, 4}, gpu::fmt::R8G8B8A8_Unorm);
  srgb.clear(ColorF(0.5, 0.5, 0.5, 1.0));
  plain.clear(ColorF(0.5, 0.5, 0.5, 1.0));
  ASSERT_EQ(driver_.clears.size(), 2u);
  // The conversion is a plain power of 2.2: 0.5^2.2 is about 0.2176. The piecewise sRGB curve
  // would give about 0.2140, which this tolerance rejects. Alpha is passed on unconverted.
  EXPECT_NEAR(driver_.clears[0].color[0], 0.2176, 1e-4);
  EXPECT_EQ(driver_.clears[0].color[3], 1.0f);
  EXPECT_EQ(driver_.clears[1].color[0], 0.5f);
  DepthStencilTexture depth({4, 4}, gpu::fmt::D32_Float_S8X24_Uint);
  driver_.clears.clear();
  // With neither value given there is nothing to clear, so the driver must not be called at all.
  textures().clearDS(depth.id(), Optional<float>(), Optional<uint8_t>());
  EXPECT_TRUE(driver_.clears.empty());
  textures().clearDS(depth.id(), Optional<float>(), Optional<uint8_t>(uint8_t(3)));
  ASSERT_EQ(driver_.clears.size(), 1u);
  EXPECT_EQ(driver_.clears[0].flags, uint32_t(gpu::ClearStencil));
  EXPECT_EQ(driver_.clears[0].stencil, 3);
}

// The sample count, the first number in the braces, picks the view dimension: 1 gives the plain 2D
// views, 4 the multisampled ones. A depth texture gets no shader resource view.
TEST_F(TextureComponent, RenderTexturesGetMultisampledViewsBySampleCount) {
  RenderTexture one({4, 4}, 28, {1, 0});
  RenderTexture four({4, 4}, 28, {4, 0});
  DepthStencilTexture depthOne({4, 4}, 20, {1, 0});
  DepthStencilTexture depthFour({4, 4}, 20, {4, 0});
  EXPECT_EQ(textures().getRTV(one.id())->desc().viewDimension, gpu::RtvTexture2D);
  EXPECT_EQ(textures().getSRV(one.id())->desc().viewDimension, gpu::SrvTexture2D);
  EXPECT_EQ(textures().getRTV(four.id())->desc().viewDimension, gpu::RtvTexture2DMS);
  EXPECT_EQ(textures().getSRV(four.id())->desc().viewDimension, gpu::SrvTexture2DMS);
  EXPECT_EQ(textures().getDSV(depthOne.id())->desc().viewDimension, gpu::DsvTexture2D);
  EXPECT_EQ(textures().getDSV(depthFour.id())->desc().viewDimension, gpu::DsvTexture2DMS);
  EXPECT_EQ(textures().getSRV(depthOne.id()), nullptr);
}

// Resizing rebuilds the texture under its old id, so ids held elsewhere stay usable. If the
// rebuild fails, the old texture is not kept: the size becomes 0 and the view null. Unlike a
// failed creation, the handle does not turn into the 16x16 null texture.
TEST_F(TextureComponent, ResizeKeepsTheIdAndAFailedRebuildLeavesItEmpty) {
  RenderTexture t({4, 4}, 28);
  uint32_t id = t.id();
  EXPECT_TRUE(t.resize({8, 2}, 28));
  EXPECT_EQ(t.id(), id);
  EXPECT_EQ(t.size().x, 8);
  driver_.failNext("createTexture2D");
  EXPECT_FALSE(t.resize({16, 16}, 28));
  EXPECT_EQ(t.size().x, 0);
  EXPECT_EQ(textures().getRTV(id), nullptr);
}

TEST_F(TextureComponent, HandlesReleaseTheirIdOnceTheLastCopyGoes) {
  // Measured rather than assumed to be zero, since the engine has textures of its own, the null
  // texture among them.
  size_t before = textures().table().size();
  {
    Texture a{Image(2, 2)};
    Texture b = a;
    // The copy shares the id, so two handles add one entry to the table.
    EXPECT_EQ(textures().table().size(), before + 1);
  }
  EXPECT_EQ(textures().table().size(), before);
}

TEST_F(TextureComponent, DdsExportReadsTheTextureBack) {
  Texture t{Image(2, 2, Color{1, 2, 3, 4})};
  MemoryWriter writer;
  ASSERT_TRUE(textures().saveDDS(t.id(), writer));
  ByteArray bytes = writer.takeByteArray();
  // A DDS file opens with 4 bytes of magic and a 124-byte header; the 2x2 texels of 4 bytes follow
  // at offset 128.
  ASSERT_EQ(bytes.size(), 128 + 16);
  EXPECT_EQ(std::memcmp(bytes.data(), "DDS ", 4), 0);
  EXPECT_EQ(bytes.data()[128], 1);
  DepthStencilTexture depth({2, 2}, 20);
  EXPECT_FALSE(textures().saveDDS(depth.id(), writer));
}

// UVs are pixel edges divided by the texture size. For {8, 4, 8, 8} on 32x16 the left is 8/32 =
// 0.25, the right 16/32 = 0.5 and the bottom 12/16 = 0.75. resized() and scaled() change only the
// drawing size, so 100x50 scaled by (2, 0.5) becomes 200x25 with the same UVs.
TEST(TextureRegions, UvFollowThePixelRectangle) {
  gpu::RecordingDriver driver;
  GraphicsEngine engine(&driver);
  ASSERT_TRUE(engine.graphics().init());
  Texture t{Image(32, 16)};
  TextureRegion whole = t.region(0, 0, 32, 16);
  EXPECT_FLOAT_EQ(whole.uvLeft, 0);
  EXPECT_FLOAT_EQ(whole.uvRight, 1);
  EXPECT_FLOAT_EQ(whole.uvBottom, 1);
  TextureRegion part = t.region(8, 4, 8, 8);
  EXPECT_FLOAT_EQ(part.uvLeft, 0.25f);
  EXPECT_FLOAT_EQ(part.uvTop, 0.25f);
  EXPECT_FLOAT_EQ(part.uvRight, 0.5f);
  EXPECT_FLOAT_EQ(part.uvBottom, 0.75f);
  TextureRegion corner = t.region(16.0, 8.0);
  EXPECT_FLOAT_EQ(corner.uvRight, 0.5f);
  EXPECT_DOUBLE_EQ(corner.width, 16);
  TextureRegion sized = t.resized(100, 50).scaled(2, 0.5);
  EXPECT_FLOAT_EQ(sized.uvRight, 1);
  EXPECT_DOUBLE_EQ(sized.width, 200);
  EXPECT_DOUBLE_EQ(sized.height, 25);
}

// A 2D renderer that keeps the textured rectangles it is given.
class TexturedRectRecorder : public CD3D11Renderer2D {
 public:
  struct Call {
    uint32_t texture;
    Float4 rect, uv;
    Color color;
  };
  // Answers without running the base class's set-up, as the drawing itself is only recorded.
  bool init() override { return true; }
  void addTexturedRect(const Texture& texture, const Float4& rect, const Float4& uv,
                       const Color& color) override {
    // Stores the id rather than the handle, so a recorded call does not keep its texture alive.
    calls.push_back({texture.id(), rect, uv, color});
  }
  std::vector<Call> calls;
};

TEST(TextureRegions, DrawIsOneTexturedRectangleOfTheDrawingSize) {
  gpu::RecordingDriver driver;
  GraphicsEngine engine(&driver, {}, [](ComponentTable& table) {
    table[SlotIndex(ComponentSlot::Renderer2D)] = [] {
      return MakeComponent<TexturedRectRecorder>();
    };
  });
  ASSERT_TRUE(engine.graphics().init());
  // The unchecked cast holds because the factory above put a TexturedRectRecorder into the
  // Renderer2D slot.
  auto& recorder = *static_cast<TexturedRectRecorder*>(QuillonEngine::Find<IQuillonRenderer2D>());
  Texture t{Image(64, 32)};
  const Color tint(10, 20, 30, 40);

  const RectF whole = t.region(8, 4, 32, 16).draw(Vec2{10, 20}, tint);
  EXPECT_EQ(whole, (RectF{10, 20, 32, 16}));
  // A scaled copy keeps the texture part and draws at its new size, unmodulated by default.
  const RectF doubled = t.region(8, 4, 32, 16).scaled(Vec2{2, 0.5}).draw(Vec2{-1.5, 0});
  EXPECT_EQ(doubled, (RectF{-1.5, 0, 64, 8}));

  ASSERT_EQ(recorder.calls.size(), 2u);
  EXPECT_EQ(recorder.calls[0].texture, t.id());
  // draw() answers position and size, but hands the renderer edges: 10 + 32 = 42 and 20 + 16 = 36.
  EXPECT_EQ(recorder.calls[0].rect, (Float4{10, 20, 42, 36}));
  // On 64x32 the part runs from 8/64 and 4/32, both 0.125, to 40/64 and 20/32, both 0.625.
  EXPECT_EQ(recorder.calls[0].uv, (Float4{0.125f, 0.125f, 0.625f, 0.625f}));
  EXPECT_EQ(recorder.calls[0].color, tint);
  EXPECT_EQ(recorder.calls[1].rect, (Float4{-1.5f, 0, 62.5f, 8}));
  EXPECT_EQ(recorder.calls[1].uv, recorder.calls[0].uv);
  EXPECT_EQ(recorder.calls[1].color, Color(255, 255, 255, 255));
}

// No engine exists in this test. draw() must still answer the rectangle from the region's own
// size, which is 0x0 by default and stays so when scaled.
TEST(TextureRegions, DrawWithoutARendererOnlyAnswersTheRectangle) {
  EXPECT_EQ(TextureRegion().scaled(4, 2).draw(Vec2{3, 4}), (RectF{3, 4, 0, 0}));
  TextureRegion sized;
  sized.width = 5;
  sized.height = 6;
  EXPECT_EQ(sized.draw(Vec2{1, 2}), (RectF{1, 2, 5, 6}));
}

TEST(TextureHandles, ReleasingAfterTheEngineIsGoneDoesNothing) {
  gpu::RecordingDriver driver;
  std::unique_ptr<Texture> survivor;
  {
    GraphicsEngine engine(&driver);
    ASSERT_TRUE(engine.graphics().init());
    survivor = std::make_unique<Texture>(Image(2, 2));
    EXPECT_NE(survivor->id(), 0u);
  }
  // Counted only after the engine has gone, so calls made during its shutdown are not blamed on
  // the handle.
  const size_t callsBefore = driver.calls.size();
  survivor.reset();  // no engine: nothing to call, no crash
  EXPECT_EQ(driver.calls.size(), callsBefore);
}

}  // namespace
}  // namespace qil
