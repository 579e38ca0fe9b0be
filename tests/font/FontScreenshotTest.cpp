// Text drawn through the glyph atlas by the real 2D renderer on the headless GL back end and
// read back: Latin and Japanese text in the grey, 1-bit and outline styles must put their ink
// where the layout says, pixel for pixel as the CPU drawing of the same text into an image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "font/CFont.hpp"
#include "font/Font.hpp"
#include "font/FontTestSupport.hpp"
#include "graphics/CD3D11Renderer2D.hpp"
#include "graphics/D3D11RenderTargetSet.hpp"
#include "graphics/GraphicsTestSupport.hpp"

namespace qil {
namespace {

namespace gpu = os::gpu;

const Color kBackground(11, 22, 33, 255);

class FontOnGL : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = testing::HeadlessGLMissing(); !missing.empty()) {
      GTEST_SKIP() << missing;
    }
    testing::MapConfig::Values().clear();
    ComponentTable table = testing::GraphicsTable();
    table[SlotIndex(ComponentSlot::Renderer2D)] = [] { return MakeComponent<CD3D11Renderer2D>(); };
    table[SlotIndex(ComponentSlot::Font)] = [] { return MakeComponent<CFont>(); };
    engine_ = std::make_unique<testing::LoggerEngine>(table);
    ASSERT_TRUE(engine().get<IQuillonGraphics>()->init());
    ASSERT_TRUE(renderer().init());
    ASSERT_TRUE(fonts().registerFont(FromUTF8(test::kUmePlusFile)));
    ASSERT_TRUE(fonts().registerFont(FromUTF8(test::kMplusFile)));
    targets().setClearColor(ColorF(kBackground));
    targets().clear2D();
  }
  void TearDown() override { engine_.reset(); }

  QuillonEngine& engine() { return engine_->engine(); }
  D3D11RenderTargetSet& targets() { return *engine().get<IQuillonGraphics>()->getRenderTargets(); }
  CD3D11Renderer2D& renderer() {
    return *static_cast<CD3D11Renderer2D*>(engine().get<IQuillonRenderer2D>());
  }
  CFont& fonts() { return *static_cast<CFont*>(engine().get<IQuillonFont>()); }

  // The 2D target's pixels.
  Image readBack() {
    auto* textures = engine().get<IQuillonTexture>();
    std::shared_ptr<gpu::Texture2D> target = textures->getTexture2D(targets().target2D().id());
    gpu::Texture2DDesc d = target->desc();
    d.usage = gpu::UsageStaging;
    d.bindFlags = 0;
    d.cpuAccessFlags = gpu::CpuRead;
    d.mipLevels = 1;
    std::shared_ptr<gpu::Texture2D> staging;
    auto& device = *engine().get<IQuillonGraphics>()->getDevice();
    Image image;
    if (device.device()->createTexture2D(d, nullptr, &staging) != gpu::Result::Ok) return image;
    device.context()->copyResource(staging, target);
    gpu::MappedSubresource m;
    if (device.context()->map(staging, 0, gpu::MapRead, 0, &m) != gpu::Result::Ok) return image;
    image = Image(d.width, d.height);
    for (uint32_t y = 0; y < d.height; ++y) {
      std::memcpy(&image(0, y), static_cast<const uint8_t*>(m.data) + size_t(y) * m.rowPitch,
                  d.width * 4);
    }
    device.context()->unmap(staging, 0);
    return image;
  }

  std::unique_ptr<testing::LoggerEngine> engine_;
};

Rect InkBox(const Image& image, const Rect& area, Color background, int tolerance = 8) {
  int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
  for (int32_t y = area.y; y < area.y + area.h; ++y) {
    for (int32_t x = area.x; x < area.x + area.w; ++x) {
      const Color c = image(uint32_t(x), uint32_t(y));
      if (std::abs(c.r - background.r) + std::abs(c.g - background.g) +
              std::abs(c.b - background.b) <=
          tolerance) {
        continue;
      }
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
    }
  }
  return x1 < 0 ? Rect{} : Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

struct Sample {
  String text;
  uint32_t size;
  String face;
  FontStyle style;
  Color color;
  Point pos;
};

TEST_F(FontOnGL, LatinAndJapaneseInkLandsWhereTheLayoutSays) {
  const Sample samples[] = {
      {u"Stavelark ver1.02",
       9,
       Typeface::UmePlusPGothic,
       FontStyle::Regular,
       Color(255, 255, 255, 255),
       {20, 20}},
      {u"\u697D\u8B5C\u3092\u958B\u304F",
       10,
       Typeface::UmePlusPGothic,
       FontStyle::Regular,
       Color(255, 255, 0, 255),
       {20, 60}},  // 楽譜を開く
      {u"M+ \u3042\u3044\u3046 Menu",
       11,
       Typeface::MPlus1pMedium,
       FontStyle::Regular,
       Color(120, 255, 200, 255),
       {20, 100}},
      {u"Bitmap \u30C6\u30AD\u30B9\u30C8",
       12,
       Typeface::UmePlusPGothic,
       FontStyle::Bitmap,
       Color(255, 128, 0, 255),
       {20, 140}},
      {u"Two\nlines",
       9,
       Typeface::UmePlusPGothic,
       FontStyle::Regular,
       Color(255, 255, 255, 255),
       {300, 20}},
  };
  std::vector<Font> keep;
  for (const Sample& s : samples) {
    keep.emplace_back(s.size, s.face, s.style);
    keep.back().draw(s.text, Vec2{double(s.pos.x), double(s.pos.y)}, s.color);
  }
  renderer().flush();
  const Image frame = readBack();
  ASSERT_FALSE(frame.isEmpty());

  for (size_t i = 0; i < std::size(samples); ++i) {
    const Sample& s = samples[i];
    const Font& font = keep[i];
    const Rect region = font.region(s.text, s.pos);
    // The same text drawn on the CPU by the same layout, over the same background.
    Image expected(frame.width(), frame.height(), kBackground);
    fonts().drawToImageBlended(font.id(), expected, s.text, s.pos, TextDrawParams{1.0, s.color});
    const Rect area{region.x - 4, region.y - 4, region.w + 8, region.h + 12};
    const Rect ink = InkBox(frame, area, kBackground);
    const Rect cpu = InkBox(expected, area, kBackground);
    ASSERT_GT(ink.w, 0) << s.text;
    EXPECT_EQ(ink, cpu) << s.text;
    EXPECT_EQ(ink.x, s.pos.x) << s.text;  // the first glyph's ink starts at the position
    EXPECT_GE(ink.y, s.pos.y) << s.text;
    EXPECT_NEAR(ink.x + ink.w, region.x + region.w, 1) << s.text;
    int worst = 0;
    for (int32_t y = area.y; y < area.y + area.h; ++y) {
      for (int32_t x = area.x; x < area.x + area.w; ++x) {
        const Color a = frame(uint32_t(x), uint32_t(y));
        const Color b = expected(uint32_t(x), uint32_t(y));
        worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
      }
    }
    EXPECT_LE(worst, 3) << s.text;
  }
}

TEST_F(FontOnGL, OutlineTextIsFilledAndOutlined) {
  Font font(16, Typeface::UmePlusPGothic, FontStyle::Outline);
  FontOutline outline;
  outline.outline = Color(255, 0, 0, 255);
  outline.fill = Color(255, 255, 255, 255);
  outline.width = 1.5;
  fonts().setOutline(font.id(), outline);
  EXPECT_EQ(font.height(), 32);
  const String text = u"\u25A0 A";
  font.draw(text, Vec2{40, 40}, Color(255, 255, 255, 255));
  renderer().flush();
  const Image frame = readBack();
  ASSERT_FALSE(frame.isEmpty());
  const Rect region = font.region(text, Point{40, 40});
  const Rect ink = InkBox(frame, Rect{30, 30, region.w + 40, region.h + 20}, kBackground);
  EXPECT_EQ(ink.x, 40);
  EXPECT_LE(ink.x + ink.w, region.x + region.w + 2);
  // The square: white inside, red at its edge.
  const Color inside = frame(uint32_t(ink.x + 14), uint32_t(ink.y + 14));
  EXPECT_GT(inside.r, 240);
  EXPECT_GT(inside.g, 240);
  const Color edge = frame(uint32_t(ink.x), uint32_t(ink.y + 14));
  EXPECT_GT(edge.r, 100);
  EXPECT_LT(edge.g, edge.r / 2);
}

}  // namespace
}  // namespace qil
