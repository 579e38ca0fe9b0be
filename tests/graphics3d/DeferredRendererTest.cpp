// The deferred renderer: what it records, packs and replays (recording GPU back end).
#include <gtest/gtest.h>

#include <cmath>

#include "graphics3d/Graphics3DTestSupport.hpp"

namespace qil {
namespace {

namespace gpu = os::gpu;
using test::Graphics3DEngine;

// Runs an engine on a driver that records GPU calls, so tests can check both the renderer's
// command list and the calls a rendered frame makes.
class DeferredRecording : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = std::make_unique<Graphics3DEngine>(&driver_);
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on an engine that
    // failed to start.
    ASSERT_TRUE(engine_->graphics().init());
  }
  void TearDown() override { engine_.reset(); }
  CD3D11DeferredRenderer& renderer() { return engine_->deferred(); }
  const Mesh& box() { return engine_->primitives().getMesh(1); }
  // Copies the mesh draws out of the command list, so the result stays usable after more meshes
  // are added or the frame is rendered.
  std::vector<RenderCommand3D> draws() {
    std::vector<RenderCommand3D> out;
    for (const RenderCommand3D& c : renderer().commandList().commands()) {
      if (c.kind == kDeferredCommandKinds.meshDraw) out.push_back(c);
    }
    return out;
  }

  // Declared before engine_, which is built with its address, so the driver outlives the engine.
  gpu::RecordingDriver driver_;
  std::unique_ptr<Graphics3DEngine> engine_;
};

TEST_F(DeferredRecording, OnlyMeshesMakeAFrame) {
  EXPECT_EQ(renderer().getCameraConstants()[0].m[0][0], 1.0f);  // identities before a camera
  renderer().setCamera(Camera());
  renderer().setLight(3, Light());
  renderer().setFog(Fog{ColorF(1, 1, 1, 1), {0.1, 0, 0, 0}, FogType::Exponential});
  EXPECT_TRUE(renderer().isEmpty());
  renderer().addMesh(box(), 36, 3, {}, Mat4x4(), ColorF(1, 1, 1, 1));  // nothing left to draw
  EXPECT_TRUE(renderer().isEmpty());
  // The range is clamped to the box's 36 indices: from 6, a count of 100 becomes 30. Transform and
  // colour may differ within a draw, so both boxes become one draw of 2 instances.
  renderer().addMesh(box(), 6, 100, {}, Mat4x4(), ColorF(1, 1, 1, 0.3));
  renderer().addMesh(box(), 6, 100, {}, Mat4x4::Translation(1, 0, 0), ColorF(1, 1, 1, 1));
  EXPECT_FALSE(renderer().isEmpty());
  ASSERT_EQ(draws().size(), 1u);
  EXPECT_EQ(draws()[0].payload, (std::array<uint32_t, 4>{6, 30, 2, 0}));
  // Another index range cannot join the previous draw.
  renderer().addMesh(box(), 0, 36, Texture(), Mat4x4(), ColorF(1, 1, 1, 1));
  EXPECT_EQ(draws().size(), 2u);
  // Drops the calls made so far, so the count below covers this frame alone.
  driver_.clearCalls();
  ASSERT_TRUE(engine_->graphics().render());
  EXPECT_EQ(driver_.count("drawIndexedInstanced"), 2);
  EXPECT_TRUE(renderer().isEmpty());
  // After resize the constants hold the last camera's view-projection at 4:3.
  renderer().resize({800, 600});
  EXPECT_FLOAT_EQ(renderer().getCameraConstants()[0].m[0][0],
                  Camera().viewProjection(800.0 / 600.0).m[0][0]);
}

TEST_F(DeferredRecording, LightsPackDirectionalFirstAndIndicesAreChecked) {
  std::array<Light, 128> lights;
  lights.fill(Light::None());
  lights[5] = Light{ColorF(1, 0.5, 0, 1), {1, 0, 0.5}, {}, {7, 8, 9}, LightType::Point};
  lights[2] = Light{ColorF(0.5, 0.5, 0.5, 1), {}, {0, 3, 4}, {}, LightType::Directional};
  DeferredLightConstants packed;
  Fog fog;
  fog.params = {0.25, 0.5, 0, 0};
  PackDeferredLights(lights, ColorF(0.5, 0.5, 0.5, 1), Camera(), fog, packed);
  // The total includes the directional light: slots 2 and 5 give 1 directional of 2.
  EXPECT_EQ(packed.numberOfDirectionalLights, 1u);
  EXPECT_EQ(packed.numberOfLights, 2u);
  // A directional light's position holds its normalized direction: (0, 3, 4) has length 5, giving
  // 0.6 and 0.8.
  EXPECT_FLOAT_EQ(packed.lights[0].position.y, 0.6f);
  EXPECT_FLOAT_EQ(packed.lights[0].position.z, 0.8f);
  // Colours are packed linear: 0.5 becomes about 0.218.
  EXPECT_NEAR(packed.lights[0].diffuseColor.x, std::pow(0.5, 2.2), 1e-6);
  EXPECT_EQ(packed.lights[1].position.x, 7.0f);
  EXPECT_EQ(packed.lights[1].attenuation.z, 0.5f);
  EXPECT_NEAR(packed.lights[1].diffuseColor.y, std::pow(0.5, 2.2), 1e-6);
  EXPECT_EQ(packed.cameraPosition.z, -16.0f);
  EXPECT_EQ(packed.fogParam.y, 0.5f);
  // Slot 128 is one past the last, so the light is dropped and reading it back gives None.
  renderer().setLight(128, Light());
  EXPECT_EQ(renderer().getLight(128).type, LightType::None);
  EXPECT_EQ(renderer().getLight(0).type, LightType::Directional);
  EXPECT_EQ(renderer().getLight(1).type, LightType::None);
}

}  // namespace
}  // namespace qil
