// The 2D renderer component: start-up, the frame's replay and the shader-quad operations.
// The shapes are in Tessellation.cpp, the engine-backed replay device in
// Renderer2DEngineDevice.cpp.
#include "graphics/CD3D11Renderer2D.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>
#include <utility>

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
  // A recording goes no further than the frame it was begun in.
  interrupt();
  recording_ = nullptr;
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
    const auto [x, y] = Transform(t, p);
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

// Marks each of the `count` vertices that differs between `now` and `was`, a block at a time
// where whole blocks are the same to the byte (as they mostly are: those draw as before).
void MarkChanged(const Vertex2D* now, const Vertex2D* was, uint32_t count, Array<uint8_t>& marks) {
  constexpr uint32_t kBlock = 64;
  marks.resize(count);
  for (uint32_t b = 0; b < count; b += kBlock) {
    const uint32_t n = std::min(kBlock, count - b);
    if (std::memcmp(now + b, was + b, n * sizeof(Vertex2D)) == 0) {
      std::memset(marks.data() + b, 0, n);
      continue;
    }
    for (uint32_t v = b; v < b + n; ++v) marks[v] = !(now[v] == was[v]);
  }
}

// The sides of an area that a point lies wholly beyond, one bit a side, the area taken a pixel
// larger around (as PixelBox takes a shape): a triangle whose three points share a bit misses
// every pixel of the area, exactly when its PixelBox would. A point that is not finite lies
// beyond no side, as an unbounded box reaches everything; every finite point lies beyond some
// side of an empty area.
class AreaSides {
 public:
  explicit AreaSides(const Rect& area) {
    if (area.w <= 0 || area.h <= 0) return;
    left_ = float(area.x) - 1, right_ = float(int64_t(area.x) + area.w) + 1;
    top_ = float(area.y) - 1, bottom_ = float(int64_t(area.y) + area.h) + 1;
  }
  uint32_t of(const Mat3x2& t, const Float2& p) const {
    const auto [x, y] = Transform(t, p);
    const uint32_t sides = uint32_t(x <= left_) | uint32_t(x >= right_) << 1 |
                           uint32_t(y <= top_) << 2 | uint32_t(y >= bottom_) << 3;
    // A point not finite (infinity or not a number) lies beyond no side.
    const bool finite = std::isfinite(x) & std::isfinite(y);
    return finite ? sides : 0;
  }

 private:
  static constexpr float kAll = std::numeric_limits<float>::infinity();
  float left_ = kAll, top_ = kAll, right_ = -kAll, bottom_ = -kAll;
};

// The lowest and the highest of `count` indices, taken several at a time.
struct IndexSpan {
  uint32_t low = std::numeric_limits<uint32_t>::max(), high = 0;
};
IndexSpan SpanOf(const uint32_t* indices, uint32_t count) {
  IndexSpan span;
  for (uint32_t i = 0; i < count; ++i) {
    span.low = std::min(span.low, indices[i]);
    span.high = std::max(span.high, indices[i]);
  }
  return span;
}

// Every one of the `count` indices, from the draw's first vertex `first`, names a vertex
// below `vertexCount`.
bool IndicesWithin(const uint32_t* indices, uint32_t count, uint32_t first, uint32_t vertexCount) {
  return count == 0 || uint64_t(first) + SpanOf(indices, count).high < vertexCount;
}

// All the vertices from `begin` to `last` lie beyond one side of the area through `t`, so
// every triangle of them misses it. The box of their positions holds them, and its corners
// through `t` bound their places, as a place only rises or only falls with each coordinate.
bool AllBeyond(const Vertex2D* vertices, uint32_t begin, uint32_t last, const Mat3x2& t,
               const AreaSides& sides) {
  float left = vertices[begin].pos.x, right = left;
  float top = vertices[begin].pos.y, bottom = top;
  // Exponent bits all set: infinity or not a number, which no box holds.
  constexpr uint32_t kExponent = 0x7f800000;
  uint32_t unbounded = 0;
  for (uint32_t i = begin; i <= last; ++i) {
    const Float2 p = vertices[i].pos;
    left = std::min(left, p.x), right = std::max(right, p.x);
    top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    unbounded |= uint32_t((std::bit_cast<uint32_t>(p.x) & kExponent) == kExponent) |
                 uint32_t((std::bit_cast<uint32_t>(p.y) & kExponent) == kExponent);
  }
  return !unbounded && (sides.of(t, {left, top}) & sides.of(t, {right, top}) &
                        sides.of(t, {left, bottom}) & sides.of(t, {right, bottom})) != 0;
}

// Blend factors 7, 8 and 11 (destination alpha, its inverse, source alpha saturated) read the
// target's alpha.
bool ReadsDestinationAlpha(BlendState state) {
  if ((state & 0x7) == 0) return false;
  const uint32_t src = (state >> 3) & 0x1F, dest = (state >> 8) & 0x1F;
  const auto reads = [](uint32_t factor) { return factor == 7 || factor == 8 || factor == 11; };
  return reads(src) || reads(dest);
}

// The device state the replay has set at a point of a frame: for each state it follows, the
// last command that set it (Null: not yet set), the pixel shader as the number it chose.
class ReplayState2D {
 public:
  // False for a command whose effect it does not follow.
  bool apply(const Command2D& c) {
    using K = D3D11CommandKind;
    const auto keep = [&](uint32_t slot) {
      set_[slot] = c;
      return true;
    };
    const auto slotted = [&](uint32_t base, uint32_t slot) {
      return slot < 8 && keep(base + slot);
    };
    switch (c.kind) {
      case K::Transform:
        return keep(kTransform);
      case K::Z:
        return keep(kZ);
      case K::BlendState:
        return keep(kBlend);
      case K::RasterizerState:
        return keep(kRasterizer);
      case K::DepthStencilState:
        return keep(kDepthStencil);
      case K::StencilValue:
        return keep(kStencilValue);
      case K::ScissorRect:
        return keep(kScissor);
      case K::RenderTarget:
        return keep(kRenderTarget);
      case K::VSSelection:
        if (c.get<int32_t>() == kVSSprite) set_[kVertexShader] = c;
        return true;
      case K::PSSelection: {
        const Command2D& depth = set_[kDepthStencil];
        const bool colorOff = depth.kind != K::Null && ColorOff(depth.get<DepthStencilState>());
        const int32_t ps = PixelShaderFor(c.get<int32_t>(), colorOff);
        if (ps >= 0) {
          set_[kPixelShader] = Command2D{};
          set_[kPixelShader].kind = K::PSSelection;
          set_[kPixelShader].set(ps);
        }
        return true;
      }
      case K::VSSampler:
        return slotted(kVSSamplers, c.get<uint32_t>(8));
      case K::PSSampler:
        return slotted(kPSSamplers, c.get<uint32_t>(8));
      case K::VSTexture:
        return slotted(kVSTextures, c.get<uint32_t>(4));
      case K::PSTexture:
        return slotted(kPSTextures, c.get<uint32_t>(4));
      default:
        return false;
    }
  }
  Mat3x2 transform() const {
    const Command2D& set = set_[kTransform];
    return set.kind == D3D11CommandKind::Null ? Mat3x2{} : set.get<Mat3x2>();
  }
  bool operator==(const ReplayState2D& o) const {
    return std::memcmp(set_.data(), o.set_.data(), sizeof(set_)) == 0;
  }

 private:
  // Where each state stands: a place for each single state, eight for each kind of sampler and
  // texture.
  enum Slot : uint32_t {
    kTransform,
    kZ,
    kBlend,
    kRasterizer,
    kDepthStencil,
    kStencilValue,
    kScissor,
    kRenderTarget,
    kVertexShader,
    kPixelShader,
    kVSSamplers,
    kPSSamplers = kVSSamplers + 8,
    kVSTextures = kPSSamplers + 8,
    kPSTextures = kVSTextures + 8,
    kSlots = kPSTextures + 8,
  };
  std::array<Command2D, kSlots> set_{};
};

// A frame as the replay reads it: a row of items, each a state command or a triangle of a
// Draw command (NextBatch only says where a batch starts, Null says nothing). An item is at
// {command, triangle}; a state command's triangle is 0.
class FrameItems {
 public:
  struct Pos {
    uint32_t command = 0, triangle = 0;
    friend auto operator<=>(const Pos&, const Pos&) = default;
  };

  // `batchStart(b)` gives batch b's first vertex and first index.
  template <class BatchStart>
  FrameItems(const Array<Command2D>& commands, const Vertex2D* vertices, uint32_t vertexCount,
             const uint32_t* indices, uint32_t indexCount, uint32_t batchCount,
             BatchStart&& batchStart)
      : commands_(commands),
        vertices_(vertices),
        vertexCount_(vertexCount),
        indices_(indices),
        spans_(commands.size()) {
    uint32_t batch = 0, firstVertex = 0, index = 0;
    bool started = false;
    ReplayState2D state;
    for (size_t c = 0; c < commands.size(); ++c) {
      switch (commands[c].kind) {
        case D3D11CommandKind::Null:
          break;
        case D3D11CommandKind::NextBatch:
          if (started) ++batch;
          started = true;
          firstVertex = index = 0;
          if (batch < batchCount) std::tie(firstVertex, index) = batchStart(batch);
          break;
        case D3D11CommandKind::Draw: {
          const uint32_t count = commands[c].get<uint32_t>();
          if (uint64_t(index) + count > indexCount) valid_ = false;
          spans_[c] = {firstVertex, index, count / 3};
          index += count;
          break;
        }
        default:
          // Only the states it follows; a custom shader, constants or quads of its own make
          // the frame one it cannot compare.
          if (!state.apply(commands[c])) valid_ = false;
          break;
      }
    }
  }

  bool valid() const { return valid_; }
  Pos end() const { return {uint32_t(commands_.size()), 0}; }
  bool isState(uint32_t c) const {
    const D3D11CommandKind k = commands_[c].kind;
    return k != D3D11CommandKind::Null && k != D3D11CommandKind::NextBatch &&
           k != D3D11CommandKind::Draw;
  }
  const Command2D& command(uint32_t c) const { return commands_[c]; }
  uint32_t triangles(uint32_t c) const { return spans_[c].triangles; }
  // The item at p or the first after it; end() when none.
  Pos atOrAfter(Pos p) const {
    while (p.command < commands_.size()) {
      if (isState(p.command) ? p.triangle == 0 : p.triangle < triangles(p.command)) return p;
      p = {p.command + 1, 0};
    }
    return end();
  }
  Pos after(Pos p) const {
    return atOrAfter(isState(p.command) ? Pos{p.command + 1, 0} : Pos{p.command, p.triangle + 1});
  }
  // The item just before p; false when there is none.
  bool before(Pos p, Pos* item) const {
    for (;;) {
      if (p.triangle > 0) {
        *item = {p.command, p.triangle - 1};
        return true;
      }
      if (p.command == 0) return false;
      const uint32_t c = p.command - 1;
      if (isState(c)) {
        *item = {c, 0};
        return true;
      }
      p = {c, triangles(c)};
    }
  }
  // The corners of triangle t of Draw command c; false when an index leads out of the
  // vertices.
  bool triangle(uint32_t c, uint32_t t, Vertex2D corners[3]) const {
    const Span& s = spans_[c];
    for (uint32_t k = 0; k < 3; ++k) {
      const uint32_t v = s.firstVertex + indices_[s.index + 3 * t + k];
      if (v >= vertexCount_) return false;
      corners[k] = vertices_[v];
    }
    return true;
  }

 private:
  struct Span {
    uint32_t firstVertex = 0, index = 0, triangles = 0;
  };
  const Array<Command2D>& commands_;
  const Vertex2D* vertices_;
  uint32_t vertexCount_;
  const uint32_t* indices_;
  Array<Span> spans_;
  bool valid_ = true;
};

// Whether item p of frame a and item q of frame b are the same state command or the same
// triangle; `fault` is set when a triangle cannot be read.
bool SameItem(const FrameItems& a, FrameItems::Pos p, const FrameItems& b, FrameItems::Pos q,
              bool* fault) {
  const bool state = a.isState(p.command);
  if (state != b.isState(q.command)) return false;
  if (state)
    return std::memcmp(&a.command(p.command), &b.command(q.command), sizeof(Command2D)) == 0;
  Vertex2D x[3], y[3];
  if (!a.triangle(p.command, p.triangle, x) || !b.triangle(q.command, q.triangle, y)) {
    *fault = true;
    return false;
  }
  return x[0] == y[0] && x[1] == y[1] && x[2] == y[2];
}

// Adds the triangles of items [from, to) to the box, each through the transform in force,
// and returns the state at `to`; false when a triangle cannot be read.
bool AddTriangles(const FrameItems& f, FrameItems::Pos from, FrameItems::Pos to, PixelBox& box,
                  ReplayState2D* state) {
  for (uint32_t c = 0; c <= to.command && c < f.end().command; ++c) {
    if (f.isState(c)) {
      if (c < to.command) state->apply(f.command(c));
      continue;
    }
    const uint32_t n = f.triangles(c);
    const uint32_t lo = c < from.command ? n : c == from.command ? from.triangle : 0;
    const uint32_t hi = c < to.command ? n : std::min(to.triangle, n);
    if (lo >= hi) continue;
    const Mat3x2 t = state->transform();
    Vertex2D corners[3];
    for (uint32_t i = lo; i < hi; ++i) {
      if (!f.triangle(c, i, corners)) return false;
      for (const Vertex2D& v : corners) box.add(t, v.pos);
    }
  }
  return true;
}

// The box of the pixels where frame b can differ from frame a, drawn over it: every pixel that
// only the same triangles under the same states reach, in the same order, keeps its value.
// The frames are walked from both ends while their items agree; the triangles in between, of
// both frames, can change pixels, and so can the agreeing ones after them drawn under a state
// that differs (such as a blend set in between) until the states are the same again. False
// when the frames cannot be compared.
bool ChangedBetween(const FrameItems& a, const FrameItems& b, PixelBox& box) {
  if (!a.valid() || !b.valid()) return false;
  bool fault = false;
  FrameItems::Pos pa = a.atOrAfter({}), pb = b.atOrAfter({});
  while (pa < a.end() && pb < b.end() && SameItem(a, pa, b, pb, &fault)) {
    pa = a.after(pa);
    pb = b.after(pb);
  }
  FrameItems::Pos ea = a.end(), eb = b.end();
  for (FrameItems::Pos qa, qb; a.before(ea, &qa) && b.before(eb, &qb) && pa <= qa && pb <= qb &&
                               SameItem(a, qa, b, qb, &fault);) {
    ea = qa;
    eb = qb;
  }
  if (fault) return false;
  ReplayState2D sa, sb;
  if (!AddTriangles(a, pa, ea, box, &sa) || !AddTriangles(b, pb, eb, box, &sb)) return false;
  ea = a.atOrAfter(ea);
  eb = b.atOrAfter(eb);
  while (!(sa == sb) && ea < a.end() && eb < b.end()) {
    if (a.isState(ea.command)) {
      sa.apply(a.command(ea.command));
      sb.apply(b.command(eb.command));
    } else {
      Vertex2D corners[3];
      if (!a.triangle(ea.command, ea.triangle, corners)) return false;
      for (const Vertex2D& v : corners) box.add(sa.transform(), v.pos);
      if (!b.triangle(eb.command, eb.triangle, corners)) return false;
      for (const Vertex2D& v : corners) box.add(sb.transform(), v.pos);
    }
    ea = a.after(ea);
    eb = b.after(eb);
  }
  return true;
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
  if (!area || !device_ || !replayed_.valid) return false;
  if (!onlyVerticesDiffer()) return shiftedArea(area);
  const Vertex2D* now = batcher_.vertices();
  const Vertex2D* was = replayed_.vertices.data();
  const uint32_t* indices = batcher_.indices();
  const uint32_t vertexCount = batcher_.totalVertices(), indexCount = batcher_.totalIndices();
  Array<uint8_t>& changed = changedVertices_;
  MarkChanged(now, was, vertexCount, changed);
  PixelBox box;
  // A triangle with a changed vertex covers its old and its new place; every other pixel is
  // drawn by the same triangles in the same order as before.
  ForEachDraw(commands_.commands(), batcher_,
              [&](const Mat3x2& t, uint32_t first, uint32_t index, uint32_t count) {
                const uint32_t whole = count / 3 * 3;
                if (uint64_t(index) + count > indexCount ||
                    !IndicesWithin(indices + index, whole, first, vertexCount)) {
                  box.unbounded = true;
                  return;
                }
                for (uint32_t i = 0; i < whole; i += 3) {
                  const uint32_t* v = indices + index + i;
                  if (!(changed[first + v[0]] | changed[first + v[1]] | changed[first + v[2]])) {
                    continue;
                  }
                  for (int k = 0; k < 3; ++k) {
                    box.add(t, now[first + v[k]].pos);
                    box.add(t, was[first + v[k]].pos);
                  }
                }
              });
  if (box.unbounded) return false;
  const Point size = device_->targetSize(device_->defaultTarget().id());
  if (size.x <= 0 || size.y <= 0) return false;
  *area = box.empty() ? Rect{0, 0, 0, 0} : Intersection(box.pixels(), Rect{0, 0, size.x, size.y});
  return true;
}

bool CD3D11Renderer2D::shiftedArea(Rect* area) const {
  if (DrawsIntoOwnTarget(commands_.commands(), device_->defaultTarget().id())) return false;
  const Array<uint32_t>& starts = replayed_.batchStarts;
  const FrameItems was(replayed_.commands, replayed_.vertices.data(),
                       uint32_t(replayed_.vertices.size()), replayed_.indices.data(),
                       uint32_t(replayed_.indices.size()), uint32_t(starts.size() / 2),
                       [&](uint32_t b) { return std::pair(starts[2 * b], starts[2 * b + 1]); });
  const FrameItems now(
      commands_.commands(), batcher_.vertices(), batcher_.totalVertices(), batcher_.indices(),
      batcher_.totalIndices(), batcher_.batchCount(), [&](uint32_t b) {
        return std::pair(batcher_.batchFirstVertex(b), batcher_.batchFirstIndex(b));
      });
  PixelBox box;
  if (!ChangedBetween(was, now, box) || box.unbounded) return false;
  const Point size = device_->targetSize(device_->defaultTarget().id());
  if (size.x <= 0 || size.y <= 0) return false;
  *area = box.empty() ? Rect{0, 0, 0, 0} : Intersection(box.pixels(), Rect{0, 0, size.x, size.y});
  return true;
}

void CD3D11Renderer2D::flushWithin(const Rect& area) {
  const Vertex2D* vertices = batcher_.vertices();
  const uint32_t* indices = batcher_.indices();
  const uint32_t vertexCount = batcher_.totalVertices(), indexCount = batcher_.totalIndices();
  // Each draw draws one range, from its first triangle that can reach the area to its last;
  // a triangle between them that reaches none of its pixels draws none there, as the caller
  // limits the draws to the area. A draw that reaches nothing is left out; one with an index
  // out of bounds is drawn whole.
  const AreaSides sides(area);
  DrawParts& parts = drawParts_;
  parts.starts.clear();
  parts.ranges.clear();
  ForEachDraw(commands_.commands(), batcher_,
              [&](const Mat3x2& t, uint32_t first, uint32_t index, uint32_t count) {
                parts.starts.push_back(uint32_t(parts.ranges.size()));
                const uint32_t triangles = count / 3;
                if (uint64_t(index) + count > indexCount) {
                  parts.ranges.push_back({0, count});
                  return;
                }
                if (triangles == 0) return;
                const IndexSpan span = SpanOf(indices + index, triangles * 3);
                if (uint64_t(first) + span.high >= vertexCount) {
                  parts.ranges.push_back({0, count});
                  return;
                }
                if (AllBeyond(vertices, first + span.low, first + span.high, t, sides)) return;
                const auto reaches = [&](uint32_t triangle) {
                  const uint32_t* v = indices + index + 3 * triangle;
                  return (sides.of(t, vertices[first + v[0]].pos) &
                          sides.of(t, vertices[first + v[1]].pos) &
                          sides.of(t, vertices[first + v[2]].pos)) == 0;
                };
                uint32_t low = 0;
                while (low < triangles && !reaches(low)) ++low;
                if (low == triangles) return;
                uint32_t high = triangles - 1;
                while (high > low && !reaches(high)) --high;
                parts.ranges.push_back({3 * low, 3 * (high - low + 1)});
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
  interrupt();
  if (quads > kMaxShaderQuads) return false;
  commands_.setTexture(ShaderStage::Pixel, 0, texture);
  return commands_.addShaderQuads(quads * 6, kPSTexture);
}

bool CD3D11Renderer2D::addShaderQuads(uint32_t quads) {
  interrupt();
  if (quads > kMaxShaderQuads) return false;
  return commands_.addShaderQuads(quads * 6, kPSColor);
}

bool CD3D11Renderer2D::setCustomVS(const VertexShader& shader) {
  interrupt();
  return commands_.setCustomVS(shader.id(), std::make_shared<VertexShader>(shader));
}

bool CD3D11Renderer2D::setCustomPS(const PixelShader& shader) {
  interrupt();
  return commands_.setCustomPS(shader.id(), std::make_shared<PixelShader>(shader));
}

void CD3D11Renderer2D::setConstant(ShaderStage stage, uint32_t slot,
                                   const ConstantBufferBase& buffer, const void* data,
                                   uint32_t count) {
  interrupt();
  commands_.setConstant(stage, slot, std::make_shared<ConstantBufferBase>(buffer), data, count);
}

uint32_t CD3D11Renderer2D::textureFormat(const Texture& texture) const {
  return texture.format();
}

int32_t CD3D11Renderer2D::textureSelection(const Texture& texture) const {
  return textureFormat(texture) == os::gpu::fmt::A8_Unorm ? kPSAlphaTexture : kPSTexture;
}

}  // namespace qil
