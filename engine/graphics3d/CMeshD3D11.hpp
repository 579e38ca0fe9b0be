// The mesh component: a table of GPU meshes (vertex and index buffers) over the graphics
// device. Main thread only.
#pragma once

#include <memory>

#include "base/HandleManager.hpp"
#include "graphics3d/IQuillonMesh.hpp"
#include "os/gpu/Gpu.hpp"

namespace qil {

// One mesh on the GPU; the index buffer goes before the vertex buffer.
struct MeshData11 {
  MeshBounds bounds;
  std::shared_ptr<os::gpu::Buffer> vertexBuffer;
  std::shared_ptr<os::gpu::Buffer> indexBuffer;
  uint64_t vertexCount = 0;
  uint64_t indexCount = 0;
  uint32_t stride = 32;
  bool initialized = false;
  bool dynamic = false;

  ~MeshData11() {
    indexBuffer.reset();
    vertexBuffer.reset();
  }
};

class CMeshD3D11 : public IQuillonMesh {
 public:
  ~CMeshD3D11() override;

  bool init() override;
  uint32_t create(const MeshData& data, bool dynamic) override;
  void release(uint32_t id) override;
  uint64_t getVertexCount(uint32_t id) override;
  uint64_t getIndexCount(uint32_t id) override;
  MeshBounds getBoundingBox(uint32_t id) override;
  bool fillIndices(uint32_t id, const Array<uint32_t>& indices, bool wait) override;
  bool fillVertices(uint32_t id, const Array<MeshVertex>& vertices, bool wait) override;
  void bind(uint32_t id) override;

  // Test hook: the table.
  HandleManager<MeshData11>& table() { return meshes_; }

 private:
  std::shared_ptr<MeshData11> build(const MeshData& data, bool dynamic);
  // The mesh of `id`, or the Null mesh for an unknown id (null before init).
  std::shared_ptr<MeshData11> find(uint32_t id) const;
  bool fill(uint32_t id, const void* data, uint64_t count, bool vertices, bool wait);

  std::shared_ptr<os::gpu::Device> device_;
  std::shared_ptr<os::gpu::Context> context_;
  HandleManager<MeshData11> meshes_{u"Mesh"};
};

}  // namespace qil
