// The mesh component's interface (slot Mesh): every GPU mesh behind an id; id 0 is the Null
// mesh, a 3 × 3 × 3 box. Initialised by the graphics component's init, before the primitives.
// Unknown ids act as the Null mesh. Main thread only.
#pragma once

#include <cstdint>

#include "base/Component.hpp"
#include "graphics3d/Mesh.hpp"

namespace qil {

class IQuillonMesh : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Mesh;

  virtual bool init() = 0;
  // A new id for `data` uploaded to the GPU (rewritable when `dynamic`); 0 after a fail line.
  virtual uint32_t create(const MeshData& data, bool dynamic) = 0;
  virtual void release(uint32_t id) = 0;
  virtual uint64_t getVertexCount(uint32_t id) = 0;
  virtual uint64_t getIndexCount(uint32_t id) = 0;
  virtual MeshBounds getBoundingBox(uint32_t id) = 0;
  // Rewrite a dynamic mesh as a whole; false unless the count matches the mesh's.
  virtual bool fillIndices(uint32_t id, const Array<uint32_t>& indices, bool wait) = 0;
  virtual bool fillVertices(uint32_t id, const Array<MeshVertex>& vertices, bool wait) = 0;
  // Vertex buffer on input slot 0 (stride 32), index buffer as 32-bit indices.
  virtual void bind(uint32_t id) = 0;
};

}  // namespace qil
