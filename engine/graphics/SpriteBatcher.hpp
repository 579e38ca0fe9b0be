// The 2D renderer's geometry store: one frame of vertices and 32-bit indices in CPU arrays
// that only grow, copied batch by batch into two dynamic GPU ring buffers during the replay,
// plus an immutable index buffer for shader-built quads. Indices count from the first vertex
// of their batch. Main thread; the GPU buffers exist after init.
#pragma once

#include <cstdint>
#include <memory>

#include "graphics/Renderer2DTypes.hpp"
#include "os/gpu/Gpu.hpp"
#include "text/Array.hpp"

namespace qil {

class CommandList2D;

inline constexpr uint32_t kBatchMaxVertices = 65536;
inline constexpr uint32_t kBatchMaxIndices = 524288;
inline constexpr uint32_t kFrameMaxVertices = 4194304;
inline constexpr uint32_t kQuadIndexCount = 60000;

class SpriteBatcher {
 public:
  struct Reservation {
    Vertex2D* vertices = nullptr;
    uint32_t* indices = nullptr;
    uint32_t baseIndex = 0;  // add to every index of the shape
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
  };
  struct BatchLocation {
    uint32_t baseVertex = 0;
    uint32_t startIndex = 0;
    bool uploaded = false;  // false when a map failed: the batch's draws must be skipped
  };

  SpriteBatcher();

  // Creates the three GPU buffers; false when any creation fails. Resets the frame.
  bool init(os::gpu::Device& device);
  // Room for one shape. False (nothing written, nothing recorded) when the frame would pass
  // 4,194,304 vertices, or when the shape alone is larger than a GPU batch (logged).
  bool reserve(uint32_t vertexCount, uint32_t indexCount, CommandList2D& commands,
               Reservation* out);
  // True when reserve would succeed within the current batch, without starting another.
  bool fits(uint32_t vertexCount, uint32_t indexCount) const;
  // Copies the next batch into the ring buffers: behind the previous batch with a
  // no-overwrite map, or at 0 with a discarding map when it does not fit behind it.
  BatchLocation uploadNextBatch(os::gpu::Context& context);
  void bindSpriteBuffers(os::gpu::Context& context) const;
  void bindQuadIndexBuffer(os::gpu::Context& context) const;
  // Empties the frame; the CPU arrays and the GPU write positions stay.
  void reset();

  uint32_t totalVertices() const { return totalVertices_; }
  uint32_t totalIndices() const { return totalIndices_; }
  uint32_t batchCount() const { return uint32_t(batchStarts_.size()); }
  // Where batch b (b < batchCount()) starts in the frame's vertices and indices.
  uint32_t batchFirstVertex(uint32_t b) const { return batchStarts_[b].vertex; }
  uint32_t batchFirstIndex(uint32_t b) const { return batchStarts_[b].index; }
  uint32_t gpuVertexOffset() const { return gpuVertexOffset_; }
  uint32_t gpuIndexOffset() const { return gpuIndexOffset_; }
  size_t vertexCapacity() const { return vertices_.size(); }
  size_t indexCapacity() const { return indices_.size(); }
  const Vertex2D* vertices() const { return vertices_.data(); }
  const uint32_t* indices() const { return indices_.data(); }

 private:
  struct BatchStart {
    uint32_t vertex = 0;
    uint32_t index = 0;
  };

  std::shared_ptr<os::gpu::Buffer> vertexBuffer_;
  std::shared_ptr<os::gpu::Buffer> indexBuffer_;
  std::shared_ptr<os::gpu::Buffer> quadIndexBuffer_;
  Array<Vertex2D> vertices_;
  Array<uint32_t> indices_;
  uint32_t gpuIndexOffset_ = 0;
  uint32_t gpuVertexOffset_ = 0;
  uint32_t totalVertices_ = 0;
  uint32_t totalIndices_ = 0;
  uint32_t batchVertices_ = 0;
  uint32_t batchIndices_ = 0;
  uint32_t readIndex_ = 0;
  Array<BatchStart> batchStarts_;
};

}  // namespace qil
