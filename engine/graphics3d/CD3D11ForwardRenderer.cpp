// The forward renderer: recording, the line store and the replay into the 3D scene target.
#include "graphics3d/CD3D11ForwardRenderer.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/IQuillonProfiler.hpp"
#include "graphics/D3D11RenderTargetSet.hpp"
#include "graphics/IQuillonGraphics.hpp"
#include "graphics/IQuillonShader.hpp"
#include "graphics/IQuillonTexture.hpp"
#include "graphics/RenderStatePresets.hpp"
#include "graphics/StandardShaders.hpp"
#include "graphics3d/IQuillonMesh.hpp"
#include "graphics3d/Replay3D.hpp"

namespace qil {

namespace gpu = os::gpu;
namespace fk = forward_kind;

namespace {

// The floats travel bit for bit in the record's integer payload (1.0f becomes 0x3F800000), and the
// replay restores them with bit_cast, so no precision is lost on the way.
std::array<uint32_t, 4> Words(const Float4& v) {
  return {std::bit_cast<uint32_t>(v.x), std::bit_cast<uint32_t>(v.y), std::bit_cast<uint32_t>(v.z),
          std::bit_cast<uint32_t>(v.w)};
}

// A negative x or y wraps to a large unsigned value (-5 becomes 4294967291), which the replay
// turns back with Signed.
std::array<uint32_t, 4> Words(const Rect& r) {
  return {uint32_t(r.x), uint32_t(r.y), uint32_t(r.w), uint32_t(r.h)};
}

// Exact comparison with no tolerance: a NaN component never matches, so a colour holding one is
// recorded again on each call, while 0.0f and -0.0f count as equal.
bool Same(const Float4& a, const Float4& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// The render targets' size; without them the first buffer size.
Point TargetSize() {
  IQuillonGraphics* graphics = QuillonEngine::Find<IQuillonGraphics>();
  if (graphics && graphics->getRenderTargets()) {
    const Point size = graphics->getRenderTargets()->size();
    if (size.x > 0 && size.y > 0) return size;
  }
  return {640, 480};
}

// Zero is left out on purpose: layoutSelection_ holds 0 after a reset to mean that no layout is
// chosen yet.
constexpr int32_t kMeshLayout = 1, kLineLayout = 2;
constexpr int32_t kLitVS = 0, kUnlitVS = 1, kLineVS = 2;
constexpr int32_t kUntexturedPS = 0, kTexturedPS = 1, kLinePS = 2;
// A selection is its standard shader's place after the first forward one.
static_assert(standard_vs::kForwardUnlit == standard_vs::kForwardLit + uint32_t(kUnlitVS) &&
              standard_vs::kForwardLine == standard_vs::kForwardLit + uint32_t(kLineVS));
static_assert(standard_ps::kForwardTexture == standard_ps::kForward + uint32_t(kTexturedPS) &&
              standard_ps::kForwardLine == standard_ps::kForward + uint32_t(kLinePS));

}  // namespace

ShaderLight ToShaderLight(const Light& light) {
  ShaderLight out;
  if (light.type == LightType::None) return out;
  const ColorF& c = light.diffuseColor;
  out.diffuseColor = {float(c.r), float(c.g), float(c.b), float(c.a)};
  // A directional light returns before the attenuation is written, so only the point light path
  // below fills it.
  if (light.type == LightType::Directional) {
    out.position = {float(light.direction.x), float(light.direction.y), float(light.direction.z)};
    out.type = std::bit_cast<uint32_t>(0.0f);
    return out;
  }
  out.position = {float(light.position.x), float(light.position.y), float(light.position.z)};
  out.type = std::bit_cast<uint32_t>(1.0f);
  out.attenuation = {float(light.attenuation.x), float(light.attenuation.y),
                     float(light.attenuation.z), 0};
  return out;
}

// ---------------------------------------------------------------------------------------------
// The forward command list.

ForwardCommandList3D::ForwardCommandList3D()
    : CommandList3D(kForwardCommandKinds, RenderStatePresets::kAlphaBlend),
      ambient_(LinearColor(kDefaultAmbient, 1.0f)) {
  // Slot 0 starts as a default Light and the other three stay zeroed. The renderer's init fills
  // its own lights_ the same way, so the two copies begin in agreement.
  lightSlots_[0] = ToShaderLight(Light());
}

void ForwardCommandList3D::reset(Point targetSize) {
  // An untouched list for the same size already holds what a reset would record. A changed size
  // must still go through, because the recorded viewport depends on it.
  if (targetSize == targetSize_ && untouchedSinceReset()) return;
  targetSize_ = targetSize;
  recordReset();
  // Stands for the first entry that LineBatcher::clear puts in batchStarts_. The replay uploads
  // one line batch per such record, so records and batch starts must be added in pairs.
  append(fk::kNextLineBatch);
  endReset();
}

void ForwardCommandList3D::resetSceneRecords() {
  // Copied out before fogs_ is overwritten. The last fog set becomes entry 0, so after three
  // setFog calls the next list starts with that third fog alone.
  const Fog fog = getFog();
  fogs_.assign(1, fog);
  append(fk::kFog, {0, 0, 0, 0});
  // Appended directly, since setAmbient would drop a value equal to the current one and the new
  // list would then lack its ambient record.
  append(fk::kAmbient, Words(ambient_));
  // The array restarts with one entry per slot, so slot n refers to entry n, and the first
  // setLight of the new list adds entry 4.
  shaderLights_.clear();
  for (uint32_t slot = 0; slot < lightSlots_.size(); ++slot) {
    shaderLights_.push_back(lightSlots_[slot]);
    append(fk::kLight, {slot, uint32_t(shaderLights_.size() - 1), 0, 0});
  }
  // Forgetting the choice makes the next selectLayout record one, even if the previous list ended
  // with the same layout.
  layoutSelection_ = 0;
}

void ForwardCommandList3D::resetTailRecords() {
  // Written and appended without going through setViewport, whose check for an unchanged rectangle
  // could leave the new list without a viewport.
  viewport_ = {0, 0, targetSize_.x, targetSize_.y};
  append(fk::kViewport, Words(viewport_));
}

void ForwardCommandList3D::selectLayout(int32_t layout) {
  if (layoutSelection_ == layout) return;
  layoutSelection_ = layout;
  append(fk::kLayout, {uint32_t(layout), 0, 0, 0});
}

// Merging needs the line draw to be the very last record, so a fog, viewport or batch record in
// between starts a new draw and keeps its place in the order. Three addLine calls in a row give
// one record of 6 indices. A draw can't span two line batches either, because kNextLineBatch then
// stands between them.
void ForwardCommandList3D::addLineDraw() {
  const bool selected = select(kLineVS, kLinePS);
  RenderCommand3D* last = lastRecord();
  if (!selected && last && last->kind == fk::kLineDraw) {
    last->payload[0] += 2;
  } else {
    append(fk::kLineDraw, {2, 0, 0, 0});
  }
  // Replaying a line draw replaces the index buffer and vertex slots 0 to 2, so the next mesh has
  // to record its binding again even if it is the same mesh.
  forgetMesh();
}

// The record carries an index into fogs_ rather than the fog itself. Nothing is compared here, so
// setting an equal fog again still adds an entry and a record.
void ForwardCommandList3D::setFog(const Fog& fog) {
  fogs_.push_back(fog);
  append(fk::kFog, {uint32_t(fogs_.size() - 1), 0, 0, 0});
}

Fog ForwardCommandList3D::getFog() const {
  return fogs_.empty() ? Fog() : fogs_.back();
}

void ForwardCommandList3D::setAmbient(const Float4& linear) {
  if (Same(linear, ambient_)) return;
  ambient_ = linear;
  append(fk::kAmbient, Words(linear));
}

void ForwardCommandList3D::setLight(uint32_t slot, const ShaderLight& light) {
  if (slot >= lightSlots_.size()) return;
  // The array keeps each value set during the list, so draws recorded earlier still replay with
  // their own light. lightSlots_ keeps only the latest value per slot, for the next reset to carry
  // over.
  shaderLights_.push_back(light);
  append(fk::kLight, {slot, uint32_t(shaderLights_.size() - 1), 0, 0});
  lightSlots_[slot] = light;
}

void ForwardCommandList3D::setViewport(const Rect& viewport) {
  if (viewport == viewport_) return;
  viewport_ = viewport;
  append(fk::kViewport, Words(viewport));
}

// ---------------------------------------------------------------------------------------------
// The line store.

LineBatcher::LineBatcher() = default;

// Succeeds with both buffers or ends with neither. The vertex ring takes 16,384 * 16 = 262,144
// bytes and the index ring 131,072 * 4 = 524,288 bytes.
bool LineBatcher::init(gpu::Device& device) {
  vertexBuffer_.reset();
  indexBuffer_.reset();
  gpu::BufferDesc vertexDesc{kVertexCapacity * uint32_t(sizeof(LineVertex)), gpu::UsageDynamic,
                             gpu::BindVertexBuffer, gpu::CpuWrite};
  gpu::BufferDesc indexDesc{kIndexCapacity * uint32_t(sizeof(uint32_t)), gpu::UsageDynamic,
                            gpu::BindIndexBuffer, gpu::CpuWrite};
  if (gpu::Failed(device.createBuffer(vertexDesc, nullptr, &vertexBuffer_)) ||
      gpu::Failed(device.createBuffer(indexDesc, nullptr, &indexBuffer_))) {
    vertexBuffer_.reset();
    indexBuffer_.reset();
    return false;
  }
  clear();
  return true;
}

// The returned pointers lead into the CPU arrays, which a later call may move when it grows them,
// so the caller must fill its slots before calling again.
LineBatcher::Slots LineBatcher::add(uint32_t vertices, uint32_t indices, CommandList3D& list) {
  // More than a batch in one call could not be uploaded into the rings.
  if (vertices > kVertexCapacity || indices > kIndexCapacity) return {};
  const uint64_t neededVertices = uint64_t(totalVertices_) + vertices;
  // Both refusals come before any counter, array or record changes, so a failed call leaves the
  // frame as it was. The sum is taken in 64 bits so that it can't wrap below the limit.
  if (neededVertices > kFrameLimit) return {};
  if (neededVertices > vertices_.size() || vertices_.empty()) {
    // Doubles from the present size, or from 1024 at first: needing 1025 vertices gives 2048.
    size_t size = std::max<size_t>(vertices_.size(), kFirstCapacity);
    while (size < neededVertices) size *= 2;
    vertices_.resize(size);
  }
  const uint64_t neededIndices = uint64_t(totalIndices_) + indices;
  if (neededIndices > indices_.size() || indices_.empty()) {
    size_t size = std::max<size_t>(indices_.size(), kFirstCapacity);
    while (size < neededIndices) size *= 2;
    indices_.resize(size);
  }
  // The vertices and indices of one call stay in one batch. With two vertices per line, 8192 lines
  // fill a batch and the next line opens a new one, whose vertex numbers begin at 0 again.
  if (uint64_t(batchVertices_) + vertices > kVertexCapacity ||
      uint64_t(batchIndices_) + indices > kIndexCapacity) {
    batchStarts_.push_back({totalVertices_, totalIndices_});
    batchVertices_ = 0;
    batchIndices_ = 0;
    // Recorded before the caller appends its draw, so the replay uploads this batch before drawing
    // from it.
    list.append(fk::kNextLineBatch);
  }
  Slots slots{&vertices_[totalVertices_], &indices_[totalIndices_], batchVertices_};
  totalVertices_ += vertices;
  totalIndices_ += indices;
  batchVertices_ += vertices;
  batchIndices_ += indices;
  return slots;
}

LineBatcher::Placement LineBatcher::uploadNextBatch(gpu::Context& context) {
  if (readIndex_ >= batchStarts_.size()) return {};
  const Start start = batchStarts_[readIndex_];
  // A batch ends where the next one starts, and the last one ends at the totals. With starts at
  // vertices 0 and 16,384 and a total of 20,000, the second batch holds 3616 vertices.
  const Start end = readIndex_ + 1 < batchStarts_.size() ? batchStarts_[readIndex_ + 1]
                                                         : Start{totalVertices_, totalIndices_};
  ++readIndex_;
  // Appends behind the previous batch, or restarts the ring with a discarding map.
  auto upload = [&](const std::shared_ptr<gpu::Buffer>& buffer, uint32_t& offset, uint32_t capacity,
                    const void* source, uint32_t first, uint32_t count, size_t stride) -> bool {
    if (!buffer) return false;
    // A no-overwrite map promises the driver that data the GPU may still be reading is left alone,
    // which holds because writing continues behind the earlier batches. When the rest of the ring
    // is too short, the discarding map supplies fresh memory and writing restarts at 0: at vertex
    // offset 16,000, a batch of 1000 would pass 16,384 and so wraps.
    uint32_t mapType = gpu::MapWriteNoOverwrite;
    if (offset + count > capacity) {
      offset = 0;
      mapType = gpu::MapWriteDiscard;
    }
    std::shared_ptr<gpu::Resource> resource = buffer;
    gpu::MappedSubresource mapped;
    if (gpu::Failed(context.map(resource, 0, mapType, 0, &mapped)) || !mapped.data) return false;
    // An empty batch has nothing to copy (and no CPU array before the first line).
    if (count != 0) {
      std::memcpy(static_cast<uint8_t*>(mapped.data) + size_t(offset) * stride,
                  static_cast<const uint8_t*>(source) + size_t(first) * stride,
                  size_t(count) * stride);
    }
    context.unmap(resource, 0);
    return true;
  };
  Placement placement;
  const uint32_t indexCount = end.index - start.index;
  if (!upload(indexBuffer_, gpuIndexOffset_, kIndexCapacity, indices_.data(), start.index,
              indexCount, sizeof(uint32_t))) {
    return {};
  }
  // Read only after the upload, which may have set the offset back to 0 through its reference
  // parameter.
  placement.startIndex = gpuIndexOffset_;
  gpuIndexOffset_ += indexCount;
  const uint32_t vertexCount = end.vertex - start.vertex;
  if (!upload(vertexBuffer_, gpuVertexOffset_, kVertexCapacity, vertices_.data(), start.vertex,
              vertexCount, sizeof(LineVertex))) {
    return {};
  }
  // The stored indices count from the start of their batch, and drawIndexed adds this value to
  // them: with the batch at vertex 5000, index 3 reads vertex 5003.
  placement.baseVertex = int32_t(gpuVertexOffset_);
  gpuVertexOffset_ += vertexCount;
  return placement;
}

void LineBatcher::bind(gpu::Context& context) {
  const std::shared_ptr<gpu::Buffer> buffers[3] = {vertexBuffer_, nullptr, nullptr};
  const uint32_t strides[3] = {sizeof(LineVertex), 0, 0};
  // The offsets stay 0 because a batch's place in the rings is passed with the draw, as its start
  // index and base vertex.
  const uint32_t offsets[3] = {0, 0, 0};
  context.iaSetVertexBuffers(0, 3, buffers, strides, offsets);
  context.iaSetIndexBuffer(indexBuffer_, gpu::fmt::R32_Uint, 0);
}

// The CPU arrays keep their grown size for the next frame. The single zero start is the first
// batch, which add fills without recording a batch of its own.
void LineBatcher::clear() {
  totalVertices_ = 0;
  totalIndices_ = 0;
  batchVertices_ = 0;
  batchIndices_ = 0;
  readIndex_ = 0;
  batchStarts_.assign(1, Start{});
}

// ---------------------------------------------------------------------------------------------
// The renderer.

CD3D11ForwardRenderer::CD3D11ForwardRenderer() {
  lights_.fill(Light::None());
}

CD3D11ForwardRenderer::~CD3D11ForwardRenderer() = default;

bool CD3D11ForwardRenderer::init() {
  IQuillonGraphics* graphics = QuillonEngine::Find<IQuillonGraphics>();
  IQuillonShader* shaders = QuillonEngine::Find<IQuillonShader>();
  D3D11Device* device = graphics ? graphics->getDevice() : nullptr;
  if (!device || !shaders) return false;
  device_ = device->device();
  context_ = device->context();
  // Billboards use this layout too, although they draw with the unlit vertex shader, so both mesh
  // shaders have to accept the same elements.
  meshLayout_ =
      InputLayout(MeshInstanceElements(), shaders->getStandardVS(standard_vs::kForwardLit));
  if (meshLayout_.id() == 0) return false;
  // Must match LineVertex: three floats fill bytes 0 to 11 and the four colour bytes start at 12,
  // which makes the stride of 16.
  Array<InputElementDesc> lineElements{
      {"POSITION", 0, gpu::fmt::R32G32B32_Float, 0, 0, gpu::InputPerVertexData, 0},
      {"COLOR", 0, gpu::fmt::R8G8B8A8_Unorm, 0, 12, gpu::InputPerVertexData, 0},
  };
  lineLayout_ = InputLayout(lineElements, shaders->getStandardVS(standard_vs::kForwardLine));
  if (lineLayout_.id() == 0) return false;
  if (!instances_.init(*device_) || !lines_.init(*device_)) return false;
  if (!meshVSConstants_.init(int32_t(sizeof(ForwardVSConstants))) ||
      !meshPSConstants_.init(int32_t(sizeof(ForwardPSConstants)))) {
    return false;
  }
  reset();
  lights_.fill(Light::None());
  lights_[0] = Light();
  return true;
}

void CD3D11ForwardRenderer::reset() {
  commands_.reset(TargetSize());
}

void CD3D11ForwardRenderer::discard() {
  reset();
}

void CD3D11ForwardRenderer::addMesh(const Mesh& mesh, uint32_t firstIndex, uint32_t indexCount,
                                    const Optional<Texture>& texture, const Mat4x4& world,
                                    const ColorF& color) {
  if (!ClampToMesh(mesh, firstIndex, indexCount)) return;
  // Reserved before anything else is recorded, because add may append an instance batch record
  // that has to precede the draw. If it fails, no selection or draw is left behind.
  InstanceBatcher::Slots slots = instances_.add(1, commands_);
  if (!slots) return;
  *slots.matrices = world;
  *slots.colors = LinearColor(color, float(color.a));
  commands_.selectLayout(kMeshLayout);
  recordMeshDraw(mesh, firstIndex, indexCount, texture, kLitVS, kUntexturedPS, kTexturedPS);
}

void CD3D11ForwardRenderer::addLine(const Vec3& begin, const Vec3& end, const Color& beginColor,
                                    const Color& endColor) {
  LineBatcher::Slots slots = lines_.add(2, 2, commands_);
  if (!slots) return;
  slots.vertices[0] = {float(begin.x), float(begin.y), float(begin.z), beginColor};
  slots.vertices[1] = {float(end.x), float(end.y), float(end.z), endColor};
  // The indices are relative to the batch, not to the frame: the third line of a batch gets base 4
  // and so the indices 4 and 5.
  slots.indices[0] = slots.base;
  slots.indices[1] = slots.base + 1;
  commands_.selectLayout(kLineLayout);
  commands_.addLineDraw();
}

void CD3D11ForwardRenderer::addBillboards(const Mesh& mesh, const Array<Billboard>& records,
                                          uint64_t first, uint64_t count,
                                          const Optional<Texture>& texture) {
  const uint64_t n = records.size();
  if (n == 0 || first >= n) return;
  // The second test catches a sum that wraps around 64 bits. With n = 10, first = 4 and the
  // largest possible count, the sum is 3, which is below first, so count becomes 6.
  if (first + count > n || first + count < first) count = n - first;
  if (count == 0) return;
  // Taken from the camera current at this call and baked into the matrices, so a camera set later
  // in the frame doesn't turn these billboards.
  const Mat4x4 r = commands_.getCamera().inverseView();
  // More records than one instance batch holds are drawn as several batches.
  while (count > 0) {
    const uint32_t part = uint32_t(std::min<uint64_t>(count, InstanceBatcher::kBatchCapacity));
    InstanceBatcher::Slots slots = instances_.add(part, commands_);
    // Parts recorded by earlier rounds of the loop remain in the list and are still drawn.
    if (!slots) return;
    for (uint32_t k = 0; k < part; ++k) {
      const Billboard& b = records[first + k];
      Mat4x4& m = slots.matrices[k];
      // Rows 0 and 1 of the inverse view are scaled by width and height and row 2 is copied, which
      // keeps the billboard aligned with the camera. Its position goes into row 3, replacing the
      // camera's own.
      for (int c = 0; c < 4; ++c) {
        m.m[0][c] = b.width * r.m[0][c];
        m.m[1][c] = b.height * r.m[1][c];
        m.m[2][c] = r.m[2][c];
      }
      m.m[3][0] = b.x;
      m.m[3][1] = b.y;
      m.m[3][2] = b.z;
      m.m[3][3] = b.w;
      slots.colors[k] = b.color;
    }
    commands_.selectLayout(kMeshLayout);
    commands_.bindMesh(mesh);
    if (texture) commands_.setTexture(1, 0, texture.value());
    commands_.select(kUnlitVS, texture ? kTexturedPS : kUntexturedPS);
    // One record covers the whole part, so the number of draws grows with the number of batches
    // and not with the number of billboards.
    commands_.append(kForwardCommandKinds.meshDraw, {0, 6, part, 0});
    first += part;
    count -= part;
  }
}

// The replay reads both the commands and the batchers' CPU data, so it has to finish before either
// is emptied. If it returns early for want of a component, the frame's records are dropped all the
// same.
void CD3D11ForwardRenderer::flush() {
  replay();
  reset();
  instances_.clear();
  lines_.clear();
}

// One replay's state: the components it draws through, the constants as the commands so far
// left them, the camera and the viewport's aspect, and the line batch being drawn.
struct CD3D11ForwardRenderer::Replay {
  Replay(IQuillonShader& shaders, IQuillonInputLayout& layouts, D3D11RenderTargetSet& targets,
         const SharedReplay& shared)
      : shaders(shaders), layouts(layouts), targets(targets), shared(shared) {}

  IQuillonShader& shaders;
  IQuillonInputLayout& layouts;
  D3D11RenderTargetSet& targets;
  SharedReplay shared;
  // Each update sends a whole block, while a record changes only some of its fields. These copies
  // keep the other fields at their latest values.
  ForwardVSConstants vs;
  ForwardPSConstants ps;
  // The camera and the aspect arrive in separate records, and both feed viewProjection. Each is
  // kept so that a change of one can be combined with the latest value of the other.
  Camera camera;
  double aspect = 1.0;
  LineBatcher::Placement line;
};

void CD3D11ForwardRenderer::replay() {
  IQuillonGraphics* graphics = QuillonEngine::Find<IQuillonGraphics>();
  IQuillonShader* shaders = QuillonEngine::Find<IQuillonShader>();
  IQuillonInputLayout* layouts = QuillonEngine::Find<IQuillonInputLayout>();
  IQuillonTexture* textures = QuillonEngine::Find<IQuillonTexture>();
  IQuillonMesh* meshes = QuillonEngine::Find<IQuillonMesh>();
  D3D11RenderTargetSet* targets = graphics ? graphics->getRenderTargets() : nullptr;
  if (!graphics || !shaders || !layouts || !textures || !meshes || !context_ || !targets) return;
  shaders->setConstantBuffer(0, 0, meshVSConstants_);
  shaders->setConstantBuffer(1, 0, meshPSConstants_);
  targets->bindForward();
  // Bound once up front for the mesh draws; a line draw displaces it and binds it again
  // afterwards.
  instances_.bind(*context_);
  Replay r(*shaders, *layouts, *targets,
           SharedReplay{*graphics, *shaders, *textures, *meshes, *context_, commands_});
  for (const RenderCommand3D& c : commands_.commands()) {
    if (!replayForwardRecord(r, c)) replayCommonRecord(r, c);
  }
  const uint32_t drawCalls = r.shared.drawCalls;
  // The full-target viewport for the passes that follow.
  const Point size = targets->size();
  targets->setViewport({0, 0}, {double(size.x), double(size.y)});
  lastDrawCalls_ = drawCalls;
  if (IQuillonProfiler* profiler = QuillonEngine::Find<IQuillonProfiler>()) {
    profiler->addForwardDrawCalls(int32_t(drawCalls));
  }
}

bool CD3D11ForwardRenderer::replayForwardRecord(Replay& r, const RenderCommand3D& c) {
  const auto& w = c.payload;
  switch (c.kind) {
    case fk::kNextLineBatch:
      r.line = lines_.uploadNextBatch(*context_);
      return true;
    case fk::kAmbient:
      r.vs.ambientColor = {std::bit_cast<float>(w[0]), std::bit_cast<float>(w[1]),
                           std::bit_cast<float>(w[2]), std::bit_cast<float>(w[3])};
      meshVSConstants_.update(&r.vs, sizeof(r.vs));
      return true;
    case fk::kLight:
      // A slot or entry out of range is skipped, yet the record still counts as handled and isn't
      // passed on to the common records.
      if (w[0] < r.vs.lights.size() && w[1] < commands_.shaderLights().size()) {
        r.vs.lights[w[0]] = commands_.shaderLights()[w[1]];
        meshVSConstants_.update(&r.vs, sizeof(r.vs));
      }
      return true;
    case fk::kFog: {
      if (w[0] >= commands_.fogs().size()) return true;
      const Fog& fog = commands_.fogs()[w[0]];
      r.ps.fogType = uint32_t(fog.type);
      r.ps.fogParam = {float(fog.params[0]), float(fog.params[1]), float(fog.params[2]),
                       float(fog.params[3])};
      r.ps.fogColor = LinearColor(fog.color, float(fog.color.a));
      meshPSConstants_.update(&r.ps, sizeof(r.ps));
      return true;
    }
    case fk::kLayout:
      if (Signed(w[0]) == kMeshLayout) r.layouts.bind(meshLayout_);
      if (Signed(w[0]) == kLineLayout) r.layouts.bind(lineLayout_);
      return true;
    case fk::kLineDraw:
      lines_.bind(*context_);
      context_->iaSetPrimitiveTopology(gpu::TopologyLineList);
      context_->drawIndexed(w[0], r.line.startIndex, r.line.baseVertex);
      // Line draws carry only a count, so the next one continues where this one ended. In a batch
      // placed at index 300, draws of 6 and 4 indices start at 300 and 306. This relies on
      // replaying them in recorded order.
      r.line.startIndex += w[0];
      // Mesh draws don't set the topology or the instance buffers in this replay's own code, so
      // both are put back at once.
      context_->iaSetPrimitiveTopology(gpu::TopologyTriangleList);
      instances_.bind(*context_);
      ++r.shared.drawCalls;
      return true;
    case fk::kViewport: {
      const Rect rect{Signed(w[0]), Signed(w[1]), Signed(w[2]), Signed(w[3])};
      // A zero height would divide by zero, so the aspect falls back to 1.0. A viewport of 800 by
      // 600 gives about 1.333.
      r.aspect = rect.h != 0 ? double(rect.w) / double(rect.h) : 1.0;
      r.targets.setViewport({double(rect.x), double(rect.y)}, {double(rect.w), double(rect.h)});
      r.vs.viewProjection = r.camera.viewProjection(r.aspect);
      meshVSConstants_.update(&r.vs, sizeof(r.vs));
      return true;
    }
    default:
      return false;
  }
}

void CD3D11ForwardRenderer::replayCommonRecord(Replay& r, const RenderCommand3D& c) {
  const CommandKinds3D& k = kForwardCommandKinds;
  const auto& w = c.payload;
  if (c.kind == k.nextInstanceBatch) {
    r.shared.baseInstance = instances_.uploadNextBatch(*context_);
  } else if (c.kind == k.camera) {
    r.camera = commands_.cameras()[w[0]];
    // Uses the aspect of the last viewport record replayed, so a camera set after a viewport
    // change gets that viewport's proportions.
    r.vs.viewProjection = r.camera.viewProjection(r.aspect);
    meshVSConstants_.update(&r.vs, sizeof(r.vs));
    r.ps.cameraPosition = {float(r.camera.eyePosition.x), float(r.camera.eyePosition.y),
                           float(r.camera.eyePosition.z)};
    meshPSConstants_.update(&r.ps, sizeof(r.ps));
  } else if (c.kind == k.vsSelection) {
    const int32_t choice = Signed(w[0]);
    // A choice outside the range leaves the current shader in place. Choice 1 gives kForwardLit +
    // 1, which the assertions at the top tie to kForwardUnlit.
    if (choice >= kLitVS && choice <= kLineVS) {
      r.shaders.setStandardVS(standard_vs::kForwardLit + uint32_t(choice));
    }
  } else if (c.kind == k.psSelection) {
    const int32_t choice = Signed(w[0]);
    if (choice >= kUntexturedPS && choice <= kLinePS) {
      r.shaders.setStandardPS(standard_ps::kForward + uint32_t(choice));
    }
  } else {
    ReplaySharedRecord(c, k, r.shared);
  }
}

void CD3D11ForwardRenderer::resize(const Point& size) {
  if (size.y == 0) return;
  // This aspect serves getCameraConstants only and changes with resize alone. The replay takes its
  // own from the viewport records, so setViewport affects drawing but not these constants.
  aspect_ = double(size.x) / double(size.y);
  setViewport({0, 0, size.x, size.y});
  cameraConstants_ = MakeCameraConstants(commands_.getCamera(), aspect_);
}

void CD3D11ForwardRenderer::setCamera(const Camera& camera) {
  commands_.setCamera(camera);
  cameraConstants_ = MakeCameraConstants(camera, aspect_);
}

void CD3D11ForwardRenderer::setAmbientLight(const ColorF& color) {
  commands_.setAmbient(LinearColor(color, float(color.a)));
}

ColorF CD3D11ForwardRenderer::getAmbientLight() {
  const Float4& a = commands_.ambient();
  ColorF c = ColorF(a.x, a.y, a.z, a.w).gamma(2.2);
  // Alpha is stored as given and never linearized, so it is taken from the stored value and not
  // from the result of the gamma conversion.
  c.a = a.w;
  return c;
}

// Kept in two forms: lights_ holds the light as given, for getLight, and the command list gets the
// shader's form, from which the original can't be fully recovered.
void CD3D11ForwardRenderer::setLight(uint32_t index, const Light& light) {
  if (index >= kLightCount) return;
  lights_[index] = light;
  commands_.setLight(index, ToShaderLight(light));
}

Light CD3D11ForwardRenderer::getLight(uint32_t index) {
  return index < kLightCount ? lights_[index] : Light::None();
}

}  // namespace qil
