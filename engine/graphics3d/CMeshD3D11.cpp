// The mesh component, the Mesh handle and the primitive component.
#include "graphics3d/CMeshD3D11.hpp"

#include <cstring>
#include <limits>

#include "base/IQuillonProfiler.hpp"
#include "base/Logger.hpp"
#include "graphics/IQuillonGraphics.hpp"
#include "graphics3d/CPrimitive.hpp"

namespace qil {

namespace gpu = os::gpu;

// Turns CPU mesh data into GPU vertex and index buffers addressed by id, with shared handles and a
// set of ready-made shapes on top. init() fetches the device and stores a box as entry 0; create()
// then runs build() and adds the result to the table. Id 0 is also the failure result, so a mesh
// that could not be made is counted and bound as that box. Reads and binds fall back to entry 0,
// while rewrites look the id up directly. The mesh component has to be initialized before the
// shapes, which are created through it.
CMeshD3D11::~CMeshD3D11() = default;

bool CMeshD3D11::init() {
  IQuillonGraphics* graphics = QuillonEngine::Find<IQuillonGraphics>();
  D3D11Device* device = graphics ? graphics->getDevice() : nullptr;
  if (device) {
    device_ = device->device();
    context_ = device->context();
  }
  std::shared_ptr<MeshData11> null;
  // build() refuses to work without device_, so the device is fetched first; with no device this
  // stays null and init fails below.
  if (device_) null = build(MeshData::CreateBox({3, 3, 3}), false);
  if (!null) {
    Logger::Write(LogLevel::Fail, u"CMeshD3D11: Null Mesh の作成に失敗しました。");
    return false;
  }
  meshes_.setNull(std::move(null));
  return true;
}

// Returns a mesh with both buffers filled, or null. A failure halfway drops the local mesh, which
// releases a vertex buffer already made.
std::shared_ptr<MeshData11> CMeshD3D11::build(const MeshData& data, bool dynamic) {
  // Every index must name a vertex: GL does not guard out-of-range fetches. Byte sizes must
  // fit a buffer's 32-bit width.
  const uint64_t vertexBytes = uint64_t(data.vertices.size()) * sizeof(MeshVertex);
  // Computed in 64 bits so the check can see an overflow: at 4 bytes each, 1,073,741,823 indices
  // still fit, one more makes 2^32 and is refused.
  const uint64_t indexBytes = uint64_t(data.indices.size()) * sizeof(uint32_t);
  if (!device_ || vertexBytes > std::numeric_limits<uint32_t>::max() ||
      indexBytes > std::numeric_limits<uint32_t>::max()) {
    return nullptr;
  }
  for (uint32_t index : data.indices) {
    if (index >= data.vertices.size()) return nullptr;
  }
  auto mesh = std::make_shared<MeshData11>();
  // Immutable buffers can't be written after creation, so only a dynamic mesh gets CPU write
  // access, and fill() relies on the flag stored below.
  const uint32_t usage = dynamic ? gpu::UsageDynamic : gpu::UsageImmutable;
  const uint32_t access = dynamic ? uint32_t(gpu::CpuWrite) : 0;
  gpu::BufferDesc vertexDesc{uint32_t(vertexBytes), usage, gpu::BindVertexBuffer, access};
  gpu::SubresourceData vertexData{data.vertices.data(), 0};
  if (gpu::Failed(device_->createBuffer(vertexDesc, &vertexData, &mesh->vertexBuffer))) {
    return nullptr;
  }
  gpu::BufferDesc indexDesc{uint32_t(indexBytes), usage, gpu::BindIndexBuffer, access};
  gpu::SubresourceData indexData{data.indices.data(), 0};
  if (gpu::Failed(device_->createBuffer(indexDesc, &indexData, &mesh->indexBuffer))) {
    return nullptr;
  }
  mesh->bounds = ComputeBounds(data.vertices);
  mesh->vertexCount = data.vertices.size();
  mesh->indexCount = data.indices.size();
  mesh->stride = sizeof(MeshVertex);
  mesh->initialized = true;
  mesh->dynamic = dynamic;
  return mesh;
}

// Empty data is refused here, before a buffer of zero bytes could be requested. Each failure is
// logged and gives 0, the id of the Null mesh.
uint32_t CMeshD3D11::create(const MeshData& data, bool dynamic) {
  if (data.vertices.empty() || data.indices.empty()) {
    Logger::Write(LogLevel::Fail,
                  u"CMeshD3D11: 空の MeshData から Mesh を作成することはできません。");
    return 0;
  }
  std::shared_ptr<MeshData11> mesh = build(data, dynamic);
  if (!mesh || !mesh->initialized) {
    Logger::Write(LogLevel::Fail, u"CMeshD3D11: Mesh の作成に失敗しました。");
    return 0;
  }
  return meshes_.add(std::move(mesh));
}

void CMeshD3D11::release(uint32_t id) {
  meshes_.erase(id);
}

std::shared_ptr<MeshData11> CMeshD3D11::find(uint32_t id) const {
  std::shared_ptr<MeshData11> mesh = meshes_.get(id);
  return mesh ? mesh : meshes_.get(0);
}

uint64_t CMeshD3D11::getVertexCount(uint32_t id) {
  auto mesh = find(id);
  return mesh ? mesh->vertexCount : 0;
}

uint64_t CMeshD3D11::getIndexCount(uint32_t id) {
  auto mesh = find(id);
  return mesh ? mesh->indexCount : 0;
}

MeshBounds CMeshD3D11::getBoundingBox(uint32_t id) {
  auto mesh = find(id);
  return mesh ? mesh->bounds : MeshBounds{};
}

// Shared by both rewrites. It uses the table directly instead of find(), so an unknown id fails
// and does not reach the Null mesh; id 0 is refused as well, being built as not dynamic.
bool CMeshD3D11::fill(uint32_t id, const void* data, uint64_t count, bool vertices, bool wait) {
  auto mesh = meshes_.get(id);
  if (!mesh || !mesh->dynamic || !context_) return false;
  // The discarding map leaves the old contents undefined, so the whole buffer has to be rewritten:
  // the count must equal the one at creation, neither less nor more.
  if (count != (vertices ? mesh->vertexCount : mesh->indexCount)) return false;
  const std::shared_ptr<gpu::Buffer>& buffer = vertices ? mesh->vertexBuffer : mesh->indexBuffer;
  gpu::MappedSubresource mapped;
  const uint32_t flags = wait ? 0 : gpu::MapFlagDoNotWait;
  std::shared_ptr<gpu::Resource> resource = buffer;
  if (gpu::Failed(context_->map(resource, 0, gpu::MapWriteDiscard, flags, &mapped)) ||
      !mapped.data) {
    return false;
  }
  std::memcpy(mapped.data, data, count * (vertices ? sizeof(MeshVertex) : sizeof(uint32_t)));
  context_->unmap(resource, 0);
  return true;
}

bool CMeshD3D11::fillIndices(uint32_t id, const Array<uint32_t>& indices, bool wait) {
  // A rewrite is as unchecked on the GPU as a creation: every index must name a vertex.
  auto mesh = meshes_.get(id);
  if (!mesh) return false;
  // Checked in full before fill() maps anything, so one bad index leaves the buffer as it was.
  // With 24 vertices, index 23 passes and 24 fails.
  for (uint32_t index : indices) {
    if (index >= mesh->vertexCount) return false;
  }
  return fill(id, indices.data(), indices.size(), false, wait);
}

bool CMeshD3D11::fillVertices(uint32_t id, const Array<MeshVertex>& vertices, bool wait) {
  return fill(id, vertices.data(), vertices.size(), true, wait);
}

// Uses vertex-buffer slot 0 only; the per-instance buffers occupy slots 1 and 2. The index format
// has to match the uint32_t indices written by build().
void CMeshD3D11::bind(uint32_t id) {
  auto mesh = find(id);
  if (!mesh || !context_) return;
  const uint32_t stride = mesh->stride, offset = 0;
  context_->iaSetVertexBuffers(0, 1, &mesh->vertexBuffer, &stride, &offset);
  context_->iaSetIndexBuffer(mesh->indexBuffer, gpu::fmt::R32_Uint, 0);
}

void Mesh::Handle::Release(Owner& owner, uint32_t id) {
  owner.release(id);
}

// Holds id 0, so a default mesh stands for the Null mesh and needs no component to exist.
Mesh::Mesh() : handle_(std::make_shared<QuillonHandle<Handle>>(0)) {}

// Makes an immutable mesh, so later rewrites of it fail. Without a mesh component, or when
// create() fails, the handle holds id 0 and the object can still be used.
Mesh::Mesh(const MeshData& data) {
  IQuillonMesh* meshes = QuillonEngine::Find<IQuillonMesh>();
  handle_ = std::make_shared<QuillonHandle<Handle>>(meshes ? meshes->create(data, false) : 0);
  if (IQuillonProfiler* profiler = QuillonEngine::Find<IQuillonProfiler>()) {
    profiler->reportAssetCreation();
  }
}

uint64_t Mesh::indexCount() const {
  IQuillonMesh* meshes = QuillonEngine::Find<IQuillonMesh>();
  return meshes ? meshes->getIndexCount(id()) : 0;
}

// The position in the array is the shape number getMesh() takes, so reordering these lines changes
// what callers get. A shape that fails to build becomes the Null mesh and does not fail init.
bool CPrimitive::init() {
  meshes_[0] = Mesh(MeshData::CreatePlane({1, 1}, {1, 1}, {0, 0}, MeshFacing::Horizontal));
  meshes_[1] = Mesh(MeshData::CreateBox({1, 1, 1}));
  meshes_[2] = Mesh(MeshData::CreateSphere(1, 24));
  meshes_[3] = Mesh(MeshData::CreateDisc(1, MeshFacing::Horizontal, 63));
  meshes_[4] = Mesh(MeshData::CreateCylinder(1, 1, 63));
  meshes_[5] = Mesh(MeshData::CreateCone(1, 1, 63));
  meshes_[6] = Mesh(MeshData::CreatePlane({1, 1}, {1, 1}, {0, 0}, MeshFacing::Vertical));
  return true;
}

const Mesh& CPrimitive::getMesh(int32_t index) {
  // The valid range is 0 to 6; -1 or 7 gives the default mesh with id 0.
  if (index < 0 || index >= int32_t(meshes_.size())) return null_;
  return meshes_[size_t(index)];
}

}  // namespace qil
