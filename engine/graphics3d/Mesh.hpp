// 3D meshes: the 32-byte vertex, the triangle-list data a mesh is made from with its
// procedural generators, the bounding box, and the public handle `Mesh`, whose last copy
// releases the id in the mesh component. Generated meshes are left-handed and front-facing
// where their vertices run clockwise seen from the side their normals point to.
// Main thread only (the handle reaches the mesh component).
#pragma once

#include <cstdint>
#include <memory>

#include "base/QuillonHandle.hpp"
#include "graphics3d/RenderMath.hpp"
#include "text/Array.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

// Read by the renderers' input layouts as POSITION (offset 0), NORMAL (12), TEXCOORD (24).
struct MeshVertex {
  Float3 position;
  Float3 normal;
  Float2 texcoord;
  friend bool operator==(const MeshVertex&, const MeshVertex&) = default;
};
static_assert(sizeof(MeshVertex) == 32);

// 0: horizontal, front normal +Y; 1: vertical, front normal −Z.
enum class MeshFacing : int32_t { Horizontal = 0, Vertical = 1 };

struct MeshData {
  Array<MeshVertex> vertices;
  Array<uint32_t> indices;  // triangle list, three per triangle

  static MeshData CreateBox(const Vec3& size);
  // Latitude bands = quality clamped to 4..100, twice as many longitude segments.
  static MeshData CreateSphere(double radius, uint32_t quality);
  // Visible from both sides.
  static MeshData CreatePlane(const Vec2& size, const Vec2& textureExtent,
                              const Vec2& textureOrigin, MeshFacing facing);
  // Visible from both sides; segments = quality clamped to 4..1000.
  static MeshData CreateDisc(double radius, MeshFacing facing, uint32_t quality);
  static MeshData CreateCylinder(double radius, double height, uint32_t quality);
  // Base at y = 0, apex at (0, height, 0); the side normals are horizontal.
  static MeshData CreateCone(double radius, double height, uint32_t quality);

  // Replaces every vertex normal by the angle-weighted average of the normals
  // normalize((p1 − p0) × (p2 − p0)) of the triangles that use it (zero for unused vertices).
  // False with the normals untouched when there is nothing to compute or an index is out of
  // range.
  bool computeNormals();
};

// The axis-aligned box around all vertex positions; the orientation is always the identity.
struct MeshBounds {
  std::array<float, 4> orientation{0, 0, 0, 1};
  Vec3 center;
  Vec3 size;
};
// The box of `vertices` (per axis in floats: centre (min + max) / 2, size max − min).
MeshBounds ComputeBounds(const Array<MeshVertex>& vertices);

class IQuillonMesh;

class Mesh {
 public:
  struct Handle {
    using Owner = IQuillonMesh;
    static void Release(Owner& owner, uint32_t id);
  };

  // The Null mesh (id 0).
  Mesh();
  // Uploads `data` as an immutable mesh; a failed creation keeps id 0 (drawn as the Null mesh).
  explicit Mesh(const MeshData& data);
  virtual ~Mesh() = default;
  Mesh(const Mesh&) = default;
  Mesh& operator=(const Mesh&) = default;

  uint32_t id() const { return handle_ ? handle_->id : 0; }
  uint64_t indexCount() const;
  bool isNull() const { return id() == 0; }

 private:
  std::shared_ptr<QuillonHandle<Handle>> handle_;
};

}  // namespace qil
