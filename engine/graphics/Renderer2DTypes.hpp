// The value types of 2D drawing: the renderer's float points and rectangles, the 20-byte
// vertex every 2D draw uploads, a mesh of such vertices, and the 3x2 transform. Plain values
// copied freely; any thread may build them, drawing happens on the main thread.
#pragma once

#include <cstdint>

#include "platform/Mat3x2.hpp"
#include "text/Array.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

struct Float2 {
  float x = 0;
  float y = 0;
  constexpr Float2() = default;
  constexpr Float2(float x, float y) : x(x), y(y) {}
  constexpr explicit Float2(const Vec2& v) : x(float(v.x)), y(float(v.y)) {}
  friend bool operator==(const Float2&, const Float2&) = default;
};

// Four floats; as a rectangle: left (x), top (y), right (z), bottom (w).
struct Float4 {
  float x = 0;
  float y = 0;
  float z = 0;
  float w = 0;
  friend bool operator==(const Float4&, const Float4&) = default;
};

// POSITION (R32G32_FLOAT, offset 0), TEXCOORD (R32G32_FLOAT, offset 8), COLOR (R8G8B8A8_UNORM,
// offset 16). Shapes without a texture leave uv at zero.
struct Vertex2D {
  Float2 pos;
  Float2 tex;
  Color color;
  friend bool operator==(const Vertex2D&, const Vertex2D&) = default;
};
static_assert(sizeof(Vertex2D) == 20);

// Vertices and 32-bit indices into them, three per triangle.
struct Mesh2D {
  Array<Vertex2D> vertices;
  Array<uint32_t> indices;
};

// (x, y) through the transform.
constexpr Float2 Transform(const Mat3x2& m, Float2 p) {
  return {p.x * m.m11 + p.y * m.m21 + m.m31, p.x * m.m12 + p.y * m.m22 + m.m32};
}

}  // namespace qil
