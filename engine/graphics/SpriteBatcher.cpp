// The frame's geometry and its upload into the GPU ring buffers.
#include "graphics/SpriteBatcher.hpp"

#include <cstring>

#include "base/Logger.hpp"
#include "graphics/CommandList2D.hpp"
#include "text/Format.hpp"

namespace qil {

namespace gpu = os::gpu;

// Gathers one frame of 2D shapes in CPU arrays, cut into batches small enough for the GPU buffers,
// and later copies them over batch by batch. While recording, reserve returns pointers into the
// arrays and opens a new batch when the current one is full. During replay, uploadNextBatch walks
// the same batch starts in order and returns where the copy landed. init must succeed before an
// upload, and reset empties the frame for the next one. The arrays start non-empty because reserve
// grows them by doubling.
SpriteBatcher::SpriteBatcher() : vertices_(4096), indices_(8192), batchStarts_{{0, 0}} {}

bool SpriteBatcher::init(gpu::Device& device) {
  const gpu::BufferDesc vb{kBatchMaxVertices * uint32_t(sizeof(Vertex2D)), gpu::UsageDynamic,
                           gpu::BindVertexBuffer, gpu::CpuWrite};
  const gpu::BufferDesc ib{kBatchMaxIndices * 4, gpu::UsageDynamic, gpu::BindIndexBuffer,
                           gpu::CpuWrite};
  Array<uint32_t> quads(kQuadIndexCount);
  for (uint32_t q = 0; q < kQuadIndexCount / 6; ++q) {
    const uint32_t v = q * 4;
    // The two triangles share the edge from v + 1 to v + 2; quad 1 gives 4, 5, 6, 6, 5, 7.
    const uint32_t pattern[6] = {v, v + 1, v + 2, v + 2, v + 1, v + 3};
    std::memcpy(&quads[q * 6], pattern, sizeof(pattern));
  }
  const gpu::BufferDesc qb{kQuadIndexCount * 4, gpu::UsageImmutable, gpu::BindIndexBuffer, 0};
  const gpu::SubresourceData initial{quads.data(), 0};
  if (gpu::Failed(device.createBuffer(vb, nullptr, &vertexBuffer_)) ||
      gpu::Failed(device.createBuffer(ib, nullptr, &indexBuffer_)) ||
      gpu::Failed(device.createBuffer(qb, &initial, &quadIndexBuffer_))) {
    return false;
  }
  reset();
  return true;
}

// The pointers in out hold until the next call, which may resize the arrays, so a shape must be
// written before another is reserved.
bool SpriteBatcher::reserve(uint32_t n, uint32_t m, CommandList2D& commands, Reservation* out) {
  if (n > kBatchMaxVertices || m > kBatchMaxIndices) {
    Logger::Write(LogLevel::Fail, Format(u"SpriteBatcher: 頂点数 ", n, u", インデックス数 ", m,
                                         u" の図形は 1 バッチに収まらないため描画しません。"));
    return false;
  }
  const uint64_t needed = uint64_t(totalVertices_) + n;
  if (vertices_.size() < needed) {
    // Testing the limit here is enough: the size doubles from 4096 and lands exactly on 4,194,304,
    // so a count above the limit is above the size too.
    if (needed > kFrameMaxVertices) return false;
    size_t size = vertices_.size();
    while (size < needed) size *= 2;
    vertices_.resize(size);
  }
  const uint64_t neededIndices = uint64_t(totalIndices_) + m;
  if (indices_.size() < neededIndices) {
    size_t size = indices_.size();
    while (size < neededIndices) size *= 2;
    indices_.resize(size);
  }
  // With 65,534 vertices in the batch a quad would reach 65,538, so it opens a new batch and its
  // baseIndex is 0.
  if (batchVertices_ + n > kBatchMaxVertices || batchIndices_ + m > kBatchMaxIndices) {
    batchStarts_.push_back({totalVertices_, totalIndices_});
    batchVertices_ = 0;
    batchIndices_ = 0;
    commands.addNextBatch();
  }
  out->vertices = vertices_.data() + totalVertices_;
  out->indices = indices_.data() + totalIndices_;
  out->baseIndex = batchVertices_;
  out->vertexCount = n;
  out->indexCount = m;
  totalVertices_ += n;
  batchVertices_ += n;
  totalIndices_ += m;
  batchIndices_ += m;
  return true;
}

bool SpriteBatcher::fits(uint32_t n, uint32_t m) const {
  return n <= kBatchMaxVertices && m <= kBatchMaxIndices &&
         uint64_t(totalVertices_) + n <= kFrameMaxVertices &&
         uint64_t(batchVertices_) + n <= kBatchMaxVertices &&
         uint64_t(batchIndices_) + m <= kBatchMaxIndices;
}

SpriteBatcher::BatchLocation SpriteBatcher::uploadNextBatch(gpu::Context& context) {
  const uint32_t b = readIndex_;
  // A failed batch still counts as read, so the next batch uploads its own geometry.
  ++readIndex_;
  if (b >= batchStarts_.size()) return {};
  const BatchStart begin = batchStarts_[b];
  const BatchStart end =
      b + 1 < batchStarts_.size() ? batchStarts_[b + 1] : BatchStart{totalVertices_, totalIndices_};
  const uint32_t n = end.vertex - begin.vertex;
  const uint32_t m = end.index - begin.index;

  gpu::MappedSubresource mapped;
  uint32_t mapType = gpu::MapWriteNoOverwrite;
  // A no-overwrite map promises to leave alone what the GPU may still be reading, so going back to
  // 0 needs a discarding map. At offset 524,000, 600 more indices would end at 524,600, past
  // 524,288.
  if (gpuIndexOffset_ + m > kBatchMaxIndices) {
    gpuIndexOffset_ = 0;
    mapType = gpu::MapWriteDiscard;
  }
  if (gpu::Failed(context.map(indexBuffer_, 0, mapType, 0, &mapped)) || !mapped.data) return {};
  std::memcpy(static_cast<uint32_t*>(mapped.data) + gpuIndexOffset_, indices_.data() + begin.index,
              size_t(m) * 4);
  context.unmap(indexBuffer_, 0);
  gpuIndexOffset_ += m;

  mapType = gpu::MapWriteNoOverwrite;
  if (gpuVertexOffset_ + n > kBatchMaxVertices) {
    gpuVertexOffset_ = 0;
    mapType = gpu::MapWriteDiscard;
  }
  if (gpu::Failed(context.map(vertexBuffer_, 0, mapType, 0, &mapped)) || !mapped.data) return {};
  std::memcpy(static_cast<Vertex2D*>(mapped.data) + gpuVertexOffset_,
              vertices_.data() + begin.vertex, size_t(n) * sizeof(Vertex2D));
  context.unmap(vertexBuffer_, 0);
  gpuVertexOffset_ += n;
  // Both offsets already stand behind the batch, so its length is taken off again. Indices count
  // from the batch's first vertex, so the draw has to add baseVertex.
  return {gpuVertexOffset_ - n, gpuIndexOffset_ - m, true};
}

void SpriteBatcher::bindSpriteBuffers(gpu::Context& context) const {
  const std::shared_ptr<gpu::Buffer> buffers[3] = {vertexBuffer_, nullptr, nullptr};
  const uint32_t strides[3] = {uint32_t(sizeof(Vertex2D)), 0, 0};
  const uint32_t offsets[3] = {0, 0, 0};
  context.iaSetVertexBuffers(0, 3, buffers, strides, offsets);
  context.iaSetIndexBuffer(indexBuffer_, gpu::fmt::R32_Uint, 0);
}

void SpriteBatcher::bindQuadIndexBuffer(gpu::Context& context) const {
  context.iaSetVertexBuffers(0, 0, nullptr, nullptr, nullptr);
  context.iaSetIndexBuffer(quadIndexBuffer_, gpu::fmt::R32_Uint, 0);
}

void SpriteBatcher::reset() {
  totalVertices_ = totalIndices_ = batchVertices_ = batchIndices_ = readIndex_ = 0;
  // The first batch exists from the start, so recording can begin without opening one.
  batchStarts_.assign(1, {0, 0});
}

}  // namespace qil
