// The mesh generators, vertex normals and bounding boxes.
#include <algorithm>
#include <cmath>
#include <limits>

#include "graphics3d/Mesh.hpp"

namespace qil {

namespace {

// 2π as the float the segment angles are built from.
constexpr float kTwoPi = 6.2831855f;
constexpr float kDegreesToRadians = 0.017453292f;

MeshVertex V(float px, float py, float pz, float nx, float ny, float nz, float u, float v) {
  return MeshVertex{{px, py, pz}, {nx, ny, nz}, {u, v}};
}

Float3 FrontNormal(MeshFacing facing) {
  // A value other than Horizontal is treated as vertical.
  return facing == MeshFacing::Horizontal ? Float3{0, 1, 0} : Float3{0, 0, -1};
}
Float3 Negated(Float3 n) {
  return {-n.x, -n.y, -n.z};
}

Float3 Sub(Float3 a, Float3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Float3 Cross(Float3 a, Float3 b) {
  // With p1 − p0 and p2 − p0 as arguments, this points to the side from which the triangle looks
  // clockwise, matching the winding of the generators.
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Angle(Float3 a, Float3 b) {
  float d = shading::Dot(shading::Normalize(a), shading::Normalize(b));
  // Rounding can push the dot product of two unit vectors just past 1, where acos returns NaN; the
  // clamp prevents that.
  return std::acos(std::clamp(d, -1.0f, 1.0f));
}

}  // namespace

// Uses 24 vertices instead of 8 shared corners, because a corner needs a different normal and
// texture coordinate on each of the three faces it touches.
MeshData MeshData::CreateBox(const Vec3& size) {
  const float hx = float(size.x / 2), hy = float(size.y / 2), hz = float(size.z / 2);
  struct Face {
    Float3 normal;
    Float3 corners[4];  // top-left, top-right, bottom-left, bottom-right seen from outside
  };
  const Face faces[6] = {
      {{0, 0, -1}, {{-hx, hy, -hz}, {hx, hy, -hz}, {-hx, -hy, -hz}, {hx, -hy, -hz}}},
      {{1, 0, 0}, {{hx, hy, -hz}, {hx, hy, hz}, {hx, -hy, -hz}, {hx, -hy, hz}}},
      {{0, 0, 1}, {{hx, hy, hz}, {-hx, hy, hz}, {hx, -hy, hz}, {-hx, -hy, hz}}},
      {{0, 1, 0}, {{-hx, hy, hz}, {hx, hy, hz}, {-hx, hy, -hz}, {hx, hy, -hz}}},
      {{-1, 0, 0}, {{-hx, hy, hz}, {-hx, hy, -hz}, {-hx, -hy, hz}, {-hx, -hy, -hz}}},
      {{0, -1, 0}, {{-hx, -hy, -hz}, {hx, -hy, -hz}, {-hx, -hy, hz}, {hx, -hy, hz}}},
  };
  // Same order as Face::corners; changing one without the other turns or mirrors the texture.
  const Float2 uv[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  MeshData data;
  data.vertices.reserve(24);
  data.indices.reserve(36);
  for (uint32_t k = 0; k < 6; ++k) {
    for (int c = 0; c < 4; ++c)
      data.vertices.push_back({faces[k].corners[c], faces[k].normal, uv[c]});
    const uint32_t b = 4 * k;
    // Two triangles share the diagonal b + 1, b + 2. Face 1 starts at b = 4 and gives 4, 5, 6 and
    // 6, 5, 7.
    data.indices.insert(data.indices.end(), {b, b + 1, b + 2, b + 2, b + 1, b + 3});
  }
  return data;
}

// Builds a grid of n + 1 rows from the +Y pole down, each with m + 1 columns. The last column
// repeats the first one's position with u = 1 instead of 0, so the texture does not run backwards
// across the seam. Quality 4 gives n = 4, m = 8, 45 vertices and 192 indices.
MeshData MeshData::CreateSphere(double radius, uint32_t quality) {
  const uint32_t n = std::clamp<uint32_t>(quality, 4, 100);
  const uint32_t m = 2 * n;
  const float r = float(radius);
  MeshData data;
  data.vertices.reserve(size_t(n + 1) * (m + 1));
  data.indices.reserve(size_t(6) * n * m);
  for (uint32_t i = 0; i <= n; ++i) {
    const float theta = float(i) * (180.0f / float(n)) * kDegreesToRadians;
    for (uint32_t j = 0; j <= m; ++j) {
      const float phi = float(j) * (360.0f / float(m)) * kDegreesToRadians;
      const Float3 normal{std::cos(phi) * std::sin(theta), std::cos(theta),
                          std::sin(phi) * std::sin(theta)};
      data.vertices.push_back({{normal.x * r, normal.y * r, normal.z * r},
                               normal,
                               {float(j) * (1.0f / float(m)), float(i) * (1.0f / float(n))}});
    }
  }
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t j = 0; j < m; ++j) {
      const uint32_t t = i * (m + 1) + j;
      const uint32_t b = t + m + 1;
      // t is the upper row, b the vertex below it; with m = 8 the first cell is 0, 1, 9 and 10, 9,
      // 1. At the poles one triangle of each cell collapses to practically no area, as its row
      // shrinks to a point.
      data.indices.insert(data.indices.end(), {t, t + 1, b, b + 1, b, t + 1});
    }
  }
  return data;
}

MeshData MeshData::CreatePlane(const Vec2& size, const Vec2& textureExtent,
                               const Vec2& textureOrigin, MeshFacing facing) {
  // size.y is the extent along Z for a horizontal plane and along Y for a vertical one.
  const float w2 = float(size.x / 2), d2 = float(size.y / 2);
  const float ou = float(textureOrigin.x), ov = float(textureOrigin.y);
  const float eu = float(textureExtent.x), ev = float(textureExtent.y);
  Float3 corners[4];
  if (facing == MeshFacing::Horizontal) {
    corners[0] = {-w2, 0, d2}, corners[1] = {w2, 0, d2};
    corners[2] = {-w2, 0, -d2}, corners[3] = {w2, 0, -d2};
  } else {
    corners[0] = {-w2, d2, 0}, corners[1] = {w2, d2, 0};
    corners[2] = {-w2, -d2, 0}, corners[3] = {w2, -d2, 0};
  }
  const Float2 uv[4] = {{ou, ov}, {ou + eu, ov}, {ou, ov + ev}, {ou + eu, ov + ev}};
  const Float3 front = FrontNormal(facing);
  MeshData data;
  for (int k = 0; k < 4; ++k) data.vertices.push_back({corners[k], front, uv[k]});
  for (int k = 0; k < 4; ++k) data.vertices.push_back({corners[k], Negated(front), uv[k]});
  // Vertices 4..7 repeat 0..3 with the opposite normal, and their triangles run the other way
  // round: 0, 1, 2 becomes 5, 4, 6.
  data.indices = {0, 1, 2, 2, 1, 3, 5, 4, 6, 7, 5, 6};
  return data;
}

// Vertex layout: front centre 0, front rim 1..n, back centre n + 1, back rim n + 2..2n + 1.
// Quality 4 gives 10 vertices and 24 indices.
MeshData MeshData::CreateDisc(double radius, MeshFacing facing, uint32_t quality) {
  const uint32_t n = std::clamp<uint32_t>(quality, 4, 1000);
  const float r = float(radius);
  const float step = kTwoPi / float(n);
  const Float3 front = FrontNormal(facing), back = Negated(front);
  MeshData data;
  data.vertices.resize(2 * (n + 1));
  data.vertices[0] = {{0, 0, 0}, front, {0.5f, 0.5f}};
  data.vertices[n + 1] = {{0, 0, 0}, back, {0.5f, 0.5f}};
  for (uint32_t i = 0; i < n; ++i) {
    const float theta = float(i) * step;
    const float s = std::sin(theta), c = std::cos(theta);
    const Float3 rim =
        facing == MeshFacing::Horizontal ? Float3{r * s, 0, r * c} : Float3{r * s, r * c, 0};
    const Float2 uv{0.5f - 0.5f * s, 0.5f - 0.5f * c};
    data.vertices[i + 1] = {rim, front, uv};
    data.vertices[n + 2 + i] = {rim, back, uv};
  }
  data.indices.reserve(6 * size_t(n));
  for (uint32_t i = 0; i + 1 < n; ++i) data.indices.insert(data.indices.end(), {0, i + 1, i + 2});
  // Closes the fan from the last rim vertex back to the first.
  data.indices.insert(data.indices.end(), {0, n, 1});
  // Walks the front indices backwards, which flips the winding, and shifts them to the back
  // vertices. With n = 4 the front triangle 0, 4, 1 becomes 6, 9, 5. The loop only reads the first
  // 3n entries, so the appended ones are not copied again.
  for (size_t k = 3 * size_t(n); k-- > 0;) data.indices.push_back(data.indices[k] + n + 1);
  return data;
}

// Vertex layout: bottom centre 0, bottom rim 1..n, top centre n + 1, top rim n + 2..2n + 1, then
// side pairs (top, bottom) from 2n + 2. Caps and side keep separate rim vertices so the edge
// between them stays sharp. Quality 4 gives 20 vertices and 48 indices.
MeshData MeshData::CreateCylinder(double radius, double height, uint32_t quality) {
  const uint32_t n = std::clamp<uint32_t>(quality, 4, 1000);
  const float r = float(radius), h2 = float(height / 2);
  const float step = kTwoPi / float(n);
  MeshData data;
  data.vertices.resize(4 * size_t(n) + 4);
  auto& v = data.vertices;
  v[0] = V(0, -h2, 0, 0, -1, 0, 0.5f, 0.5f);
  v[n + 1] = V(0, h2, 0, 0, 1, 0, 0.5f, 0.5f);
  for (uint32_t j = 0; j < n; ++j) {
    const float theta = float(j) * step;
    const float s = std::sin(theta), c = std::cos(theta);
    const float u = 1.0f - float(j) / float(n);
    v[1 + j] = V(r * s, -h2, r * c, 0, -1, 0, 0.5f + 0.5f * s, 0.5f + 0.5f * c);
    v[n + 2 + j] = V(r * s, h2, r * c, 0, 1, 0, 0.5f + 0.5f * s, 0.5f - 0.5f * c);
    v[2 * n + 2 + 2 * j] = V(r * s, h2, r * c, s, 0, c, u, 0);
    v[2 * n + 3 + 2 * j] = V(r * s, -h2, r * c, s, 0, c, u, 1);
  }
  // The closing pair repeats the position of side pair 0 but with u = 0 instead of 1, so the last
  // segment runs from u = 1/n down to 0.
  v[4 * n + 2] = V(0, h2, r, 0, 0, 1, 0, 0);
  v[4 * n + 3] = V(0, -h2, r, 0, 0, 1, 0, 1);
  auto& idx = data.indices;
  idx.reserve(12 * size_t(n));
  // Descending rim order makes the bottom cap face down; the top cap below uses ascending order to
  // face up.
  for (uint32_t k = 1; k < n; ++k) idx.insert(idx.end(), {k + 1, k, 0});
  idx.insert(idx.end(), {1, n, 0});
  for (uint32_t j = 0; j + 1 < n; ++j) idx.insert(idx.end(), {n + 1, n + 2 + j, n + 3 + j});
  idx.insert(idx.end(), {n + 1, 2 * n + 1, n + 2});
  for (uint32_t j = 0; j < n; ++j) {
    // No wrap-around is needed: for j = n − 1, t is 4n, so t + 2 and b + 2 are the closing pair 4n
    // + 2 and 4n + 3.
    const uint32_t t = 2 * n + 2 + 2 * j, b = t + 1;  // Tj, Bj; Tj+1 = t + 2, Bj+1 = b + 2
    idx.insert(idx.end(), {t + 2, t, b + 2, b, b + 2, t});
  }
  return data;
}

// Vertex layout: base centre 0, base rim 1..n, then pairs of apex and side rim from n + 1. The
// apex is repeated per segment because each copy carries its own horizontal normal. Quality 4
// gives 15 vertices and 24 indices.
MeshData MeshData::CreateCone(double radius, double height, uint32_t quality) {
  const uint32_t n = std::clamp<uint32_t>(quality, 4, 1000);
  const float r = float(radius), h = float(height);
  const float step = kTwoPi / float(n);
  MeshData data;
  data.vertices.resize(3 * size_t(n) + 3);
  auto& v = data.vertices;
  v[0] = V(0, 0, 0, 0, -1, 0, 0.5f, 0.5f);
  for (uint32_t j = 0; j < n; ++j) {
    const float theta = float(j) * step;
    const float s = std::sin(theta), c = std::cos(theta);
    v[1 + j] = V(r * s, 0, r * c, 0, -1, 0, 0.5f + 0.5f * s, 0.5f + 0.5f * c);
    v[n + 1 + 2 * j] = V(0, h, 0, s, 0, c, 0.5f, 0.5f);
    v[n + 2 + 2 * j] = V(r * s, 0, r * c, s, 0, c, 0.5f + 0.5f * s, 0.5f - 0.5f * c);
  }
  // The closing rim vertex has the exact position of side rim vertex 0, so rounding in the
  // full-turn angle leaves no gap; only its normal uses that angle.
  const float last = float(n) * step;
  const float sn = std::sin(last), cn = std::cos(last);
  v[3 * n + 1] = V(0, h, 0, sn, 0, cn, 0.5f, 0.5f);
  v[3 * n + 2] = V(0, 0, r, sn, 0, cn, 0.5f, 0);
  auto& idx = data.indices;
  idx.reserve(6 * size_t(n));
  for (uint32_t k = 1; k < n; ++k) idx.insert(idx.end(), {k + 1, k, 0});
  idx.insert(idx.end(), {1, n, 0});
  for (uint32_t j = 0; j < n; ++j) {
    // For j = n − 1, rim is 3n and rim + 2 is the closing rim vertex 3n + 2.
    const uint32_t a = n + 1 + 2 * j, rim = a + 1;  // Aj, Rj; Rj+1 = rim + 2
    idx.insert(idx.end(), {a, rim, rim + 2});
  }
  return data;
}

bool MeshData::computeNormals() {
  const size_t vertexCount = vertices.size();
  // One or two indices left over after the last whole triangle are ignored: 7 indices make 2
  // faces.
  const size_t faceCount = indices.size() / 3;
  constexpr size_t kLimit = 0xFFFFFFFFu;
  if (vertices.empty() || indices.empty() || faceCount == 0 || vertexCount >= kLimit ||
      3 * faceCount >= kLimit) {
    return false;
  }
  // Checks the indices before anything is written, which is what keeps the normals untouched on
  // failure. 0xFFFFFFFF passes here, and the loop below skips a triangle containing it.
  for (size_t k = 0; k < 3 * faceCount; ++k) {
    if (indices[k] != 0xFFFFFFFFu && indices[k] >= vertexCount) return false;
  }
  Array<Float3> sums(vertexCount);
  for (size_t f = 0; f < faceCount; ++f) {
    const uint32_t i0 = indices[3 * f], i1 = indices[3 * f + 1], i2 = indices[3 * f + 2];
    if (i0 == 0xFFFFFFFFu || i1 == 0xFFFFFFFFu || i2 == 0xFFFFFFFFu) continue;
    const Float3 p0 = vertices[i0].position, p1 = vertices[i1].position, p2 = vertices[i2].position;
    const Float3 u = Sub(p1, p0), w = Sub(p2, p0);
    // Normalised before weighting, so a triangle's area does not influence the result. Angles make
    // it independent of how a flat face is split: a square's corner adds 90 degrees whole, or 45 +
    // 45 when the diagonal cuts it.
    const Float3 normal = shading::Normalize(Cross(u, w));
    const float weights[3] = {Angle(u, w), Angle(Sub(p2, p1), Sub(p0, p1)),
                              Angle(Sub(p0, p2), Sub(p1, p2))};
    const uint32_t corner[3] = {i0, i1, i2};
    for (int k = 0; k < 3; ++k) {
      Float3& s = sums[corner[k]];
      s.x += normal.x * weights[k];
      s.y += normal.y * weights[k];
      s.z += normal.z * weights[k];
    }
  }
  // Only the direction of the sum matters, so it is normalised without dividing by the total
  // weight.
  for (size_t i = 0; i < vertexCount; ++i) vertices[i].normal = shading::Normalize(sums[i]);
  return true;
}

MeshBounds ComputeBounds(const Array<MeshVertex>& vertices) {
  MeshBounds bounds;
  // Returns the default bounds; the next line needs a first vertex.
  if (vertices.empty()) return bounds;
  // Starting from a real vertex, not from zero, keeps the origin out of the box when the mesh lies
  // away from it.
  Float3 lo = vertices[0].position, hi = lo;
  for (const MeshVertex& v : vertices) {
    lo = {std::min(lo.x, v.position.x), std::min(lo.y, v.position.y), std::min(lo.z, v.position.z)};
    hi = {std::max(hi.x, v.position.x), std::max(hi.y, v.position.y), std::max(hi.z, v.position.z)};
  }
  // For x running from −1 to 3 the centre is 1 and the size 4.
  bounds.center = {(lo.x + hi.x) / 2.0f, (lo.y + hi.y) / 2.0f, (lo.z + hi.z) / 2.0f};
  bounds.size = {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
  return bounds;
}

}  // namespace qil
