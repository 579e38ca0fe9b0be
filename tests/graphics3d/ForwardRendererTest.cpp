// The forward renderer: what it records, converts and replays (recording GPU back end).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "graphics3d/Graphics3DTestSupport.hpp"

namespace qil {
namespace {

namespace gpu = os::gpu;
namespace fk = forward_kind;
using test::Graphics3DEngine;

const CommandKinds3D& K = kForwardCommandKinds;

class ForwardRecording : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = std::make_unique<Graphics3DEngine>(&driver_);
    ASSERT_TRUE(engine_->graphics().init());
  }
  void TearDown() override { engine_.reset(); }
  CD3D11ForwardRenderer& renderer() { return engine_->forward(); }
  const Mesh& box() { return engine_->primitives().getMesh(1); }
  const Array<RenderCommand3D>& records() { return renderer().commandList().commands(); }
  std::vector<RenderCommand3D> ofKind(uint32_t kind) {
    std::vector<RenderCommand3D> out;
    for (const RenderCommand3D& c : records()) {
      if (c.kind == kind) out.push_back(c);
    }
    return out;
  }
  std::vector<uint32_t> kindsFrom(size_t from) {
    std::vector<uint32_t> out;
    for (size_t i = from; i < records().size(); ++i) out.push_back(records()[i].kind);
    return out;
  }
  Point targetSize() { return engine_->graphics().getRenderTargets()->size(); }

  gpu::RecordingDriver driver_;
  std::unique_ptr<Graphics3DEngine> engine_;
};

TEST_F(ForwardRecording, ResetCarriesFogAmbientLightsAndTheFullViewport) {
  std::vector<uint32_t> expected{0,          3,          fk::kFog,   fk::kAmbient, fk::kLight,
                                 fk::kLight, fk::kLight, fk::kLight, 11,           12,
                                 13,         14,         15};
  expected.insert(expected.end(), 8, 17);  // pixel-shader samplers, then vertex-shader ones
  expected.insert(expected.end(), 8, 16);
  expected.insert(expected.end(), 8, 19);  // pixel-shader textures, then vertex-shader ones
  expected.insert(expected.end(), 8, 18);
  expected.insert(expected.end(), {20, 21, 8, fk::kViewport, 1, fk::kNextLineBatch});
  EXPECT_EQ(kindsFrom(0), expected);
  EXPECT_EQ(expected.size(), 51u);
  EXPECT_EQ(records()[8].payload[0], 0x22082629u);  // blend: source alpha over the scene
  EXPECT_EQ(records()[45].payload[0], 4u);          // vertex shader: none
  EXPECT_EQ(records()[46].payload[0], 4u);          // pixel shader: none
  const Point size = targetSize();
  EXPECT_EQ(records()[48].payload,
            (std::array<uint32_t, 4>{0, 0, uint32_t(size.x), uint32_t(size.y)}));
  EXPECT_EQ(renderer().getViewport(), (Rect{0, 0, size.x, size.y}));
  // Start values: the default light in slot 0 (direction as given, type bits of 0.0f), the
  // ambient light linear.
  const ShaderLight& slot0 = renderer().commandList().shaderLights()[0];
  EXPECT_EQ(slot0.position, (Float3{0.1f, 0.5f, -0.9f}));
  EXPECT_EQ(slot0.type, 0u);
  EXPECT_EQ(slot0.diffuseColor.x, 1.0f);
  EXPECT_EQ(renderer().commandList().shaderLights()[1].diffuseColor.x, 0.0f);
  EXPECT_NEAR(renderer().commandList().ambient().x, std::pow(0.1, 2.2), 1e-7);
  EXPECT_EQ(renderer().commandList().ambient().w, 1.0f);
  EXPECT_EQ(renderer().getLight(0).type, LightType::Directional);
  EXPECT_EQ(renderer().getLight(1).type, LightType::None);
  // The aspect of the first buffer size until a resize.
  renderer().setCamera(Camera());
  EXPECT_FLOAT_EQ(renderer().getCameraConstants()[0].m[0][0],
                  Camera().viewProjection(4.0 / 3.0).m[0][0]);
}

TEST_F(ForwardRecording, StateRecordsCarryOverToTheNextFrame) {
  renderer().setFog(Fog{ColorF(1, 0, 0, 1), {0.5, 0, 0, 0}, FogType::Exponential});
  renderer().setFog(Fog{ColorF(0, 1, 0, 1), {0.25, 0, 0, 0}, FogType::Linear});
  renderer().setAmbientLight(ColorF(0.5, 0.5, 0.5, 1));
  renderer().setLight(2, Light{ColorF(1, 1, 1, 1), {1, 0, 0}, {}, {1, 2, 3}, LightType::Point});
  renderer().discard();
  EXPECT_EQ(records().size(), 51u);
  ASSERT_EQ(renderer().commandList().fogs().size(), 1u);
  EXPECT_EQ(renderer().getFog().type, FogType::Linear);
  EXPECT_EQ(renderer().commandList().shaderLights()[2].position, (Float3{1, 2, 3}));
  EXPECT_EQ(renderer().commandList().shaderLights()[2].type, std::bit_cast<uint32_t>(1.0f));
  EXPECT_NEAR(renderer().getAmbientLight().r, 0.5, 1e-6);
}

TEST_F(ForwardRecording, LightsConvertAndIndicesAreChecked) {
  struct Case {
    const char* name;
    Light light;
    Float3 position;
    uint32_t type;
    Float4 attenuation;
  } cases[] = {
      {"directional, not normalized",
       Light{ColorF(0.5, 0.25, 1, 1), {1, 2, 3}, {0, 0, -0.5}, {7, 8, 9}, LightType::Directional},
       {0, 0, -0.5f},
       std::bit_cast<uint32_t>(0.0f),
       {}},
      {"point",
       Light{ColorF(0.5, 0.25, 1, 1), {1, 2, 3}, {}, {7, 8, 9}, LightType::Point},
       {7, 8, 9},
       std::bit_cast<uint32_t>(1.0f),
       {1, 2, 3, 0}},
      {"type 3 counts as a point light",
       Light{ColorF(0.5, 0.25, 1, 1), {1, 2, 3}, {}, {7, 8, 9}, LightType(3)},
       {7, 8, 9},
       std::bit_cast<uint32_t>(1.0f),
       {1, 2, 3, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ShaderLight s = ToShaderLight(c.light);
    EXPECT_EQ(s.position, c.position);
    EXPECT_EQ(s.type, c.type);
    EXPECT_EQ(s.diffuseColor.x, 0.5f);  // the colour as given, not linearised
    EXPECT_EQ(s.diffuseColor.y, 0.25f);
    EXPECT_EQ(s.attenuation.x, c.attenuation.x);
    EXPECT_EQ(s.attenuation.z, c.attenuation.z);
  }
  const ShaderLight none = ToShaderLight(Light::None());
  EXPECT_EQ(none.type, 0u);
  EXPECT_EQ(none.diffuseColor.w, 0.0f);
  // Slots 4 and beyond are outside the four the shader holds: nothing stored or recorded.
  const size_t before = records().size();
  renderer().setLight(4, Light());
  renderer().setLight(0xFFFFFFFFu, Light());
  EXPECT_EQ(records().size(), before);
  EXPECT_EQ(renderer().getLight(4).type, LightType::None);
  renderer().setLight(3, cases[1].light);
  EXPECT_EQ(renderer().getLight(3).position, (Vec3{7, 8, 9}));
  EXPECT_EQ(records().back().kind, fk::kLight);
  EXPECT_EQ(records().back().payload[0], 3u);
}

// A reset for a target of another size records that size's viewport, though nothing was
// recorded since the last reset.
TEST(ForwardCommandList, AResetForAnotherTargetSizeRecordsItsViewport) {
  ForwardCommandList3D list;
  const auto viewport = [&] {
    std::vector<std::array<uint32_t, 4>> found;
    for (const RenderCommand3D& c : list.commands()) {
      if (c.kind == fk::kViewport) found.push_back(c.payload);
    }
    return found;
  };
  list.reset({640, 480});
  const size_t records = list.commands().size();
  list.reset({320, 200});
  EXPECT_EQ(list.commands().size(), records);
  EXPECT_EQ(viewport(), (std::vector<std::array<uint32_t, 4>>{{0, 0, 320, 200}}));
  EXPECT_EQ(list.commands().back().kind, fk::kNextLineBatch);
}

TEST_F(ForwardRecording, ViewportAndAmbientRecordOnlyChanges) {
  const Point size = targetSize();
  const size_t before = records().size();
  renderer().setViewport({0, 0, size.x, size.y});
  renderer().setAmbientLight(kDefaultAmbient);
  EXPECT_EQ(records().size(), before);
  renderer().setViewport({0, 0, 320, 240});
  EXPECT_EQ(renderer().getViewport(), (Rect{0, 0, 320, 240}));
  EXPECT_EQ(records().back().kind, fk::kViewport);
  renderer().setAmbientLight(ColorF(0.5, 0.5, 0.5, 1));
  const ColorF ambient = renderer().getAmbientLight();
  EXPECT_NEAR(ambient.r, 0.5, 1e-6);
  EXPECT_NEAR(ambient.b, 0.5, 1e-6);
  EXPECT_EQ(ambient.a, 1.0);
  EXPECT_EQ(records().back().kind, fk::kAmbient);
  EXPECT_EQ(std::bit_cast<float>(records().back().payload[0]), float(std::pow(0.5, 2.2)));
  renderer().discard();
  EXPECT_EQ(renderer().getViewport(), (Rect{0, 0, size.x, size.y}));
  // A resize keeps the viewport and the camera constants at the new size.
  renderer().resize({800, 400});
  EXPECT_EQ(renderer().getViewport(), (Rect{0, 0, 800, 400}));
  EXPECT_FLOAT_EQ(renderer().getCameraConstants()[0].m[1][1], Camera().viewProjection(2.0).m[1][1]);
}

TEST_F(ForwardRecording, LinesMergeAndBreakTheMeshBinding) {
  EXPECT_TRUE(renderer().isEmpty());
  const size_t start = records().size();
  for (int i = 0; i < 10; ++i) {
    renderer().addLine({0, 0, 0}, {1, double(i), 0}, Color(255, 0, 0, 255), Color(0, 0, 255, 255));
  }
  EXPECT_FALSE(renderer().isEmpty());
  EXPECT_EQ(kindsFrom(start), (std::vector<uint32_t>{fk::kLayout, 20, 21, fk::kLineDraw}));
  EXPECT_EQ(ofKind(fk::kLayout)[0].payload[0], 2u);
  EXPECT_EQ(ofKind(fk::kLineDraw)[0].payload[0], 20u);
  EXPECT_EQ(renderer().lines().totalIndices(), 20u);
  // Mesh, line, the same mesh: the second draw binds the mesh again.
  renderer().discard();
  renderer().addMesh(box(), 0, 36, {}, Mat4x4(), ColorF(1, 1, 1, 1));
  renderer().addLine({0, 0, 0}, {1, 1, 1}, Color(255, 255, 255, 255), Color(255, 255, 255, 255));
  renderer().addMesh(box(), 0, 36, {}, Mat4x4(), ColorF(1, 1, 1, 1));
  EXPECT_EQ(ofKind(K.meshBind).size(), 3u);  // the reset's null mesh, then the box twice
  EXPECT_EQ(ofKind(K.meshDraw).size(), 2u);
  EXPECT_EQ(ofKind(fk::kLayout).size(), 3u);  // mesh, line, mesh
  driver_.clearCalls();
  ASSERT_TRUE(engine_->graphics().render());
  EXPECT_EQ(driver_.count("drawIndexedInstanced"), 2);
  EXPECT_EQ(driver_.count("drawIndexed"), 1);
  EXPECT_EQ(renderer().lastDrawCalls(), 3u);
  EXPECT_TRUE(renderer().isEmpty());
}

TEST_F(ForwardRecording, AFrameOfOnlyLinesIsDrawnAndResolved) {
  renderer().addLine({0, 0, 0}, {1, 1, 1}, Color(255, 255, 255, 255), Color(255, 255, 255, 255));
  EXPECT_TRUE(engine_->deferred().isEmpty());
  driver_.clearCalls();
  ASSERT_TRUE(engine_->graphics().render());
  EXPECT_EQ(driver_.count("drawIndexed"), 1);
  EXPECT_EQ(driver_.count("drawIndexedInstanced"), 0);  // no G-buffer pass
  EXPECT_EQ(driver_.count("draw"), 2);                  // the resolve and the copy to the screen
}

// The CPU arrays of instances and lines are made by the first instance or line: an engine
// that draws no 3D holds none. A frame of lines alone, then one of a mesh alone, each uploads
// the other kind's empty batch from arrays that do not exist yet.
TEST_F(ForwardRecording, InstanceAndLineArraysAreMadeByTheirFirstUse) {
  EXPECT_EQ(renderer().instances().capacity(), 0u);
  EXPECT_EQ(engine_->deferred().instances().capacity(), 0u);
  EXPECT_EQ(renderer().lines().vertexCapacity(), 0u);
  EXPECT_EQ(renderer().lines().indexCapacity(), 0u);
  ASSERT_TRUE(engine_->graphics().render());
  EXPECT_EQ(renderer().instances().capacity(), 0u) << "an empty frame makes nothing";
  renderer().addLine({0, 0, 0}, {1, 1, 1}, Color(255, 255, 255, 255), Color(255, 255, 255, 255));
  EXPECT_EQ(renderer().lines().vertexCapacity(), size_t(LineBatcher::kFirstCapacity));
  EXPECT_EQ(renderer().lines().indexCapacity(), size_t(LineBatcher::kFirstCapacity));
  driver_.clearCalls();
  ASSERT_TRUE(engine_->graphics().render());
  EXPECT_EQ(driver_.count("drawIndexed"), 1);
  EXPECT_EQ(renderer().instances().capacity(), 0u);
  // A fresh renderer's first frame is a mesh alone: its lines were never made.
  engine_.reset();
  engine_ = std::make_unique<Graphics3DEngine>(&driver_);
  ASSERT_TRUE(engine_->graphics().init());
  renderer().addMesh(box(), 0, 36, {}, Mat4x4(), ColorF(1, 1, 1, 1));
  EXPECT_EQ(renderer().instances().capacity(), size_t(InstanceBatcher::kFirstCapacity));
  driver_.clearCalls();
  ASSERT_TRUE(engine_->graphics().render());
  EXPECT_EQ(driver_.count("drawIndexedInstanced"), 1);
  EXPECT_EQ(engine_->deferred().instances().capacity(), 0u);
}

TEST_F(ForwardRecording, LineBatchesSplitAtTheRingSize) {
  // 8,193 lines are 16,386 vertices: one more batch for the last line.
  for (int i = 0; i < 8193; ++i) {
    renderer().addLine({0, 0, 0}, {1, 0, 0}, Color(255, 255, 255, 255), Color(255, 255, 255, 255));
  }
  EXPECT_EQ(renderer().lines().batchCount(), 2u);
  const auto draws = ofKind(fk::kLineDraw);
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].payload[0], 16384u);
  EXPECT_EQ(draws[1].payload[0], 2u);
  EXPECT_EQ(ofKind(fk::kNextLineBatch).size(), 2u);  // the reset's and the split's
  driver_.clearCalls();
  ASSERT_TRUE(engine_->graphics().render());
  EXPECT_EQ(driver_.count("drawIndexed"), 2);
}

TEST_F(ForwardRecording, MeshesClampTheirRangeAndCarryAlpha) {
  renderer().addMesh(box(), 36, 3, {}, Mat4x4(), ColorF(1, 1, 1, 1));  // nothing left to draw
  EXPECT_TRUE(renderer().isEmpty());
  renderer().addMesh(box(), 6, 100, {}, Mat4x4(), ColorF(1, 1, 1, 0.5));
  renderer().addMesh(box(), 6, 100, {}, Mat4x4(), ColorF(1, 1, 1, 1));
  ASSERT_EQ(ofKind(K.meshDraw).size(), 1u);
  EXPECT_EQ(ofKind(K.meshDraw)[0].payload, (std::array<uint32_t, 4>{6, 30, 2, 0}));
  renderer().addMesh(box(), 0, 36, Texture(), Mat4x4(), ColorF(1, 1, 1, 1));
  const auto ps = ofKind(K.psSelection);
  EXPECT_EQ(ps.back().payload[0], 1u);                     // textured
  EXPECT_EQ(ofKind(K.vsSelection).back().payload[0], 0u);  // lit
}

TEST_F(ForwardRecording, BillboardsClampSplitAndNeverMerge) {
  Array<Billboard> five(5);
  const Mesh& quad = engine_->primitives().getMesh(6);
  renderer().addBillboards(quad, five, 3, 10, {});
  renderer().addBillboards(quad, five, 5, 1, {});  // first past the end: nothing
  renderer().addBillboards(quad, {}, 0, 1, {});
  auto draws = ofKind(K.meshDraw);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].payload, (std::array<uint32_t, 4>{0, 6, 2, 0}));
  EXPECT_EQ(ofKind(K.vsSelection).back().payload[0], 1u);  // unlit
  renderer().addBillboards(quad, five, 0, 2, {});
  EXPECT_EQ(ofKind(K.meshDraw).size(), 2u);  // the same range again, still a draw of its own
  EXPECT_EQ(renderer().instances().total(), 4u);
  // More than one instance batch holds: split, never written past the instance buffers.
  renderer().discard();
  engine_->graphics().render();
  Array<Billboard> many(70000);
  renderer().addBillboards(quad, many, 0, many.size(), {});
  draws = ofKind(K.meshDraw);
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].payload[2], 65536u);
  EXPECT_EQ(draws[1].payload[2], 70000u - 65536u);
  EXPECT_EQ(renderer().instances().batchStarts().size(), 2u);
  driver_.clearCalls();
  ASSERT_TRUE(engine_->graphics().render());
  EXPECT_EQ(driver_.count("drawIndexedInstanced"), 2);
}

}  // namespace
}  // namespace qil
