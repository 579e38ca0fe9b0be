// The 2D renderer on the headless GL back end with the real graphics components and the
// built-in shaders: a scene of shapes is recorded, flushed into the 2D target and read back;
// interior pixels must have the shapes' colours.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <numbers>

#include "GraphicsTestSupport.hpp"
#include "graphics/CD3D11Renderer2D.hpp"
#include "graphics/CFullScreenTriangle.hpp"
#include "graphics/D3D11RenderTargetSet.hpp"
#include "graphics/RenderStatePresets.hpp"
#include "graphics/Shapes.hpp"

namespace qil {
namespace {

namespace gpu = os::gpu;
using testing::LoggerEngine;
using testing::MapConfig;

class Renderer2DOnGL : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = testing::HeadlessGLMissing(); !missing.empty()) {
      GTEST_SKIP() << missing;
    }
    MapConfig::Values().clear();
    ComponentTable table = testing::GraphicsTable();
    table[SlotIndex(ComponentSlot::Renderer2D)] = [] { return MakeComponent<CD3D11Renderer2D>(); };
    table[SlotIndex(ComponentSlot::FullScreenTriangle)] = [] {
      return MakeComponent<CFullScreenTriangle>();
    };
    engine_ = std::make_unique<LoggerEngine>(table);
    // The graphics start-up initialises the 2D renderer and the full-screen passes.
    ASSERT_TRUE(graphics().init()) << ::testing::PrintToString(engine_->logger().utf8Texts());
    graphics().getRenderTargets()->setClearColor(ColorF(0, 0, 0, 1));
    graphics().getRenderTargets()->clear2D();
  }
  void TearDown() override { engine_.reset(); }

  IQuillonGraphics& graphics() { return *engine_->engine().get<IQuillonGraphics>(); }
  CD3D11Renderer2D& renderer() {
    return *static_cast<CD3D11Renderer2D*>(engine_->engine().get<IQuillonRenderer2D>());
  }

  // The pixels of a texture (the 2D target by default), rows from the top.
  void readBack(uint32_t id = 0) {
    D3D11RenderTargetSet& targets = *graphics().getRenderTargets();
    auto* textures = engine_->engine().get<IQuillonTexture>();
    std::shared_ptr<gpu::Texture2D> target =
        textures->getTexture2D(id ? id : targets.target2D().id());
    ASSERT_TRUE(target);
    gpu::Texture2DDesc d = target->desc();
    ASSERT_EQ(d.sampleDesc.count, 1u) << "the software adapter has one sample";
    d.usage = gpu::UsageStaging;
    d.bindFlags = 0;
    d.cpuAccessFlags = gpu::CpuRead;
    d.mipLevels = 1;
    std::shared_ptr<gpu::Texture2D> staging;
    auto& device = *graphics().getDevice();
    ASSERT_EQ(device.device()->createTexture2D(d, nullptr, &staging), gpu::Result::Ok);
    device.context()->copyResource(staging, target);
    gpu::MappedSubresource m;
    ASSERT_EQ(device.context()->map(staging, 0, gpu::MapRead, 0, &m), gpu::Result::Ok);
    width_ = d.width;
    pixels_.resize(size_t(d.width) * d.height);
    for (uint32_t y = 0; y < d.height; ++y) {
      std::memcpy(&pixels_[size_t(y) * d.width],
                  static_cast<const uint8_t*>(m.data) + size_t(y) * m.rowPitch, d.width * 4);
    }
    device.context()->unmap(staging, 0);
  }
  Color at(int x, int y) const { return pixels_[size_t(y) * width_ + x]; }

  std::unique_ptr<LoggerEngine> engine_;
  std::vector<Color> pixels_;
  uint32_t width_ = 0;
};

::testing::AssertionResult Near(const Color& actual, const Color& expected, int tolerance = 2) {
  auto off = [&](int a, int b) { return std::abs(a - b) > tolerance; };
  if (off(actual.r, expected.r) || off(actual.g, expected.g) || off(actual.b, expected.b) ||
      off(actual.a, expected.a)) {
    return ::testing::AssertionFailure()
           << "(" << int(actual.r) << ", " << int(actual.g) << ", " << int(actual.b) << ", "
           << int(actual.a) << ") instead of (" << int(expected.r) << ", " << int(expected.g)
           << ", " << int(expected.b) << ", " << int(expected.a) << ")";
  }
  return ::testing::AssertionSuccess();
}

TEST_F(Renderer2DOnGL, SceneOfShapesHasItsColoursInside) {
  const Color black(0, 0, 0, 255), red(255, 0, 0, 255), green(0, 255, 0, 255),
      yellow(255, 255, 0, 255), white(255, 255, 255, 255), cyan(0, 255, 255, 255),
      magenta(255, 0, 255, 255);
  Rect{10, 10, 100, 60}.draw(red);
  Rect{60, 40, 100, 60}.draw(Color(0, 0, 255, 128));  // half over the red one
  Circle{300, 100, 30}.draw(green);                   // through the circle texture
  renderer().addCircle({450, 100}, 40, 1, yellow);    // tessellated
  RoundRect{50, 200, 200, 100, 20}.draw(white);
  Line{{300, 300}, {500, 300}}.draw(6, cyan);
  renderer().addTriangle({520, 400}, {620, 400}, {570, 460}, magenta);
  RectF{300, 380, 120, 60}.drawShadow({0, 0}, 10, 0, ColorF(0, 1, 0, 1));
  RoundRect{20, 350, 200, 100, 30}.drawFrame(2, 2, white);
  renderer().flush();
  EXPECT_EQ(renderer().lastDrawCount() > 0, true);
  readBack();

  EXPECT_TRUE(Near(at(30, 20), red));
  EXPECT_TRUE(Near(at(80, 50), Color(128, 0, 127, 255)));  // blended, destination alpha kept
  EXPECT_TRUE(Near(at(130, 80), Color(0, 0, 128, 255)));
  EXPECT_TRUE(Near(at(5, 5), black));
  EXPECT_TRUE(Near(at(300, 100), green));
  EXPECT_TRUE(Near(at(300, 75), green));
  EXPECT_TRUE(Near(at(273, 73), black, 8));  // inside the quad, outside the disc
  EXPECT_TRUE(Near(at(450, 100), yellow));
  EXPECT_TRUE(Near(at(450, 65), yellow));
  EXPECT_TRUE(Near(at(150, 250), white));
  EXPECT_TRUE(Near(at(55, 250), white));
  EXPECT_TRUE(Near(at(51, 201), black, 8));  // the rounded corner leaves the background
  EXPECT_TRUE(Near(at(400, 300), cyan));
  EXPECT_TRUE(Near(at(400, 296), black));
  EXPECT_TRUE(Near(at(570, 420), magenta));
  EXPECT_TRUE(Near(at(360, 410), green));  // the shadow's middle is solid
  EXPECT_TRUE(Near(at(120, 350), white));  // on the frame's band
  EXPECT_TRUE(Near(at(120, 360), black));  // inside the frame
}

TEST_F(Renderer2DOnGL, TransformAndRenderTextureTarget) {
  RenderTexture small(Point{64, 32}, gpu::fmt::R8G8B8A8_Unorm);
  ASSERT_FALSE(small.isEmpty());
  small.clear(ColorF(0, 0, 1, 1));
  renderer().setTransform(Mat3x2{2, 0, 0, 2, 100, 50});
  Rect{0, 0, 10, 10}.draw(Color(255, 0, 0, 255));  // lands on 100..120, 50..70
  renderer().setTransform(Mat3x2::Identity());
  renderer().setRenderTarget(small);
  Rect{32, 0, 32, 16}.draw(Color(0, 255, 0, 255));  // the top-right quarter of the texture
  renderer().flush();
  readBack();
  EXPECT_TRUE(Near(at(118, 68), Color(255, 0, 0, 255)));
  EXPECT_TRUE(Near(at(98, 60), Color(0, 0, 0, 255)));
  EXPECT_TRUE(Near(at(40, 8), Color(0, 0, 0, 255)));  // not drawn into the 2D target
  readBack(small.id());
  EXPECT_TRUE(Near(at(60, 4), Color(0, 255, 0, 255)));
  EXPECT_TRUE(Near(at(20, 4), Color(0, 0, 255, 255)));
  EXPECT_TRUE(Near(at(60, 20), Color(0, 0, 255, 255)));
}

TEST_F(Renderer2DOnGL, StencilWritingStateDrawsNoColour) {
  const uint64_t off = RenderStatePresets::DepthStencil(0);
  renderer().setDepthStencilState((uint64_t(RenderStatePresets::Stencil(3)) << 32) |
                                  (off & 0xFFFFFFFF));
  renderer().setStencilValue(1);
  Rect{0, 0, 50, 50}.draw(Color(255, 0, 0, 255));
  renderer().setDepthStencilState(off);
  Rect{100, 0, 50, 50}.draw(Color(0, 255, 0, 255));
  renderer().flush();
  readBack();
  EXPECT_TRUE(Near(at(25, 25), Color(0, 0, 0, 255)));
  EXPECT_TRUE(Near(at(125, 25), Color(0, 255, 0, 255)));
}

TEST_F(Renderer2DOnGL, CopyToBackBufferMakesAlphaOpaque) {
  graphics().getRenderTargets()->setClearColor(ColorF(0.2, 0.4, 0.6, 0.5));
  graphics().getRenderTargets()->clear2D();
  Rect{10, 10, 20, 20}.draw(Color(255, 0, 0, 255));
  renderer().flush();
  engine_->engine().get<IQuillonFullScreenTriangle>()->copyToBackBuffer();
  readBack(graphics().getRenderTargets()->backBuffer().id());
  EXPECT_TRUE(Near(at(15, 15), Color(255, 0, 0, 255)));
  EXPECT_TRUE(Near(at(100, 100), Color(51, 102, 153, 255)));
}

// Dropping the shapes outside the target or the scissor rectangle changes no pixel: the same
// scene of shapes across the edges, beyond them, turned by a transform and cut by a scissor
// reads back the same with the culling off.
TEST_F(Renderer2DOnGL, DroppingShapesOutsideTheTargetKeepsEveryPixel) {
  const auto scene = [&] {
    const Color red(255, 0, 0, 255), green(0, 255, 0, 200), blue(0, 0, 255, 255);
    for (float x = -130; x < 800; x += 70) {
      renderer().addRect({x, -15, x + 40, 25}, red);            // along and above the top edge
      renderer().addCircle({x, 470}, 18, 1, green);             // across the bottom edge
      renderer().addLine({-40, x}, {6, x + 20}, 7, blue, red);  // across the left edge
    }
    renderer().addCircleFrame({660, 240}, 25, 8, green);   // past the right edge by its width
    renderer().addRectFrame({-70, 300, -5, 340}, 6, red);  // its frame reaches in
    // A turned and moved frame: shapes whose own box is inside land outside and back.
    renderer().setTransform(Mat3x2{0.8f, 0.6f, -0.6f, 0.8f, 200, -150});
    for (float y = 0; y < 700; y += 60) {
      renderer().addEllipse({300, y}, 30, 12, blue);
      const Vec2 points[] = {{150, y}, {260, y + 10}, {140, y + 25}};
      renderer().addLineString(points, 3, Optional<Float2>(), 5, red, false);
    }
    renderer().setTransform(Mat3x2::Identity());
    // The scissor keeps a band in the middle.
    renderer().setRasterizerState(7 | 32);
    renderer().setScissorRect(Rect{100, 150, 400, 120});
    for (float x = 0; x < 640; x += 45) {
      renderer().addTriangle({x, 100}, {x + 40, 100}, {x + 20, 320}, green);
      renderer().addCirclePie({x, 140}, 20, 0, 3, blue);
    }
    renderer().setRasterizerState(7);
    renderer().setScissorRect(Rect{});
  };
  std::vector<Color> pictures[2];
  uint32_t vertices[2] = {0, 0};
  for (int culling = 0; culling < 2; ++culling) {
    renderer().setCulling(culling == 1);
    scene();
    vertices[culling] = renderer().batcher().totalVertices();
    renderer().flush();
    readBack();
    pictures[culling] = pixels_;
    graphics().getRenderTargets()->clear2D();
  }
  renderer().setCulling(true);
  EXPECT_LT(vertices[1], vertices[0]) << "some shapes lie wholly outside";
  ASSERT_EQ(pictures[0].size(), pictures[1].size());
  size_t differing = 0;
  for (size_t i = 0; i < pictures[0].size(); ++i) {
    const Color a = pictures[0][i], b = pictures[1][i];
    if (a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a) ++differing;
  }
  EXPECT_EQ(differing, 0u);
}

}  // namespace
}  // namespace qil
