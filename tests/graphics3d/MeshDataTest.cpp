// The mesh generators, vertex normals and bounds: pure data, no GPU.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "graphics3d/Mesh.hpp"

namespace qil {
namespace {

// Checks the mesh generators, computeNormals and ComputeBounds on plain vertex and index arrays. A
// table pairs generator calls with expected counts, and one test walks the triangles of every
// result, comparing the cross product of two edges with the corner normals. Further tests pin
// single vertices, seams and texcoords, then the normals of small meshes built by hand.
// Throughout, space is left-handed and a front face runs clockwise, so its cross product points to
// the viewer.
Float3 Sub(Float3 a, Float3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
// The order of the arguments sets the sign: (1, 0, 0) × (0, 1, 0) is (0, 0, 1), and swapping them
// gives (0, 0, −1).
Float3 Cross(Float3 a, Float3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(Float3 a, Float3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
MeshVertex At(float x, float y, float z) {
  return MeshVertex{{x, y, z}, {}, {}};
}

// The mesh is made by a call, not stored, so that a generator runs inside the trace that names its
// case.
struct GeneratorCase {
  std::string name;
  std::function<MeshData()> make;
  size_t vertices;
  size_t indices;
  size_t zeroAreaTriangles;  // the sphere's poles collapse each ring to one point
};

// With n segments after clamping, a sphere has (n + 1)(2n + 1) vertices and 12n² indices, a disc
// 2(n + 1) and 6n, a cylinder 4(n + 1) and 12n, a cone 3(n + 1) and 6n. The small and large
// requests show the limits: sphere 2 gives 5 · 9 = 45 vertices, so 4 bands; disc 2000 gives 2002,
// so 1000 segments. A sphere loses one triangle per quad in the 2n quads at each pole, 4n in all:
// 96 for n = 24.
std::vector<GeneratorCase> GeneratorCases() {
  const Vec2 unit{1, 1}, origin{0, 0};
  return {
      {"plane", [=] { return MeshData::CreatePlane(unit, unit, origin, MeshFacing::Horizontal); },
       8, 12, 0},
      {"vertical plane",
       [=] { return MeshData::CreatePlane(unit, unit, origin, MeshFacing::Vertical); }, 8, 12, 0},
      {"box",
       [] {
         return MeshData::CreateBox({1, 1, 1});
       },
       24, 36, 0},
      {"sphere 24", [] { return MeshData::CreateSphere(1, 24); }, 1225, 6912, 96},
      {"sphere 2 (4 bands)", [] { return MeshData::CreateSphere(1, 2); }, 45, 192, 16},
      {"sphere 3", [] { return MeshData::CreateSphere(1, 3); }, 45, 192, 16},
      {"sphere 500 (100 bands)", [] { return MeshData::CreateSphere(1, 500); }, 101 * 201,
       6 * 100 * 200, 400},
      {"disc 63", [] { return MeshData::CreateDisc(1, MeshFacing::Horizontal, 63); }, 128, 378, 0},
      {"vertical disc 2", [] { return MeshData::CreateDisc(1, MeshFacing::Vertical, 2); }, 10, 24,
       0},
      {"disc 2000", [] { return MeshData::CreateDisc(1, MeshFacing::Horizontal, 2000); }, 2002,
       6000, 0},
      {"cylinder 63", [] { return MeshData::CreateCylinder(1, 1, 63); }, 256, 756, 0},
      {"cylinder 3", [] { return MeshData::CreateCylinder(1, 1, 3); }, 20, 48, 0},
      {"cylinder 2000", [] { return MeshData::CreateCylinder(1, 2, 2000); }, 4004, 12000, 0},
      {"cone 63", [] { return MeshData::CreateCone(1, 1, 63); }, 192, 378, 0},
      {"cone 3", [] { return MeshData::CreateCone(1, 1, 3); }, 15, 24, 0},
      {"cone 500", [] { return MeshData::CreateCone(2, 3, 500); }, 1503, 3000, 0},
  };
}

// Counts, index ranges, and the winding rule: every triangle of non-zero area runs clockwise
// seen from the side its corner normals point to, i.e. (p1 − p0) × (p2 − p0) agrees with them.
TEST(MeshGenerators, CountsAndClockwiseFrontFaces) {
  for (const GeneratorCase& c : GeneratorCases()) {
    SCOPED_TRACE(c.name);
    MeshData data = c.make();
    ASSERT_EQ(data.vertices.size(), c.vertices);
    ASSERT_EQ(data.indices.size(), c.indices);
    size_t zeroArea = 0;
    for (size_t t = 0; t < data.indices.size(); t += 3) {
      // Must come before the lookups below, which would read past the array on a bad index.
      for (size_t k = 0; k < 3; ++k) ASSERT_LT(data.indices[t + k], data.vertices.size());
      const MeshVertex& a = data.vertices[data.indices[t]];
      const MeshVertex& b = data.vertices[data.indices[t + 1]];
      const MeshVertex& d = data.vertices[data.indices[t + 2]];
      Float3 n = Cross(Sub(b.position, a.position), Sub(d.position, a.position));
      // The length is twice the triangle's area. Rounding can leave a collapsed pole triangle
      // slightly off zero, and its direction means nothing, hence a threshold and no normal check.
      if (std::sqrt(Dot(n, n)) < 1e-7f) {
        ++zeroArea;
        continue;
      }
      for (const MeshVertex* v : {&a, &b, &d}) {
        ASSERT_GT(Dot(n, v->normal), 0) << "triangle " << t / 3;
      }
    }
    // An exact count keeps the skip above from hiding triangles that collapse where they should
    // not.
    EXPECT_EQ(zeroArea, c.zeroAreaTriangles);
  }
}

TEST(MeshGenerators, BoxFacesAndTexcoords) {
  // Three different sides make swapped axes visible; corners lie at half of each: 1, 2 and 3.
  MeshData box = MeshData::CreateBox({2, 4, 6});
  // Face 0 looks down −Z: top-left (−1, 2, −3) at uv (0, 0) to bottom-right (1, −2, −3) at (1, 1).
  EXPECT_EQ(box.vertices[0], (MeshVertex{{-1, 2, -3}, {0, 0, -1}, {0, 0}}));
  EXPECT_EQ(box.vertices[1], (MeshVertex{{1, 2, -3}, {0, 0, -1}, {1, 0}}));
  EXPECT_EQ(box.vertices[2], (MeshVertex{{-1, -2, -3}, {0, 0, -1}, {0, 1}}));
  EXPECT_EQ(box.vertices[3], (MeshVertex{{1, -2, -3}, {0, 0, -1}, {1, 1}}));
  const Float3 normals[6] = {{0, 0, -1}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
  for (int face = 0; face < 6; ++face) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(box.vertices[4 * face + c].normal, normals[face]);
    const uint32_t b = 4 * face;
    // Both triangles share the diagonal b + 1, b + 2. Face 1 starts at vertex 4: 4, 5, 6 and 6, 5,
    // 7.
    const std::vector<uint32_t> expected{b, b + 1, b + 2, b + 2, b + 1, b + 3};
    EXPECT_EQ(
        std::vector<uint32_t>(box.indices.begin() + 6 * face, box.indices.begin() + 6 * face + 6),
        expected);
  }
}

TEST(MeshGenerators, SeamAndApexRows) {
  const uint32_t n = 8;
  MeshData cylinder = MeshData::CreateCylinder(2, 4, n);
  // With n = 8 there are 36 vertices, and 34 and 35 are the last pair of the side. They sit where
  // the side began but carry u = 0 instead of 1, so the seam needs vertices of its own.
  EXPECT_EQ(cylinder.vertices[4 * n + 2], (MeshVertex{{0, 2, 2}, {0, 0, 1}, {0, 0}}));
  EXPECT_EQ(cylinder.vertices[4 * n + 3], (MeshVertex{{0, -2, 2}, {0, 0, 1}, {0, 1}}));
  // T0 at angle 0 lies on +Z with texcoord u = 1.
  EXPECT_EQ(cylinder.vertices[2 * n + 2], (MeshVertex{{0, 2, 2}, {0, 0, 1}, {1, 0}}));
  MeshData cone = MeshData::CreateCone(3, 5, n);
  // Index 26, the last of 3 · 9 = 27 vertices. The cone stands on y = 0 with its apex at y = 5,
  // unlike the cylinder, which is centred.
  const MeshVertex& rimEnd = cone.vertices[3 * n + 2];
  EXPECT_EQ(rimEnd.position, (Float3{0, 0, 3}));
  EXPECT_EQ(rimEnd.texcoord, (Float2{0.5f, 0}));
  // The normal ignores the slope of the side: a perpendicular to it would have z = 5 / √34, about
  // 0.86.
  EXPECT_NEAR(rimEnd.normal.z, 1.0f, 1e-6f);
  EXPECT_EQ(cone.vertices[n + 1].position, (Float3{0, 5, 0}));
  // Angles run clockwise from +Z seen from above: a quarter turn reaches +X.
  MeshData disc = MeshData::CreateDisc(1, MeshFacing::Horizontal, 4);
  EXPECT_NEAR(disc.vertices[2].position.x, 1.0f, 1e-6f);
  EXPECT_NEAR(disc.vertices[2].position.z, 0.0f, 1e-6f);
  EXPECT_NEAR(disc.vertices[2].texcoord.x, 0.0f, 1e-6f);  // 0.5 − 0.5·sin θ
}

TEST(MeshGenerators, PlaneTextureExtentAndOrigin) {
  MeshData plane = MeshData::CreatePlane({4, 2}, {2, 3}, {0.5, 0.25}, MeshFacing::Vertical);
  EXPECT_EQ(plane.vertices[0], (MeshVertex{{-2, 1, 0}, {0, 0, -1}, {0.5f, 0.25f}}));
  // The far corner adds the texture extent to the origin: 0.5 + 2 = 2.5 and 0.25 + 3 = 3.25.
  // Vertices 4 to 7 are the back, facing +Z.
  EXPECT_EQ(plane.vertices[7], (MeshVertex{{2, -1, 0}, {0, 0, 1}, {2.5f, 3.25f}}));
  // The back's triangles run the other way round, so they are clockwise seen from behind.
  EXPECT_EQ(plane.indices, (Array<uint32_t>{0, 1, 2, 2, 1, 3, 5, 4, 6, 7, 5, 6}));
}

TEST(MeshNormals, SharedCubeCornersAverageToDiagonals) {
  MeshData cube;
  for (int i = 0; i < 8; ++i) {
    // The bits of i choose the signs of x, y and z: i = 5 is binary 101 and gives (1, −1, 1).
    cube.vertices.push_back(At(i & 1 ? 1.f : -1.f, i & 2 ? 1.f : -1.f, i & 4 ? 1.f : -1.f));
  }
  // Six faces as two triangles each, wound clockwise seen from outside (left-handed).
  cube.indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 6, 5, 7, 0, 1, 4, 4, 1, 5,
                  2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 5, 3, 7};
  ASSERT_TRUE(cube.computeNormals());
  // Three faces meet at a corner. Each adds its axis normal with a weight of 90° in total, be it
  // from one triangle or from two of 45°, so the sum is an even diagonal.
  const float d = 1.0f / std::sqrt(3.0f);
  for (const MeshVertex& v : cube.vertices) {
    EXPECT_NEAR(v.normal.x, v.position.x * d, 1e-5f);
    EXPECT_NEAR(v.normal.y, v.position.y * d, 1e-5f);
    EXPECT_NEAR(v.normal.z, v.position.z * d, 1e-5f);
  }
}

TEST(MeshNormals, AngleWeightedAndUnusedVerticesZero) {
  // A right angle (weight π/2) in the XY plane and a 45° corner of a triangle in the YZ plane
  // meet at vertex 0; vertex 5 is used by nothing.
  MeshData data;
  data.vertices = {At(0, 0, 0), At(1, 0, 0), At(0, 1, 0), At(0, 1, 1), At(0, 0, 1), At(7, 7, 7)};
  data.indices = {0, 1, 2, 0, 3, 4};
  ASSERT_TRUE(data.computeNormals());
  // Face 1 normal (0,0,1)·π/2, face 2 normal (1,0,0)·π/4.
  const float a = float(M_PI / 2), b = float(M_PI / 4), len = std::sqrt(a * a + b * b);
  // 2 / √5, about 0.894, and x is 1 / √5, about 0.447. Without angle weights both would be 0.707;
  // weighting by area gives that too, as the two areas are equal.
  EXPECT_NEAR(data.vertices[0].normal.z, a / len, 1e-5f);
  EXPECT_NEAR(data.vertices[0].normal.x, b / len, 1e-5f);
  // No face adds to this vertex, so its zero sum must stay zero and not become NaN by normalising.
  EXPECT_EQ(data.vertices[5].normal, (Float3{0, 0, 0}));
}

TEST(MeshNormals, RefusedInputLeavesNormalsAlone) {
  MeshData base = MeshData::CreateBox({1, 1, 1});
  struct Case {
    const char* name;
    std::function<void(MeshData&)> spoil;
  } cases[] = {
      {"index past the vertices", [](MeshData& d) { d.indices[4] = 24; }},
      {"no indices", [](MeshData& d) { d.indices.clear(); }},
      {"fewer than three indices", [](MeshData& d) { d.indices.resize(2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeshData data = base;
    c.spoil(data);
    // No unit normal equals (9, 9, 9), so any write shows. The bad index sits in the second
    // triangle: refusing must happen before the valid first one is stored.
    for (MeshVertex& v : data.vertices) v.normal = {9, 9, 9};
    EXPECT_FALSE(data.computeNormals());
    for (const MeshVertex& v : data.vertices) EXPECT_EQ(v.normal, (Float3{9, 9, 9}));
  }
  MeshData empty;
  EXPECT_FALSE(empty.computeNormals());
}

TEST(MeshBoundsTest, AxisAlignedBoxOfPositions) {
  // 16 segments put rim points on both axes, so x and z reach the full ±2; y runs from 0 to 3,
  // which centres the box at 1.5.
  MeshBounds bounds = ComputeBounds(MeshData::CreateCone(2, 3, 16).vertices);
  EXPECT_NEAR(bounds.center.y, 1.5, 1e-6);
  EXPECT_NEAR(bounds.size.x, 4, 1e-5);
  EXPECT_NEAR(bounds.size.y, 3, 1e-6);
  EXPECT_NEAR(bounds.size.z, 4, 1e-5);
  EXPECT_EQ(bounds.orientation, (std::array<float, 4>{0, 0, 0, 1}));
}

}  // namespace
}  // namespace qil
