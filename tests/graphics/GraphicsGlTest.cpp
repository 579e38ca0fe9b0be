// The graphics components on the headless GL back end (Mesa llvmpipe): start-up, a whole
// frame read back, the built-in shaders, screenshots and the multisampled 2D target.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "GraphicsTestSupport.hpp"
#include "graphics/CFullScreenTriangle.hpp"
#include "graphics/D3D11RenderTargetSet.hpp"
#include "graphics/D3D11SwapChain.hpp"
#include "graphics/StandardShaders.hpp"
#include "support/TempDirectory.hpp"

namespace qil {
namespace {

namespace gpu = os::gpu;
using test::GraphicsEngine;

// Runs the graphics components on a real GL device and checks the pixels they produce. SetUp
// builds and starts an engine for each test, and skips the test where no device can be created.
// Tests either drive whole frames with clear, render and present and then capture the swap chain,
// or bind targets, states and shaders by hand, draw three vertices and fetch the target through
// read().
class GlGraphics : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = std::make_unique<GraphicsEngine>(nullptr);
    if (!engine_->graphics().init()) {
      // Fetched before the engine is torn down, so the skip message still carries the text of the
      // failed init.
      std::string why = gpu::LastErrorText();
      engine_.reset();
      GTEST_SKIP() << "no GL device: " << why;
    }
  }
  void TearDown() override { engine_.reset(); }
  D3D11RenderTargetSet& targets() { return *engine_->graphics().getRenderTargets(); }
  // Texels of a colour target read back through a staging copy.
  std::vector<Color> read(uint32_t id) {
    auto texture = engine_->textures().getTexture2D(id);
    // Starting from the source's own description keeps size and format equal, which copyResource
    // requires. Only the fields that make the copy a CPU-readable staging texture are changed.
    gpu::Texture2DDesc d = texture->desc();
    // Staging textures hold one sample, and a copy needs equal sample counts, so this helper suits
    // single-sampled targets only.
    d.sampleDesc = {1, 0};
    d.usage = gpu::UsageStaging;
    d.bindFlags = 0;
    d.cpuAccessFlags = gpu::CpuRead;
    std::shared_ptr<gpu::Texture2D> staging;
    auto device = engine_->graphics().getDevice();
    EXPECT_EQ(device->device()->createTexture2D(d, nullptr, &staging), gpu::Result::Ok);
    device->context()->copyResource(staging, texture);
    auto& level = staging->cpuLevels()[0];
    std::vector<Color> out(size_t(d.width) * d.height);
    for (uint32_t y = 0; y < d.height; ++y) {
      // Rows are copied one by one because rowPitch may exceed width * 4. The four bytes per texel
      // are fixed here, so the half-float light target is read separately in the lighting test.
      std::memcpy(&out[size_t(y) * d.width], level.bytes.data() + size_t(y) * level.rowPitch,
                  size_t(d.width) * 4);
    }
    return out;
  }
  std::unique_ptr<GraphicsEngine> engine_;
};

// Compares channel by channel, so a failure names the channel that is off. A tolerance of 0
// demands the exact bytes.
void ExpectNear(const Color& c, int r, int g, int b, int a, int tolerance = 1) {
  EXPECT_NEAR(c.r, r, tolerance);
  EXPECT_NEAR(c.g, g, tolerance);
  EXPECT_NEAR(c.b, b, tolerance);
  EXPECT_NEAR(c.a, a, tolerance);
}

// Without the hardware override the software renderer is reported as WARP and gets one sample,
// where the forced hardware test at the end expects four.
TEST_F(GlGraphics, SoftwareRendererStartsAsWarpWithOneSample) {
  EXPECT_TRUE(engine_->logger().contains(u"Direct3D 11 driver type: WARP (feature level: 11_0)"));
  bool named = false;
  for (const String& line : engine_->logger().texts()) {
    // rfind with position 0 can match only at the start of the line, which makes this a prefix
    // test; the rest of the renderer string may vary.
    named |= ToUTF8(line).rfind("使用するグラフィックスアダプター: llvmpipe", 0) == 0;
  }
  EXPECT_TRUE(named) << "the adapter is named by GL_RENDERER";
  EXPECT_FALSE(engine_->graphics().getDevice()->isHardware());
  EXPECT_EQ(engine_->graphics().getMultisample()->count, 1u);
}

TEST_F(GlGraphics, AFrameClearsRendersAndReadsBackTheBackground) {
  engine_->graphics().clear();
  ASSERT_TRUE(engine_->graphics().render());
  ASSERT_TRUE(engine_->graphics().present());
  D3D11SwapChain& chain = *engine_->graphics().getSwapChain();
  ASSERT_TRUE(chain.captureScreen());
  const Image& frame = chain.captured();
  ASSERT_EQ(frame.width(), 640u);
  ASSERT_EQ(frame.height(), 480u);
  // Nine points, the corners, edge middles and centre, would show a frame that is shifted or only
  // partly covered.
  for (uint32_t y : {0u, 240u, 479u}) {
    for (uint32_t x : {0u, 320u, 639u}) ExpectNear(frame(x, y), 11, 22, 33, 255, 0);
  }
}

TEST_F(GlGraphics, SceneTargetHoldsTheBackgroundInSrgb) {
  engine_->graphics().clear();
  // The scene is cleared with rgb^2.2 into an sRGB target, which stores the sRGB encoding of
  // that: 2.2 is not the sRGB curve, so dark values differ from the background's bytes.
  auto expected = [](int byte) {
    // Byte 11 becomes about 0.00099 linear, below the threshold, so the straight segment gives
    // 12.92 * 0.00099 * 255, rounded to 3. Byte 22 becomes about 0.0046 and takes the power
    // branch, giving 14. Byte 33 gives 27.
    double linear = std::pow(byte / 255.0, 2.2);
    double encoded =
        linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return int(std::lround(encoded * 255));
  };
  // Only the clear has run, so the target is uniform and its first texel stands for the rest.
  Color c = read(targets().scene3D().id())[0];
  EXPECT_NEAR(c.r, expected(11), 1);
  EXPECT_NEAR(c.g, expected(22), 1);
  EXPECT_NEAR(c.b, expected(33), 1);
  // The no-AA resolve brings it back into the 2D target (RGB only; alpha untouched).
  targets().bindResolveScene3D();
  auto* graphics = &engine_->graphics();
  graphics->getBlendStates()->set(0x22082628);
  graphics->getRasterizerStates()->set(7);
  graphics->getDepthStencilStates()->set((uint64_t(0x11811800) << 32) | 0x00080000);
  graphics->getSamplerStates()->setPS(0, 0x10000333);
  engine_->shaders().setStandardVS(standard_vs::kFullScreen);
  engine_->shaders().setStandardPS(standard_ps::kResolveScene);
  // Black with half alpha: the expected colour can then come only from the draw, while an alpha
  // still near 128 shows that the draw did not write that channel.
  const float half[4] = {0, 0, 0, 0.5f};
  graphics->getDevice()->context()->clearRenderTargetView(
      engine_->textures().getRTV(targets().target2D().id()), half);
  graphics->getDevice()->context()->draw(3, 0);
  // Texel (100, 100) in a target 640 wide. The tolerance of 2 allows for the value being rounded
  // to eight bits in the scene and again in the 2D target.
  Color resolved = read(targets().target2D().id())[640 * 100 + 100];
  ExpectNear(resolved, 11, 22, 33, 128, 2);
}

TEST_F(GlGraphics, EveryBuiltInShaderCompilesAndLinksWithItsPartner) {
  CD3D11Shader& shaders = engine_->shaders();
  for (uint32_t i = 0; i < CD3D11Shader::kStandardVSCount; ++i) {
    EXPECT_NE(shaders.getVS(shaders.getStandardVS(i).id())->getShader(), nullptr)
        << "VS " << i << ": " << gpu::LastErrorText();
  }
  for (uint32_t i = 0; i < CD3D11Shader::kStandardPSCount; ++i) {
    EXPECT_NE(shaders.getPS(shaders.getStandardPS(i).id())->getShader(), nullptr)
        << "PS " << i << ": " << gpu::LastErrorText();
  }
  // Each entry is a vertex shader with the pixel shaders it is drawn with. Pixel shaders 0 to 25
  // all appear; 19 and 20 appear twice, because vertex shaders 4 and 5 both feed them.
  const std::pair<uint32_t, std::vector<uint32_t>> pairs[] = {
      {0, {0, 1, 2, 3, 4}},
      {1, {5, 6, 7, 8, 9, 10, 18, 22, 23, 24, 25}},
      {2, {11, 12}},
      {3, {13, 14, 15, 16, 17}},
      {4, {19, 20}},
      {5, {19, 20}},
      {6, {21}},
  };
  auto context = engine_->graphics().getDevice()->context();
  targets().bind2D();
  for (const auto& [vs, list] : pairs) {
    for (uint32_t ps : list) {
      // Pixel shaders 11 and 12 are paired with vertex shader 2 and are drawn with the G-buffer
      // bound; the other pairs use the 2D target.
      if (vs == 2)
        targets().bindGBuffer();
      else
        targets().bind2D();
      // Cleared for each pair, so an error left by an earlier one is not blamed on this one.
      gpu::ClearLastErrorText();
      shaders.setStandardVS(vs);
      shaders.setStandardPS(ps);
      // A draw of no vertices changes no pixels but still takes the pair through the draw path,
      // where a link error would show up in the error text.
      context->draw(0, 0);
      EXPECT_EQ(gpu::LastErrorText(), "") << "VS " << vs << " with PS " << ps;
    }
  }
}

TEST_F(GlGraphics, ScreenshotWritesThePresentedFrameAsPng) {
  const test::TempDirectory dir("qil-glshot");
  ASSERT_FALSE(dir.path().empty());
  String path = FromUTF8(dir.file("frame.png"));
  engine_->graphics().clear();
  ASSERT_TRUE(engine_->graphics().render());
  // Requested between render and present, because present is the step that has to write the file:
  // it is loaded right after that call returns.
  ScreenCapture::RequestScreenshot(path);
  ASSERT_TRUE(engine_->graphics().present());
  // Loading the file again checks the written PNG itself, not just the frame in memory.
  Image saved(path);
  ASSERT_EQ(saved.width(), 640u);
  ExpectNear(saved(10, 10), 11, 22, 33, 255, 0);
}

TEST_F(GlGraphics, ResizeFollowsTheNewSize) {
  ASSERT_TRUE(engine_->graphics().resizeBuffers({320, 200}));
  engine_->graphics().clear();
  ASSERT_TRUE(engine_->graphics().render());
  D3D11SwapChain& chain = *engine_->graphics().getSwapChain();
  ASSERT_TRUE(chain.captureScreen());
  EXPECT_EQ(chain.captured().width(), 320u);
  EXPECT_EQ(chain.captured().height(), 200u);
  // The last texel of the 320 by 200 frame, so the clear and the copy must reach the new far
  // corner.
  ExpectNear(chain.captured()(319, 199), 11, 22, 33, 255, 0);
}

// The edge filter keeps flat areas and softens a hard edge; its luma is the scene's alpha.
TEST_F(GlGraphics, EdgeFilterKeepsFlatAreasAndSoftensEdges) {
  auto* graphics = &engine_->graphics();
  auto device = graphics->getDevice();
  IQuillonTexture& t = engine_->textures();
  auto scene = t.getTexture2D(targets().scene3D().id());
  gpu::Texture2DDesc d = scene->desc();
  d.usage = gpu::UsageStaging;
  d.bindFlags = 0;
  d.cpuAccessFlags = gpu::CpuWrite;
  std::shared_ptr<gpu::Texture2D> staging;
  ASSERT_EQ(device->device()->createTexture2D(d, nullptr, &staging), gpu::Result::Ok);
  // A staircase edge: white (luma 1) right of x = 320 + y / 8, black (luma 0) left of it.
  auto& level = staging->cpuLevels()[0];
  for (uint32_t y = 0; y < d.height; ++y) {
    for (uint32_t x = 0; x < d.width; ++x) {
      // The edge moves right by one pixel every eight rows: at y = 100 white starts at x = 332, at
      // y = 139 at x = 337. All four channels get the same value, so alpha holds the luma the
      // filter reads.
      uint8_t v = x >= 320 + y / 8 ? 255 : 0;
      uint8_t px[4] = {v, v, v, v};
      std::memcpy(level.bytes.data() + y * level.rowPitch + x * 4, px, 4);
    }
  }
  device->context()->copyResource(scene, staging);
  graphics->getBlendStates()->set(0x22082628);
  graphics->getRasterizerStates()->set(7);
  graphics->getDepthStencilStates()->set((uint64_t(0x11811800) << 32) | 0x00080000);
  graphics->getSamplerStates()->setPS(0, 0x10150333);
  // The size of one texel in texture coordinates, for a 640 by 480 scene.
  float info[4] = {1.0f / 640, 1.0f / 480, 0, 0};
  ConstantBufferBase cb;
  ASSERT_TRUE(cb.init(16));
  ASSERT_TRUE(cb.update(info, 16));
  // The scene texture is only read by these draws, so each of the three filter shaders starts from
  // the same staircase.
  for (uint32_t ps : {23u, 24u, 25u}) {
    SCOPED_TRACE(ps);
    targets().bindResolveScene3D();
    engine_->shaders().setStandardVS(standard_vs::kFullScreen);
    engine_->shaders().setStandardPS(ps);
    engine_->shaders().setConstantBuffer(1, 0, cb);
    device->context()->draw(3, 0);
    std::vector<Color> out = read(targets().target2D().id());
    // At row 240 the edge lies at x = 350, so columns 100 and 600 are far from it and must come
    // through unchanged.
    EXPECT_EQ(out[240 * 640 + 100].r, 0);    // flat black
    EXPECT_EQ(out[240 * 640 + 600].r, 255);  // flat white
    int softened = 0;
    // Rows 100 to 139 have their edge between x = 332 and 337, inside the scanned columns 330 to
    // 339. The unfiltered input holds only 0 and 255, so a value strictly between 10 and 245 must
    // come from blending.
    for (uint32_t y = 100; y < 140; ++y) {
      for (uint32_t x = 330; x < 340; ++x) {
        uint8_t v = out[y * 640 + x].r;
        softened += v > 10 && v < 245;
      }
    }
    EXPECT_GT(softened, 0) << "no pixel along the edge was blended";
  }
}

// Decodes a 16-bit half: sign bit, five exponent bits, ten mantissa bits. Normal values get the
// implicit bit 0x400 back and are scaled by 2^(exponent - 25); 0x3800 has exponent 14 and mantissa
// 0, so 1024 * 2^-11 = 0.5. Exponent 0 covers zero and the subnormals, which have no implicit bit.
float HalfToFloat(uint16_t h) {
  int exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
  float value = exponent == 0 ? std::ldexp(float(mantissa), -24)
                              : std::ldexp(float(mantissa | 0x400), exponent - 25);
  return (h & 0x8000) ? -value : value;
}

// The lighting pass reads its 6208-byte block at the offsets the 3D renderer writes
// (ambient 6144, camera 6160, light counts 6172 and 6176, fog 6192; lights 48 bytes apart).
TEST_F(GlGraphics, LightingShaderReadsItsConstantsAtTheDocumentedOffsets) {
  IQuillonTexture& t = engine_->textures();
  // Every texel gets the same normal and, below, the same distance of 1, so the lighting result
  // does not depend on which texel is read.
  t.clearRT(targets().gBufferNormal().id(), ColorF(0, 1, 0, 1));
  t.clearRT(targets().gBufferDistance().id(), ColorF(1, 0, 0, 0));
  targets().bindLighting();
  auto* graphics = &engine_->graphics();
  graphics->getBlendStates()->set(0x22082628);
  graphics->getRasterizerStates()->set(7);
  graphics->getDepthStencilStates()->set((uint64_t(0x11811800) << 32) | 0x00080000);
  graphics->getSamplerStates()->setPS(0, 0x10000333);
  graphics->getSamplerStates()->setPS(1, 0x10000333);
  // Twenty floats fill the 80-byte block: an identity matrix in the first sixteen, then 1, 1, 0,
  // 0.
  float vsData[20] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 1, 0, 0};
  ConstantBufferBase vsCb;
  ASSERT_TRUE(vsCb.init(80));
  ASSERT_TRUE(vsCb.update(vsData, sizeof vsData));
  // Zero-filled, so a shader reading a wrong offset would mostly pick up zeros and miss the
  // expected sums.
  std::vector<uint8_t> ps(6208, 0);
  // Writes consecutive floats from a byte offset. The offset is the lambda's own copy, so
  // advancing it does not affect the caller.
  auto put = [&](size_t offset, std::initializer_list<float> values) {
    for (float v : values) {
      std::memcpy(&ps[offset], &v, 4);
      offset += 4;
    }
  };
  put(0, {0, 1, 0, 0});               // light 0 direction
  put(16, {0.25f, 0.5f, 0.125f, 0});  // light 0 colour
  put(48, {0, -1, 0, 0});             // light 1 would darken nothing (facing away)
  put(6144, {0.125f, 0.25f, 0.0625f, 1});
  put(6160, {0, 0, 0});
  // The counts are integers and are copied bit for bit, since put would store float patterns. The
  // first sits at 6172, directly after the three camera floats that start at 6160. A count of 1
  // leaves the light at offset 48 out.
  uint32_t directional = 1, points = 0;
  std::memcpy(&ps[6172], &directional, 4);
  std::memcpy(&ps[6176], &points, 4);
  put(6192, {0.75f, 0.25f, 0, 0});  // fog type 1: clamp(0.75 - 0.25 d) with d = 1
  ConstantBufferBase psCb;
  ASSERT_TRUE(psCb.init(6208));
  ASSERT_TRUE(psCb.update(ps.data(), ps.size()));
  engine_->shaders().setStandardVS(standard_vs::kLighting);
  // Adding the fog type to the base index selects the shader, here type 1, which matches the fog
  // constants above.
  engine_->shaders().setStandardPS(standard_ps::kLightingFog0 + 1);
  engine_->shaders().setConstantBuffer(0, 0, vsCb);
  engine_->shaders().setConstantBuffer(1, 0, psCb);
  graphics->getDevice()->context()->draw(3, 0);

  auto texture = t.getTexture2D(targets().lightAccumulation().id());
  gpu::Texture2DDesc d = texture->desc();
  d.usage = gpu::UsageStaging;
  d.bindFlags = 0;
  d.cpuAccessFlags = gpu::CpuRead;
  std::shared_ptr<gpu::Texture2D> staging;
  ASSERT_EQ(graphics->getDevice()->device()->createTexture2D(d, nullptr, &staging),
            gpu::Result::Ok);
  graphics->getDevice()->context()->copyResource(staging, texture);
  // First texel of row 100. A texel is four halves, so the pointer steps through red, green, blue
  // and alpha in 16-bit units.
  const uint16_t* texel = reinterpret_cast<const uint16_t*>(staging->cpuLevels()[0].bytes.data() +
                                                            100 * staging->cpuLevels()[0].rowPitch);
  // Ambient plus light 0 at full strength, since its direction equals the normal: 0.125 + 0.25 =
  // 0.375, then 0.25 + 0.5 = 0.75 and 0.0625 + 0.125 = 0.1875. Alpha carries the fog factor, 0.75
  // - 0.25 * 1 = 0.5.
  EXPECT_NEAR(HalfToFloat(texel[0]), 0.375f, 1e-3);
  EXPECT_NEAR(HalfToFloat(texel[1]), 0.75f, 1e-3);
  EXPECT_NEAR(HalfToFloat(texel[2]), 0.1875f, 1e-3);
  EXPECT_NEAR(HalfToFloat(texel[3]), 0.5f, 1e-3);
}

// With the full-screen passes component in the engine, the frame goes through it.
TEST(GlGraphicsWithPasses, FrameCopiesThroughTheFullScreenPasses) {
  // The callback edits the component table before the engine is built from it, which is how the
  // real pass component gets into its slot.
  GraphicsEngine engine(nullptr, {}, [](ComponentTable& table) {
    table[SlotIndex(ComponentSlot::FullScreenTriangle)] = [] {
      return MakeComponent<CFullScreenTriangle>();
    };
  });
  if (!engine.graphics().init()) GTEST_SKIP() << "no GL device: " << gpu::LastErrorText();
  // Channels of 0 and 1 are unchanged by gamma and sRGB curves, so the frame can be compared with
  // no tolerance.
  engine.graphics().getRenderTargets()->setClearColor(ColorF(0.0, 1.0, 0.0, 1.0));
  engine.graphics().clear();
  ASSERT_TRUE(engine.graphics().render());
  D3D11SwapChain& chain = *engine.graphics().getSwapChain();
  ASSERT_TRUE(chain.captureScreen());
  ExpectNear(chain.captured()(320, 240), 0, 255, 0, 255, 0);
}

TEST(GlGraphicsHardware, ForcedHardwareGivesAMultisampledTwoDTarget) {
  ::setenv("QIL_GPU_FORCE_HARDWARE", "1", 1);
  {
    GraphicsEngine engine(nullptr);
    // The result is kept instead of tested at once, so the override can be removed before a skip
    // returns from the test; otherwise it would leak into later tests in the same process.
    bool ok = engine.graphics().init();
    ::unsetenv("QIL_GPU_FORCE_HARDWARE");
    if (!ok) GTEST_SKIP() << "no GL device: " << gpu::LastErrorText();
    EXPECT_TRUE(
        engine.logger().contains(u"Direct3D 11 driver type: Hardware (feature level: 11_0)"));
    ASSERT_EQ(engine.graphics().getMultisample()->count, 4u);
    D3D11RenderTargetSet& targets = *engine.graphics().getRenderTargets();
    // Checks the texture itself, not just the setting: the 2D target must really have been created
    // with four samples.
    EXPECT_EQ(engine.textures().getTexture2D(targets.target2D().id())->desc().sampleDesc.count, 4u);
    engine.graphics().clear();
    ASSERT_TRUE(engine.graphics().render());  // the four-sample resolve copies into the back buffer
    D3D11SwapChain& chain = *engine.graphics().getSwapChain();
    ASSERT_TRUE(chain.captureScreen());
    ExpectNear(chain.captured()(5, 5), 11, 22, 33, 255, 1);
  }
  ::unsetenv("QIL_GPU_FORCE_HARDWARE");
}

}  // namespace
}  // namespace qil
