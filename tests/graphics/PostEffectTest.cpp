// The post effect: which constant uploads it records for a frame, and on the headless GL back
// end a custom shader that turns the finished frame into its negative in the screenshot.
#include "graphics/CPostEffect.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "graphics/CFullScreenTriangle.hpp"
#include "graphics/D3D11RenderTargetSet.hpp"
#include "graphics/D3D11SwapChain.hpp"
#include "graphics/GraphicsTestSupport.hpp"
#include "support/TempDirectory.hpp"

namespace qil {
namespace {

TEST(PostEffectConstants, OnlyAlignedPixelStageUploadsOfAtMost4096ValuesAreRecorded) {
  alignas(16) static Float4 values[4097 + 1];
  ConstantBufferBase buffer;
  struct Case {
    const char* name;
    int32_t stage;
    const Float4* data;
    uint32_t count;
    bool recorded;
  };
  const Case cases[] = {
      {"pixel stage", 1, values, 4, true},
      {"the most values", 1, values, 4096, true},
      {"one value too many", 1, values, 4097, false},
      {"vertex stage", 0, values, 4, false},
      {"unknown stage", 2, values, 4, false},
      {"unaligned data", 1,
       reinterpret_cast<const Float4*>(reinterpret_cast<const char*>(values) + 4), 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPostEffect effect;
    effect.setConstant(1, 0, buffer, values, 2);  // one earlier upload this frame
    effect.setConstant(c.stage, 3, buffer, c.data, c.count);
    ASSERT_EQ(effect.pendingUploads().size(), c.recorded ? 2u : 1u);
    if (c.recorded) {
      const PostEffectConstant& upload = effect.pendingUploads()[1];
      EXPECT_EQ(upload.stage, 1);
      EXPECT_EQ(upload.slot, 3);
      EXPECT_EQ(upload.first, 2u);
      EXPECT_EQ(upload.count, c.count);
      EXPECT_EQ(effect.pendingData().size() * sizeof(Float4), size_t(2 + c.count) * 16);
    }
  }
}

TEST(PostEffectConstants, ShaderChangesAndResetDropTheFramesConstants) {
  alignas(16) Float4 value[1] = {{1, 2, 3, 4}};
  ConstantBufferBase buffer;
  CPostEffect effect;
  EXPECT_FALSE(effect.isActive());
  effect.setConstant(1, 0, buffer, value, 1);
  effect.setShader(PixelShader());
  EXPECT_TRUE(effect.pendingUploads().empty());
  EXPECT_TRUE(effect.pendingData().empty());
  EXPECT_FALSE(effect.isActive());  // the null shader
  effect.setConstant(1, 0, buffer, value, 1);
  effect.reset();
  EXPECT_TRUE(effect.pendingUploads().empty());
  // Without a shader component apply still consumes the frame's constants.
  effect.setConstant(1, 0, buffer, value, 1);
  effect.apply();
  EXPECT_TRUE(effect.pendingUploads().empty());
}

// Mixes the finished image with its negative by the first value of its constant block.
constexpr const char* kNegative = R"(#version 330 core
in vec2 vUV;
in vec4 vColor;
uniform sampler2D source;
layout(std140) uniform Params { vec4 amount; };
layout(location = 0) out vec4 o_color;
void main() {
  vec3 c = texture(source, vUV).rgb;
  o_color = vec4(mix(c, vec3(1.0) - c, amount.x), 1.0);
}
)";

TEST(PostEffectOnScreen, ACustomShaderDrawsTheFinishedFrameIntoTheScreenshot) {
  test::GraphicsEngine engine(nullptr, {}, [](ComponentTable& table) {
    table[SlotIndex(ComponentSlot::FullScreenTriangle)] = [] {
      return MakeComponent<CFullScreenTriangle>();
    };
    table[SlotIndex(ComponentSlot::PostEffect)] = [] { return MakeComponent<CPostEffect>(); };
  });
  if (!engine.graphics().init()) GTEST_SKIP() << "no GL device: " << os::gpu::LastErrorText();
  const test::TempDirectory folder("qil-negative");
  ASSERT_FALSE(folder.path().empty());
  const std::string file = folder.file("negative.glsl");
  std::ofstream(file) << kNegative;
  PixelShader negative(FromUTF8(file), true);
  ASSERT_FALSE(negative.isEmpty());

  auto* effect = static_cast<CPostEffect*>(QuillonEngine::instance->get<IQuillonPostEffect>());
  ConstantBufferBase params;
  ASSERT_TRUE(params.init(16));
  D3D11SwapChain& chain = *engine.graphics().getSwapChain();
  engine.graphics().getRenderTargets()->setClearColor(ColorF(0.2, 0.6, 1.0, 1.0));
  // The screenshot of one frame: the centre pixel of the back buffer.
  auto frame = [&](const Float4* amount) {
    if (amount) effect->setConstant(1, 0, params, amount, 1);
    engine.graphics().clear();
    EXPECT_TRUE(engine.graphics().render());
    EXPECT_TRUE(effect->pendingUploads().empty());  // consumed by the frame, or never used
    EXPECT_TRUE(chain.captureScreen());
    return chain.captured()(320, 240);
  };
  auto expectNear = [](Color c, int r, int g, int b) {
    EXPECT_NEAR(c.r, r, 2);
    EXPECT_NEAR(c.g, g, 2);
    EXPECT_NEAR(c.b, b, 2);
  };
  expectNear(frame(nullptr), 51, 153, 255);  // no custom shader: the frame as drawn

  effect->setShader(negative);
  ASSERT_TRUE(effect->isActive());
  alignas(16) Float4 full[1] = {{1, 0, 0, 0}};
  alignas(16) Float4 none[1] = {{0, 0, 0, 0}};
  expectNear(frame(full), 204, 102, 0);
  expectNear(frame(none), 51, 153, 255);
  expectNear(frame(full), 204, 102, 0);

  effect->reset();
  EXPECT_FALSE(effect->isActive());
  expectNear(frame(nullptr), 51, 153, 255);
}

}  // namespace
}  // namespace qil
