// The primitive component's interface (slot Primitive): seven unit meshes made at init —
// 0 horizontal plane, 1 box, 2 sphere, 3 disc, 4 cylinder, 5 cone, 6 vertical plane.
// Main thread only.
#pragma once

#include <cstdint>

#include "base/Component.hpp"
#include "graphics3d/Mesh.hpp"

namespace qil {

enum class PrimitiveShape : int32_t {
  Plane = 0,
  Box,
  Sphere,
  Disc,
  Cylinder,
  Cone,
  VerticalPlane,
};

class IQuillonPrimitive : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Primitive;

  virtual bool init() = 0;
  // The mesh at `index`; an index outside 0..6 gives the Null mesh.
  virtual const Mesh& getMesh(int32_t index) = 0;
};

}  // namespace qil
