// Recording and reset of the 3D command lists, and the instance store.
#include "graphics3d/CommandList3D.hpp"

#include <algorithm>
#include <cstring>

#include "graphics/RenderStatePresets.hpp"

namespace qil {

namespace gpu = os::gpu;

// Records a frame's 3D state changes and draws as small commands, and collects the per-instance
// matrices and colours that go with them. Setters compare with the tracked state and append a
// record only on a change, while addDraw() folds repeated draws into one. reset() begins a new
// list by recording the whole state again, so a replay does not depend on what was bound before.
// The instance store splits its data into batches, one per next-batch record, and uploads them in
// that order. The list's reset and the store's clear() therefore belong together.
CommandList3D::CommandList3D(const CommandKinds3D& kinds, BlendState blend)
    : kinds_(kinds),
      blend_(blend),
      depthStencil_(RenderStatePresets::DepthStencil(1)),
      vsSelection_(kinds.vsNone),
      psSelection_(kinds.psNone) {
  for (auto& stage : samplers_) stage.fill(kDefaultSampler);
}

void CommandList3D::append(uint32_t kind, std::array<uint32_t, 4> payload) {
  commands_.push_back({payload, kind});
}

void CommandList3D::setBlendState(BlendState state) {
  if (state == blend_) return;
  blend_ = state;
  append(kinds_.blend, {state, 0, 0, 0});
}

void CommandList3D::setRasterizerState(RasterizerState state) {
  if (state == rasterizer_) return;
  rasterizer_ = state;
  append(kinds_.rasterizer, Key(state));
}

void CommandList3D::setDepthStencilState(DepthStencilState state) {
  if (state == depthStencil_) return;
  depthStencil_ = state;
  append(kinds_.depthStencil, Key(state));
}

void CommandList3D::setStencilValue(uint8_t value) {
  if (value == stencil_) return;
  stencil_ = value;
  append(kinds_.stencil, {value, 0, 0, 0});
}

void CommandList3D::setScissorRect(const Rect& rect) {
  if (rect == scissor_) return;
  scissor_ = rect;
  // The casts keep the bit pattern, so negative coordinates survive: -1 is stored as 0xFFFFFFFF
  // and reads back as -1 when cast to int32.
  append(kinds_.scissor, {uint32_t(rect.x), uint32_t(rect.y), uint32_t(rect.w), uint32_t(rect.h)});
}

void CommandList3D::setSamplerState(uint32_t stage, uint32_t slot, SamplerState state) {
  if (stage >= kStageCount || slot >= kSlotCount) return;
  if (samplers_[stage][slot] == state) return;
  samplers_[stage][slot] = state;
  // The state key fills words 0 and 1, which leaves word 2 for the slot. The default sampler in
  // slot 3 becomes {0x10550111, 0, 3, 0}.
  auto payload = Key(state);
  payload[2] = slot;
  append(stage == 0 ? kinds_.vsSampler : kinds_.psSampler, payload);
}

void CommandList3D::setTexture(uint32_t stage, uint32_t slot, const Texture& texture) {
  if (stage >= kStageCount || slot >= kSlotCount) return;
  if (textureIds_[stage][slot] == texture.id()) return;
  // The record carries only the id, so a copy of the handle is kept until the next recorded reset.
  keptTextures_.push_back(texture);
  textureIds_[stage][slot] = texture.id();
  append(stage == 0 ? kinds_.vsTexture : kinds_.psTexture, {texture.id(), slot, 0, 0});
}

// Not compared with the previous camera: each call records one. The payload is an index into
// cameras_; after a reset the carried-over camera is 0 and the next one is 1.
void CommandList3D::setCamera(const Camera& camera) {
  cameras_.push_back(camera);
  append(kinds_.camera, {uint32_t(cameras_.size() - 1), 0, 0, 0});
}

void CommandList3D::bindMesh(const Mesh& mesh) {
  // After forgetMesh() the tracked id is 0xFFFFFFFF, so binding the same mesh again is recorded.
  if (mesh.id() == currentMeshId_) return;
  keptMeshes_.push_back(mesh);
  currentMeshId_ = mesh.id();
  append(kinds_.meshBind, {mesh.id(), 0, 0, 0});
}

// The two stages are decided separately. While a custom shader is active its stage is left alone,
// and a draw's own choice for it is ignored.
bool CommandList3D::select(int32_t vsChoice, int32_t psChoice) {
  bool selected = false;
  if (vsChoice != vsSelection_ && vsSelection_ != kinds_.vsCustom) {
    append(kinds_.vsSelection, {uint32_t(vsChoice), 0, 0, 0});
    vsSelection_ = vsChoice;
    selected = true;
  }
  if (psChoice != psSelection_ && psSelection_ != kinds_.psCustom) {
    append(kinds_.psSelection, {uint32_t(psChoice), 0, 0, 0});
    psSelection_ = psChoice;
    selected = true;
  }
  return selected;
}

void CommandList3D::addDraw(uint32_t firstIndex, uint32_t indexCount, int32_t vsChoice,
                            int32_t psChoice) {
  // The selection comes first, because a draw must follow the shader choice it uses.
  const bool selected = select(vsChoice, psChoice);
  if (!selected && !commands_.empty()) {
    RenderCommand3D& last = commands_.back();
    if (last.kind == kinds_.meshDraw && last.payload[0] == firstIndex &&
        last.payload[1] == indexCount) {
      // Word 2 counts instances: three draws in a row of 36 indices from 0 end as one record {0,
      // 36, 3, 0}. Any record in between, such as a next-batch record, ends the run, so add
      // instances to the batcher before recording their draw.
      ++last.payload[2];
      return;
    }
  }
  append(kinds_.meshDraw, {firstIndex, indexCount, 1, 0});
}

bool CommandList3D::setCustomVS(const VertexShader& shader) {
  // A second custom shader is refused, not swapped in; call resetCustomVS() first.
  if (vsSelection_ == kinds_.vsCustom) return false;
  customVS_ = shader;
  vsSelection_ = kinds_.vsCustom;
  append(kinds_.customVS, {shader.id(), 0, 0, 0});
  return true;
}

void CommandList3D::resetCustomVS() {
  if (vsSelection_ != kinds_.vsCustom) return;
  // Going back to the "none" value makes the next draw's choice differ from the tracked one, so
  // select() records it again.
  vsSelection_ = kinds_.vsNone;
  append(kinds_.vsSelection, {uint32_t(kinds_.vsNone), 0, 0, 0});
}

bool CommandList3D::setCustomPS(const PixelShader& shader) {
  if (psSelection_ == kinds_.psCustom) return false;
  customPS_ = shader;
  psSelection_ = kinds_.psCustom;
  append(kinds_.customPS, {shader.id(), 0, 0, 0});
  return true;
}

void CommandList3D::resetCustomPS() {
  if (psSelection_ != kinds_.psCustom) return;
  psSelection_ = kinds_.psNone;
  append(kinds_.psSelection, {uint32_t(kinds_.psNone), 0, 0, 0});
}

void CommandList3D::setConstant(uint32_t stage, uint32_t slot, const ConstantBufferBase& buffer,
                                const Float4* data, uint32_t count) {
  if (!data || reinterpret_cast<uintptr_t>(data) % 16 != 0 || count > kMaxConstantCount) return;
  // The data is copied, so the caller may reuse its memory at once. Uploads of 4 and then 2
  // vectors record first 0, count 4 and first 4, count 2. constantBuffers_ gains one entry per
  // constant record, in the same order.
  const uint32_t first = uint32_t(constantData_.size());
  constantData_.insert(constantData_.end(), data, data + count);
  constantBuffers_.push_back(buffer);
  append(kinds_.constant, {stage, slot, first, count});
}

const std::array<SamplerState, CommandList3D::kSlotCount>& CommandList3D::getSamplerStates(
    uint32_t stage) const {
  return samplers_[stage == 0 ? 0 : 1];
}

Camera CommandList3D::getCamera() const {
  return cameras_.empty() ? Camera() : cameras_.back();
}

// Every change of the list's state records something, so a list that has recorded nothing
// since its last reset would be made again record for record: it stays as it is, and a frame
// without 3D costs no reset.
void CommandList3D::reset() {
  if (untouchedSinceReset()) return;
  recordReset();
  endReset();
}

// Render states, sampler states and the last camera carry over; textures, custom shaders,
// the bound mesh and constants do not.
void CommandList3D::recordReset() {
  commands_.clear();
  append(kinds_.listStart);
  // Read before the clear, since getCamera() takes the last element of cameras_.
  const Camera camera = getCamera();
  cameras_.clear();
  cameras_.push_back(camera);
  append(kinds_.camera, {0, 0, 0, 0});
  resetSceneRecords();
  append(kinds_.blend, {blend_, 0, 0, 0});
  append(kinds_.rasterizer, Key(rasterizer_));
  append(kinds_.depthStencil, Key(depthStencil_));
  append(kinds_.stencil, {stencil_, 0, 0, 0});
  append(kinds_.scissor,
         {uint32_t(scissor_.x), uint32_t(scissor_.y), uint32_t(scissor_.w), uint32_t(scissor_.h)});
  for (uint32_t stage : {1u, 0u}) {
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
      auto payload = Key(samplers_[stage][slot]);
      payload[2] = slot;
      append(stage == 0 ? kinds_.vsSampler : kinds_.psSampler, payload);
    }
  }
  // Drops the texture handles of the previous list, so that list must have been replayed by now.
  // The ids return to 0 to match the records below; otherwise setTexture() would skip a texture
  // that is no longer bound.
  keptTextures_.assign(1, Texture());
  for (auto& stage : textureIds_) stage.fill(0);
  for (uint32_t stage : {1u, 0u}) {
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
      append(stage == 0 ? kinds_.vsTexture : kinds_.psTexture, {0, slot, 0, 0});
    }
  }
  vsSelection_ = kinds_.vsNone;
  append(kinds_.vsSelection, {uint32_t(kinds_.vsNone), 0, 0, 0});
  customVS_ = VertexShader();
  psSelection_ = kinds_.psNone;
  append(kinds_.psSelection, {uint32_t(kinds_.psNone), 0, 0, 0});
  customPS_ = PixelShader();
  keptMeshes_.assign(1, Mesh());
  currentMeshId_ = 0;
  append(kinds_.meshBind, {0, 0, 0, 0});
  constantData_.clear();
  constantBuffers_.clear();
  resetTailRecords();
  // Opens the first batch and pairs with the single start of 0 that InstanceBatcher::clear()
  // leaves. It also keeps the first draw from merging with anything earlier.
  append(kinds_.nextInstanceBatch);
}

InstanceBatcher::InstanceBatcher() = default;

// Makes room for 65,536 instances in each buffer: 4,194,304 bytes of matrices and 1,048,576 of
// colours. If either fails, both are dropped, so the store never holds just one.
bool InstanceBatcher::init(gpu::Device& device) {
  matrixBuffer_.reset();
  colorBuffer_.reset();
  gpu::BufferDesc matrixDesc{kBatchCapacity * uint32_t(sizeof(Mat4x4)), gpu::UsageDynamic,
                             gpu::BindVertexBuffer, gpu::CpuWrite};
  gpu::BufferDesc colorDesc{kBatchCapacity * uint32_t(sizeof(Float4)), gpu::UsageDynamic,
                            gpu::BindVertexBuffer, gpu::CpuWrite};
  if (gpu::Failed(device.createBuffer(matrixDesc, nullptr, &matrixBuffer_)) ||
      gpu::Failed(device.createBuffer(colorDesc, nullptr, &colorBuffer_))) {
    matrixBuffer_.reset();
    colorBuffer_.reset();
    return false;
  }
  clear();
  return true;
}

// The slots point into arrays that may move when a later call grows them, so fill them before
// calling add() again. A refused call leaves the totals and batches unchanged.
InstanceBatcher::Slots InstanceBatcher::add(uint32_t n, CommandList3D& list) {
  // One call larger than a batch would overflow the GPU buffers when uploaded.
  if (n > kBatchCapacity) return {};
  const uint64_t needed = uint64_t(total_) + n;
  if (needed > matrices_.size() || matrices_.empty()) {
    // Checking the limit only on growth is enough: doubling from 4096 lands exactly on 4,194,304,
    // so the capacity never exceeds it.
    if (needed > kFrameLimit) return {};
    // For 10,000 instances the first allocation goes 4096, 8192, 16,384.
    size_t size = std::max<size_t>(matrices_.size(), kFirstCapacity);
    while (size < needed) size *= 2;
    matrices_.resize(size);
    colors_.resize(size);
  }
  // One call's instances stay in one batch. With 65,000 in the batch, adding 1000 would make
  // 66,000, so a new batch starts at total_ and the old one keeps its 65,000.
  if (uint64_t(batchCount_) + n > kBatchCapacity) {
    batchStarts_.push_back(total_);
    batchCount_ = 0;
    list.append(list.kinds().nextInstanceBatch);
  }
  Slots slots{&matrices_[total_], &colors_[total_]};
  total_ += n;
  batchCount_ += n;
  return slots;
}

void InstanceBatcher::bind(gpu::Context& context) {
  const std::shared_ptr<gpu::Buffer> buffers[2] = {matrixBuffer_, colorBuffer_};
  const uint32_t strides[2] = {sizeof(Mat4x4), sizeof(Float4)};
  // The offsets stay 0 because a batch's place is given by the first instance uploadNextBatch()
  // returns.
  const uint32_t offsets[2] = {0, 0};
  context.iaSetVertexBuffers(1, 2, buffers, strides, offsets);
}

// Call once per next-batch record, in recording order. A batch ends where the next one starts, and
// the last ends at total_, so all instances must be added before the replay.
uint32_t InstanceBatcher::uploadNextBatch(gpu::Context& context) {
  if (readIndex_ >= batchStarts_.size()) return 0;
  const uint32_t start = batchStarts_[readIndex_];
  const uint32_t end = readIndex_ + 1 < batchStarts_.size() ? batchStarts_[readIndex_ + 1] : total_;
  const uint32_t count = end - start;
  ++readIndex_;
  // This map type promises not to touch data the GPU may still read, which holds because writing
  // starts behind the previous batch. At offset 60,000 a batch of 6000 would end at 66,000, so it
  // goes to 0 with a discarding map; from 59,536 it would just fit.
  uint32_t mapType = gpu::MapWriteNoOverwrite;
  if (gpuOffset_ + count > kBatchCapacity) {
    gpuOffset_ = 0;
    mapType = gpu::MapWriteDiscard;
  }
  auto upload = [&](const std::shared_ptr<gpu::Buffer>& buffer, const void* source, size_t stride) {
    if (!buffer) return false;
    std::shared_ptr<gpu::Resource> resource = buffer;
    gpu::MappedSubresource mapped;
    if (gpu::Failed(context.map(resource, 0, mapType, 0, &mapped)) || !mapped.data) return false;
    // An empty batch has nothing to copy (and no CPU array before the first instance).
    if (count != 0) {
      std::memcpy(static_cast<uint8_t*>(mapped.data) + size_t(gpuOffset_) * stride,
                  static_cast<const uint8_t*>(source) + size_t(start) * stride,
                  size_t(count) * stride);
    }
    context.unmap(resource, 0);
    return true;
  };
  if (!upload(matrixBuffer_, matrices_.data(), sizeof(Mat4x4)) ||
      !upload(colorBuffer_, colors_.data(), sizeof(Float4))) {
    return 0;
  }
  const uint32_t first = gpuOffset_;
  // One offset serves both buffers, so a matrix and its colour share the same instance number. It
  // moves only after both uploads succeed.
  gpuOffset_ += count;
  return first;
}

// gpuOffset_ is left alone, since the GPU may still be reading the last frame's instances. The CPU
// arrays keep their size for reuse.
void InstanceBatcher::clear() {
  total_ = 0;
  batchCount_ = 0;
  readIndex_ = 0;
  batchStarts_.assign(1, 0);
}

}  // namespace qil
