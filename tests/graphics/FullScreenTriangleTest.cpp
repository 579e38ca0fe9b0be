// The full-screen passes on the recording back end with the real graphics components: one
// three-vertex draw without buffers per pass, the copy shader chosen by the sample count, the
// fixed states, the lighting samplers and the resolve's shader and constants.
#include <gtest/gtest.h>

#include "GraphicsTestSupport.hpp"
#include "graphics/CFullScreenTriangle.hpp"
#include "graphics/D3D11RenderTargetSet.hpp"

namespace qil {
namespace {

namespace gpu = os::gpu;
using test::LoggerEngine;

// Drives the full-screen passes on a recording driver, so the tests check the draws and the state
// a pass leaves bound instead of pixels. SetUp installs the driver, builds the engine with the
// real component in its slot and brings the graphics up. Each test then calls passes and reads
// driver_, comparing bound shaders by pointer with those the shader component returns for a
// standard number.
class FullScreenPasses : public ::testing::Test {
 protected:
  void SetUp() override {
    gpu::SetDriver(&driver_);
    test::MapConfig::Values().clear();
    ComponentTable table = test::GraphicsTable();
    table[SlotIndex(ComponentSlot::FullScreenTriangle)] = [] {
      return MakeComponent<CFullScreenTriangle>();
    };
    engine_ = std::make_unique<LoggerEngine>(table);
    ASSERT_TRUE(graphics().init());  // initialises the passes too
    ASSERT_NE(passes().init(), nullptr);
    // Start-up work is dropped from the record, so a test counts its own draws only: the first
    // copy below expects exactly one.
    driver_.clearCalls();
    driver_.draws.clear();
  }
  void TearDown() override {
    // The engine goes first, while its driver is still installed. The pointer is cleared
    // afterwards because driver_ dies with the fixture.
    engine_.reset();
    gpu::SetDriver(nullptr);
  }
  IQuillonGraphics& graphics() { return *engine_->engine().get<IQuillonGraphics>(); }
  CFullScreenTriangle& passes() {
    return *static_cast<CFullScreenTriangle*>(engine_->engine().get<IQuillonFullScreenTriangle>());
  }
  std::shared_ptr<gpu::PixelShader> standardPS(uint32_t n) {
    auto* shaders = engine_->engine().get<IQuillonShader>();
    return shaders->getPS(shaders->getStandardPS(n).id())->getShader();
  }
  std::shared_ptr<gpu::VertexShader> standardVS(uint32_t n) {
    auto* shaders = engine_->engine().get<IQuillonShader>();
    return shaders->getVS(shaders->getStandardVS(n).id())->getShader();
  }

  gpu::RecordingDriver driver_;
  std::unique_ptr<LoggerEngine> engine_;
};

TEST_F(FullScreenPasses, CopyShaderFollowsTheSampleCount) {
  EXPECT_EQ(CFullScreenTriangle::CopyShader(1, false), 5);
  EXPECT_EQ(CFullScreenTriangle::CopyShader(2, false), 6);
  EXPECT_EQ(CFullScreenTriangle::CopyShader(4, false), 7);
  EXPECT_EQ(CFullScreenTriangle::CopyShader(4, true), 10);
  EXPECT_EQ(CFullScreenTriangle::CopyShader(8, false), -1);

  // The passes read the sample count when called, so changing it here is enough to switch shaders
  // between two copies.
  graphics().getMultisample()->count = 1;
  passes().copyToBackBuffer();
  ASSERT_EQ(driver_.draws.size(), 1u);
  EXPECT_EQ(driver_.draws[0].kind, "draw");
  EXPECT_EQ(driver_.draws[0].count, 3u);
  EXPECT_EQ(driver_.bound.ps, standardPS(5));
  EXPECT_EQ(driver_.bound.vs, standardVS(1));
  EXPECT_FALSE(driver_.bound.layout);
  EXPECT_FALSE(driver_.bound.indexBuffer);
  EXPECT_FALSE(driver_.bound.blend->desc().renderTarget[0].blendEnable);

  graphics().getMultisample()->count = 4;
  passes().copy2DToScene3D();
  EXPECT_EQ(driver_.bound.ps, standardPS(10));
  // A count the copies do not know keeps the bound shader.
  graphics().getMultisample()->count = 8;
  // CopyShader gives -1 for eight samples, so shader 10 from the previous scene copy must still be
  // bound.
  passes().copyToBackBuffer();
  EXPECT_EQ(driver_.bound.ps, standardPS(10));
}

TEST_F(FullScreenPasses, SamplersArePointClampAtFullScaleAndTheResolveFollowsItsMode) {
  passes().drawDeferredComposite();
  EXPECT_EQ(driver_.bound.psSampler[0]->desc().filter, 0u);
  EXPECT_EQ(driver_.bound.psSampler[1]->desc().addressU, 3u);  // clamp

  passes().resolveScene3D();
  EXPECT_EQ(driver_.bound.ps, standardPS(22));
  EXPECT_EQ(driver_.bound.psSampler[0]->desc().filter, 0u);
  passes().setAntiAliasing(1);
  passes().resolveScene3D();
  EXPECT_EQ(driver_.bound.ps, standardPS(23));
  EXPECT_EQ(driver_.bound.psSampler[0]->desc().filter, 0x15u);
  EXPECT_TRUE(driver_.bound.psCb[0]);
  passes().setAntiAliasing(2);
  passes().resolveScene3D();
  EXPECT_EQ(driver_.bound.ps, standardPS(25));
  // One composite and three resolves make four draws, so each pass issued a single one.
  EXPECT_EQ(driver_.draws.size(), 4u);
}

}  // namespace
}  // namespace qil
