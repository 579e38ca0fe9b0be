// The 2D renderer component: start-up, the frame's replay and the shader-quad operations.
// The shapes are in Tessellation.cpp, the engine-backed replay device in
// Renderer2DEngineDevice.cpp.
#include "graphics/CD3D11Renderer2D.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/IQuillonProfiler.hpp"
#include "base/Logger.hpp"
#include "base/QuillonEngine.hpp"
#include "graphics/IQuillonTexture.hpp"
#include "graphics/Renderer2DComponents.hpp"
#include "graphics/Shader.hpp"
#include "image/ImageCodecs.hpp"
#include "io/FileArchive.hpp"

namespace qil {

namespace {

// The textures of the engine archive, largest level first.
constexpr const char16_t* kCircleLevels[] = {
    u"engine_textures/circle128.png", u"engine_textures/circle64.png",
    u"engine_textures/circle32.png",  u"engine_textures/circle16.png",
    u"engine_textures/circle8.png",   u"engine_textures/circle4.png"};
constexpr const char16_t* kBoxShadowLevels[] = {
    u"engine_textures/box-shadow256.png", u"engine_textures/box-shadow128.png",
    u"engine_textures/box-shadow64.png",  u"engine_textures/box-shadow32.png",
    u"engine_textures/box-shadow16.png",  u"engine_textures/box-shadow8.png"};

Array<Image> LoadLevels(const FileArchive& archive, const char16_t* const* names, size_t count) {
  Array<Image> levels;
  for (size_t i = 0; i < count; ++i) {
    ArchivedFileReader reader = archive.load(names[i]);
    levels.push_back(pngIO::Decode(reader));
  }
  return levels;
}

}  // namespace

// Renderer2DEngineDevice.cpp: the replay device over the engine's graphics components, with
// the sprite input layout made; null when that fails. `gpu` receives the GPU device.
std::unique_ptr<IRenderer2DDevice> MakeEngineRenderer2DDevice(
    std::shared_ptr<os::gpu::Device>* gpu);

std::unique_ptr<IQuillonComponent> MakeRenderer2DComponent() {
  return MakeComponent<CD3D11Renderer2D>();
}

CD3D11Renderer2D::CD3D11Renderer2D() = default;
CD3D11Renderer2D::~CD3D11Renderer2D() = default;

bool CD3D11Renderer2D::init() {
  std::shared_ptr<os::gpu::Device> gpu;
  std::unique_ptr<IRenderer2DDevice> device = MakeEngineRenderer2DDevice(&gpu);
  if (!device || !gpu) return false;
  FileArchive archive(u"/64080");
  if (!archive.isOpened()) {
    Logger::Write(LogLevel::Fail, u"テクスチャアセットが見つかりませんでした。");
    return false;
  }
  Array<Image> circle = LoadLevels(archive, kCircleLevels, std::size(kCircleLevels));
  circle.push_back(Image(2, 2, Color(255, 255, 255, 255)));
  circle.push_back(Image(1, 1, Color(255, 255, 255, 255)));
  Texture circleTexture(circle, TextureDesc::Mipped);
  if (circleTexture.isEmpty()) {
    Logger::Write(LogLevel::Fail, u"円テクスチャが見つかりませんでした。");
    return false;
  }
  Texture boxShadowTexture(LoadLevels(archive, kBoxShadowLevels, std::size(kBoxShadowLevels)),
                           TextureDesc::Mipped);
  if (boxShadowTexture.isEmpty()) {
    Logger::Write(LogLevel::Fail, u"Box-shadow テクスチャが見つかりませんでした。");
    return false;
  }
  return start(std::move(device), *gpu, circleTexture, boxShadowTexture);
}

bool CD3D11Renderer2D::start(std::unique_ptr<IRenderer2DDevice> device, os::gpu::Device& gpu,
                             const Texture& circle, const Texture& boxShadow) {
  if (!device || !batcher_.init(gpu)) return false;
  device_ = std::move(device);
  circleTexture_ = circle;
  boxShadowTexture_ = boxShadow;
  startFrame();
  return true;
}

void CD3D11Renderer2D::startFrame() {
  commands_.reset(device_ ? device_->defaultTarget() : RenderTexture());
  batcher_.reset();
}

void CD3D11Renderer2D::flush() {
  replay(nullptr);
}

void CD3D11Renderer2D::replay(const DrawParts* parts) {
  rememberFrame();
  lastDrawCount_ = device_ ? Replay2D(commands_, batcher_, *device_, parts) : 0;
  startFrame();
  if (auto* profiler = QuillonEngine::Find<IQuillonProfiler>())
    profiler->addDrawCalls2D(lastDrawCount_);
}

namespace {

template <class T>
bool SameItems(const Array<T>& kept, const T* items, size_t count) {
  return kept.size() == count &&
         (count == 0 || std::memcmp(kept.data(), items, count * sizeof(T)) == 0);
}

bool DrawsIntoOwnTarget(const Array<Command2D>& commands, uint32_t defaultTarget) {
  for (const Command2D& c : commands) {
    if (c.kind == D3D11CommandKind::RenderTarget && c.get<uint32_t>() != defaultTarget) return true;
  }
  return false;
}

// The pixel box that shapes reach, grown point by point through a transform.
struct PixelBox {
  float left = std::numeric_limits<float>::infinity(), top = left;
  float right = -left, bottom = -left;
  bool unbounded = false;

  void add(const Mat3x2& t, const Float2& p) {
    const float x = p.x * t.m11 + p.y * t.m21 + t.m31;
    const float y = p.x * t.m12 + p.y * t.m22 + t.m32;
    if (!std::isfinite(x) || !std::isfinite(y)) {
      unbounded = true;
      return;
    }
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  bool empty() const { return !unbounded && left > right; }
  // The whole pixels it can touch, a pixel more on each side for the rasteriser's rounding.
  Rect pixels() const {
    const float l = std::floor(left) - 1, t = std::floor(top) - 1;
    const float r = std::ceil(right) + 1, b = std::ceil(bottom) + 1;
    const auto clamp = [](float v) {
      constexpr float kFar = 1 << 30;
      return int32_t(std::clamp(v, -kFar, kFar));
    };
    return Rect{clamp(l), clamp(t), clamp(r) - clamp(l), clamp(b) - clamp(t)};
  }
};

// Calls draw(transform, first vertex, first index, index count) for each Draw command of the
// frame in order, with the frame's positions of its batch, as the replay walks them.
template <class Draw>
void ForEachDraw(const Array<Command2D>& commands, const SpriteBatcher& batcher, Draw&& draw) {
  Mat3x2 transform;
  uint32_t batch = 0, firstVertex = 0, index = 0;
  bool started = false;
  for (const Command2D& c : commands) {
    switch (c.kind) {
      case D3D11CommandKind::NextBatch:
        if (started) ++batch;
        started = true;
        firstVertex = batch < batcher.batchCount() ? batcher.batchFirstVertex(batch) : 0;
        index = batch < batcher.batchCount() ? batcher.batchFirstIndex(batch) : 0;
        break;
      case D3D11CommandKind::Transform:
        transform = c.get<Mat3x2>();
        break;
      case D3D11CommandKind::Draw: {
        const uint32_t count = c.get<uint32_t>();
        draw(transform, firstVertex, index, count);
        index += count;
        break;
      }
      default:
        break;
    }
  }
}

Rect Intersection(const Rect& a, const Rect& b) {
  const int64_t l = std::max<int64_t>(a.x, b.x), t = std::max<int64_t>(a.y, b.y);
  const int64_t r = std::min<int64_t>(int64_t(a.x) + a.w, int64_t(b.x) + b.w);
  const int64_t bottom = std::min<int64_t>(int64_t(a.y) + a.h, int64_t(b.y) + b.h);
  if (r <= l || bottom <= t) return Rect{0, 0, 0, 0};
  return Rect{int32_t(l), int32_t(t), int32_t(r - l), int32_t(bottom - t)};
}

// Blend factors 7, 8 and 11 (destination alpha, its inverse, source alpha saturated) read the
// target's alpha.
bool ReadsDestinationAlpha(BlendState state) {
  if ((state & 0x7) == 0) return false;
  const uint32_t src = (state >> 3) & 0x1F, dest = (state >> 8) & 0x1F;
  const auto reads = [](uint32_t factor) { return factor == 7 || factor == 8 || factor == 11; };
  return reads(src) || reads(dest);
}

}  // namespace

bool CD3D11Renderer2D::onlyVerticesDiffer() const {
  const Array<Command2D>& commands = commands_.commands();
  const Array<Float4>& constants = commands_.constantData();
  if (!replayed_.valid || replayed_.vertices.size() != batcher_.totalVertices() ||
      replayed_.batchStarts.size() != size_t(batcher_.batchCount()) * 2 ||
      !SameItems(replayed_.commands, commands.data(), commands.size()) ||
      !SameItems(replayed_.indices, batcher_.indices(), batcher_.totalIndices()) ||
      !SameItems(replayed_.constants, constants.data(), constants.size())) {
    return false;
  }
  for (uint32_t b = 0; b < batcher_.batchCount(); ++b) {
    if (replayed_.batchStarts[2 * b] != batcher_.batchFirstVertex(b) ||
        replayed_.batchStarts[2 * b + 1] != batcher_.batchFirstIndex(b)) {
      return false;
    }
  }
  // A vertex shader of its own places the vertices as it likes.
  for (const Command2D& c : commands) {
    if (c.kind == D3D11CommandKind::CustomVS) return false;
  }
  return true;
}

bool CD3D11Renderer2D::changedArea(Rect* area) {
  if (!area || !device_ || !onlyVerticesDiffer()) return false;
  const Vertex2D* now = batcher_.vertices();
  const Vertex2D* was = replayed_.vertices.data();
  const uint32_t* indices = batcher_.indices();
  const uint32_t vertexCount = batcher_.totalVertices(), indexCount = batcher_.totalIndices();
  PixelBox box;
  // A triangle with a changed vertex covers its old and its new place; every other pixel is
  // drawn by the same triangles in the same order as before.
  ForEachDraw(commands_.commands(), batcher_,
              [&](const Mat3x2& t, uint32_t first, uint32_t index, uint32_t count) {
                if (uint64_t(index) + count > indexCount) {
                  box.unbounded = true;
                  return;
                }
                for (uint32_t i = 0; i + 3 <= count; i += 3) {
                  uint32_t v[3];
                  bool changed = false;
                  for (int k = 0; k < 3; ++k) {
                    v[k] = first + indices[index + i + k];
                    if (v[k] >= vertexCount) {
                      box.unbounded = true;
                      return;
                    }
                    changed = changed || !(now[v[k]] == was[v[k]]);
                  }
                  if (!changed) continue;
                  for (const uint32_t k : v) {
                    box.add(t, now[k].pos);
                    box.add(t, was[k].pos);
                  }
                }
              });
  if (box.unbounded) return false;
  const Point size = device_->targetSize(device_->defaultTarget().id());
  if (size.x <= 0 || size.y <= 0) return false;
  *area = box.empty() ? Rect{0, 0, 0, 0} : Intersection(box.pixels(), Rect{0, 0, size.x, size.y});
  return true;
}

void CD3D11Renderer2D::flushWithin(const Rect& area) {
  const Vertex2D* vertices = batcher_.vertices();
  const uint32_t* indices = batcher_.indices();
  const uint32_t vertexCount = batcher_.totalVertices(), indexCount = batcher_.totalIndices();
  // Each draw draws only its triangles that can reach the area, in their order: a triangle
  // that reaches none of its pixels leaves them as they are. A draw with an index out of
  // bounds is drawn whole.
  DrawParts& parts = drawParts_;
  parts.starts.clear();
  parts.ranges.clear();
  ForEachDraw(commands_.commands(), batcher_,
              [&](const Mat3x2& t, uint32_t first, uint32_t index, uint32_t count) {
                parts.starts.push_back(uint32_t(parts.ranges.size()));
                const size_t before = parts.ranges.size();
                bool whole = uint64_t(index) + count > indexCount;
                for (uint32_t i = 0; !whole && i + 3 <= count; i += 3) {
                  PixelBox box;
                  for (uint32_t k = 0; k < 3; ++k) {
                    const uint32_t v = first + indices[index + i + k];
                    if (v >= vertexCount) {
                      whole = true;
                      break;
                    }
                    box.add(t, vertices[v].pos);
                  }
                  if (whole) break;
                  if (!box.unbounded && (box.empty() || Intersection(box.pixels(), area).w == 0)) {
                    continue;
                  }
                  if (parts.ranges.size() > before &&
                      parts.ranges.back().first + parts.ranges.back().count == i) {
                    parts.ranges.back().count += 3;
                  } else {
                    parts.ranges.push_back({i, 3});
                  }
                }
                if (whole) {
                  parts.ranges.resize(before);
                  parts.ranges.push_back({0, count});
                }
              });
  parts.starts.push_back(uint32_t(parts.ranges.size()));
  replay(&parts);
}

bool CD3D11Renderer2D::needsTarget2D() {
  if (DrawsIntoOwnTarget(commands_.commands(), device_ ? device_->defaultTarget().id() : 0)) {
    return true;
  }
  for (const Command2D& c : commands_.commands()) {
    if (c.kind == D3D11CommandKind::BlendState && ReadsDestinationAlpha(c.get<BlendState>())) {
      return true;
    }
  }
  return false;
}

bool CD3D11Renderer2D::isUnchanged() {
  const Array<Command2D>& commands = commands_.commands();
  const Array<Float4>& constants = commands_.constantData();
  return replayed_.valid && SameItems(replayed_.commands, commands.data(), commands.size()) &&
         SameItems(replayed_.vertices, batcher_.vertices(), batcher_.totalVertices()) &&
         SameItems(replayed_.indices, batcher_.indices(), batcher_.totalIndices()) &&
         SameItems(replayed_.constants, constants.data(), constants.size());
}

void CD3D11Renderer2D::rememberFrame() {
  const Array<Command2D>& commands = commands_.commands();
  const uint32_t defaultTarget = device_ ? device_->defaultTarget().id() : 0;
  // A frame that draws into a texture of its own may read back what an earlier frame left
  // there, so the same commands need not give the same pixels.
  replayed_.valid = !DrawsIntoOwnTarget(commands, defaultTarget);
  if (!replayed_.valid) return;
  replayed_.commands.assign(commands.begin(), commands.end());
  replayed_.vertices.assign(batcher_.vertices(), batcher_.vertices() + batcher_.totalVertices());
  replayed_.indices.assign(batcher_.indices(), batcher_.indices() + batcher_.totalIndices());
  replayed_.constants.assign(commands_.constantData().begin(), commands_.constantData().end());
  replayed_.batchStarts.clear();
  for (uint32_t b = 0; b < batcher_.batchCount(); ++b) {
    replayed_.batchStarts.push_back(batcher_.batchFirstVertex(b));
    replayed_.batchStarts.push_back(batcher_.batchFirstIndex(b));
  }
}

void CD3D11Renderer2D::discard() {
  startFrame();
}

bool CD3D11Renderer2D::addShaderQuadsTextured(uint32_t quads, const Texture& texture) {
  if (quads > kMaxShaderQuads) return false;
  commands_.setTexture(ShaderStage::Pixel, 0, texture);
  return commands_.addShaderQuads(quads * 6, kPSTexture);
}

bool CD3D11Renderer2D::addShaderQuads(uint32_t quads) {
  if (quads > kMaxShaderQuads) return false;
  return commands_.addShaderQuads(quads * 6, kPSColor);
}

bool CD3D11Renderer2D::setCustomVS(const VertexShader& shader) {
  return commands_.setCustomVS(shader.id(), std::make_shared<VertexShader>(shader));
}

bool CD3D11Renderer2D::setCustomPS(const PixelShader& shader) {
  return commands_.setCustomPS(shader.id(), std::make_shared<PixelShader>(shader));
}

void CD3D11Renderer2D::setConstant(ShaderStage stage, uint32_t slot,
                                   const ConstantBufferBase& buffer, const void* data,
                                   uint32_t count) {
  commands_.setConstant(stage, slot, std::make_shared<ConstantBufferBase>(buffer), data, count);
}

uint32_t CD3D11Renderer2D::textureFormat(const Texture& texture) const {
  return texture.format();
}

int32_t CD3D11Renderer2D::textureSelection(const Texture& texture) const {
  return textureFormat(texture) == os::gpu::fmt::A8_Unorm ? kPSAlphaTexture : kPSTexture;
}

}  // namespace qil
