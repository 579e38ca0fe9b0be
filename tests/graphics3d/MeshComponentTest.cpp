// The mesh and primitive components on the recording GPU back end.
#include <gtest/gtest.h>

#include "graphics3d/Graphics3DTestSupport.hpp"

namespace qil {
namespace {

namespace gpu = os::gpu;
using test::Graphics3DEngine;

// Creates, fills, binds and releases meshes on a recording driver, and checks the returned ids,
// the component's table, the log texts and the buffers bound last. Each test gets a new engine
// whose graphics init has already made the Null mesh as id 0 and seven primitives as ids 1 to 7.
// Tests arm a failure on the driver just before the call that should meet it.
class MeshComponent : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = std::make_unique<Graphics3DEngine>(&driver_);
    ASSERT_TRUE(engine_->graphics().init());
    // Tests compare the whole list of log texts, so messages from init must not be in it.
    engine_->logger().clear();
  }
  void TearDown() override { engine_.reset(); }

  // Declared before engine_, which holds a pointer to it: members are destroyed in reverse order,
  // so the driver outlives the engine.
  gpu::RecordingDriver driver_;
  std::unique_ptr<Graphics3DEngine> engine_;
};

TEST_F(MeshComponent, NullMeshAndPrimitivesAfterInit) {
  CMeshD3D11& meshes = engine_->meshes();
  EXPECT_EQ(meshes.getVertexCount(0), 24u);
  EXPECT_EQ(meshes.getIndexCount(0), 36u);
  MeshBounds null = meshes.getBoundingBox(0);
  EXPECT_EQ(null.center, (Vec3{0, 0, 0}));
  EXPECT_EQ(null.size, (Vec3{3, 3, 3}));
  // The counts follow from the shapes: a box has 6 · 4 = 24 vertices and 6 · 6 = 36 indices; a
  // sphere of 24 bands has 25 · 49 = 1225 vertices and 24 · 48 · 6 = 6912 indices.
  struct Row {
    uint64_t vertices, indices;
  } rows[7] = {{8, 12}, {24, 36}, {1225, 6912}, {128, 378}, {256, 756}, {192, 378}, {8, 12}};
  for (int32_t i = 0; i < 7; ++i) {
    const Mesh& mesh = engine_->primitives().getMesh(i);
    EXPECT_EQ(mesh.id(), uint32_t(i + 1));
    EXPECT_EQ(meshes.getVertexCount(mesh.id()), rows[i].vertices) << i;
    EXPECT_EQ(mesh.indexCount(), rows[i].indices) << i;
  }
  // Valid numbers are 0 to 6; one past either end gives a null handle.
  EXPECT_TRUE(engine_->primitives().getMesh(7).isNull());
  EXPECT_TRUE(engine_->primitives().getMesh(-1).isNull());
}

TEST_F(MeshComponent, RefusedCreationsLogAndKeepTheTable) {
  CMeshD3D11& meshes = engine_->meshes();
  const size_t before = meshes.table().size();
  MeshData noIndices = MeshData::CreateBox({1, 1, 1});
  noIndices.indices.clear();
  EXPECT_EQ(meshes.create(noIndices, false), 0u);
  MeshData badIndex = MeshData::CreateBox({1, 1, 1});
  // A box has 24 vertices, so 23 is the last legal index and 24 the first bad one.
  badIndex.indices[7] = 24;
  EXPECT_EQ(meshes.create(badIndex, false), 0u);
  // The data of the next creation is valid, so its refusal can come from the failed buffer alone.
  driver_.failNext("createBuffer", 1);
  EXPECT_EQ(meshes.create(MeshData::CreateBox({1, 1, 1}), false), 0u);
  EXPECT_EQ(meshes.table().size(), before);
  EXPECT_EQ(
      engine_->logger().texts(),
      (std::vector<String>{u"CMeshD3D11: 空の MeshData から Mesh を作成することはできません。",
                           u"CMeshD3D11: Mesh の作成に失敗しました。",
                           u"CMeshD3D11: Mesh の作成に失敗しました。"}));
  // A failed handle draws as the Null mesh.
  Mesh failed(noIndices);
  EXPECT_EQ(failed.id(), 0u);
  EXPECT_EQ(failed.indexCount(), 36u);
}

TEST_F(MeshComponent, NullInitFailureFailsGraphicsInit) {
  // The fixture's engine has been through init already; this test needs one whose init still lies
  // ahead, so that the failure can be armed in between.
  engine_.reset();
  gpu::RecordingDriver driver;
  Graphics3DEngine engine(&driver);
  // The mesh component's first buffer is the Null mesh's vertex buffer.
  driver.failNext("createBuffer", -1);
  EXPECT_FALSE(engine.graphics().init());
  EXPECT_TRUE(engine.logger().contains(u"CMeshD3D11: Null Mesh の作成に失敗しました。"));
}

TEST_F(MeshComponent, FillRulesForDynamicMeshes) {
  CMeshD3D11& meshes = engine_->meshes();
  MeshData box = MeshData::CreateBox({1, 1, 1});
  const uint32_t fixed = meshes.create(box, false);
  const uint32_t dynamic = meshes.create(box, true);
  ASSERT_NE(fixed, 0u);
  ASSERT_NE(dynamic, 0u);
  // 35 of the 36 indices, all in range: the count is the sole reason to refuse. outOfRange is the
  // reverse, with the right count and one bad value.
  Array<uint32_t> fewer(box.indices.begin(), box.indices.end() - 1);
  Array<uint32_t> outOfRange = box.indices;
  outOfRange[0] = 24;
  // The fills run while the array is initialised, from top to bottom, so the dynamic mesh takes
  // its refused fills before the accepted ones.
  struct Case {
    const char* name;
    bool result;
    bool expected;
  } cases[] = {
      {"vertices of an immutable mesh", meshes.fillVertices(fixed, box.vertices, true), false},
      {"indices of an immutable mesh", meshes.fillIndices(fixed, box.indices, false), false},
      {"one index fewer", meshes.fillIndices(dynamic, fewer, true), false},
      {"an index past the vertices", meshes.fillIndices(dynamic, outOfRange, true), false},
      {"unknown id", meshes.fillVertices(999, box.vertices, true), false},
      {"dynamic vertices", meshes.fillVertices(dynamic, box.vertices, false), true},
      {"dynamic indices", meshes.fillIndices(dynamic, box.indices, true), true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
  driver_.failNext("map", 1);
  EXPECT_FALSE(meshes.fillVertices(dynamic, box.vertices, true));
}

TEST_F(MeshComponent, BindAndUnknownIdsUseTheNullMesh) {
  CMeshD3D11& meshes = engine_->meshes();
  const uint32_t plane = engine_->primitives().getMesh(0).id();
  meshes.bind(plane);
  auto planeBuffer = driver_.bound.vertexBuffer;
  // A vertex is 3 + 3 + 2 floats: 8 · 4 = 32 bytes.
  EXPECT_EQ(driver_.bound.vertexStride, 32u);
  EXPECT_EQ(planeBuffer->desc().byteWidth, 8u * 32u);
  EXPECT_EQ(driver_.bound.indexBuffer->desc().byteWidth, 12u * 4u);
  // The plane's 256-byte vertex buffer is still bound here, so finding 24 · 32 = 768 bytes
  // afterwards proves that the unknown id bound the Null mesh and did not leave the old buffer in
  // place.
  meshes.bind(12345);
  EXPECT_EQ(driver_.bound.vertexBuffer->desc().byteWidth, 24u * 32u);
  EXPECT_EQ(meshes.getIndexCount(12345), 36u);
  EXPECT_EQ(meshes.getBoundingBox(12345).size, (Vec3{3, 3, 3}));
}

TEST_F(MeshComponent, LastHandleCopyReleasesItsId) {
  CMeshD3D11& meshes = engine_->meshes();
  uint32_t id = 0;
  {
    Mesh a(MeshData::CreateSphere(1, 4));
    id = a.id();
    ASSERT_NE(id, 0u);
    Mesh b = a;
    // One of two copies lets go; b still holds the id, which must stay in the table until b leaves
    // the scope.
    a = Mesh();
    EXPECT_TRUE(meshes.table().contains(id));
  }
  EXPECT_FALSE(meshes.table().contains(id));
  // Id 0 is exempt from release, since unknown ids and failed handles fall back on it.
  meshes.release(0);
  EXPECT_TRUE(meshes.table().contains(0));
}

}  // namespace
}  // namespace qil
