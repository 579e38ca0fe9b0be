// The 2D renderer's draw lists: each shape committed into the frame, kept while a list
// records, and a recorded list drawn again run by run.
#include <cstring>

#include "graphics/CD3D11Renderer2D.hpp"

namespace qil {

namespace {

// out[i] = in[i] + shift (mod 2^32) for m indices; `in` and `out` do not overlap. Written in
// blocks of a fixed length, which the compiler turns into vector additions at -O2.
void RebaseIndices(const uint32_t* __restrict in, size_t m, uint32_t shift,
                   uint32_t* __restrict out) {
  constexpr size_t kBlock = 16;
  size_t i = 0;
  for (; i + kBlock <= m; i += kBlock) {
    for (size_t k = 0; k < kBlock; ++k) out[i + k] = in[i + k] + shift;
  }
  for (; i < m; ++i) out[i] = in[i] + shift;
}

}  // namespace

void CD3D11Renderer2D::commit(const SpriteBatcher::Reservation& r, int32_t ps,
                              const Texture* texture) {
  if (texture) commands_.setTexture(ShaderStage::Pixel, 0, *texture);
  commands_.addDraw(r.indexCount, kVSSprite, ps);
  // An interrupted recording is never drawn again: its shapes are not kept.
  if (recording_ && !recording_->interrupted_) recordShape(r, ps, texture);
}

DrawList2D::Context CD3D11Renderer2D::drawContext() const {
  DrawList2D::Context context;
  context.transform = commands_.transform();
  context.target = commands_.renderTarget().id();
  context.targetSize = device_ ? device_->targetSize(context.target) : Point{};
  context.scissor = ((commands_.rasterizerState() >> 5) & 1) != 0;
  context.scissorRect = commands_.scissorRect();
  context.culling = culling_;
  return context;
}

void CD3D11Renderer2D::beginDrawList(DrawList2D& list) {
  // A list begun inside another one leaves the outer one incomplete.
  interrupt();
  list.clear();
  list.context_ = drawContext();
  recording_ = &list;
}

bool CD3D11Renderer2D::endDrawList() {
  if (!recording_) return false;
  DrawList2D& list = *recording_;
  recording_ = nullptr;
  list.complete_ = !list.interrupted_;
  return list.complete_;
}

void CD3D11Renderer2D::recordShape(const SpriteBatcher::Reservation& r, int32_t ps,
                                   const Texture* texture) {
  DrawList2D& list = *recording_;
  uint32_t textureIndex = DrawList2D::kNoTexture;
  if (texture) {
    for (uint32_t t = 0; t < list.textures_.size(); ++t) {
      if (list.textures_[t].id() == texture->id()) textureIndex = t;
    }
    if (textureIndex == DrawList2D::kNoTexture) {
      textureIndex = uint32_t(list.textures_.size());
      list.textures_.push_back(*texture);
    }
  }
  if (list.runs_.empty() || list.runs_.back().ps != ps ||
      list.runs_.back().texture != textureIndex) {
    list.runs_.push_back(DrawList2D::Run{0, {}, ps, textureIndex});
  }
  DrawList2D::Run& run = list.runs_.back();
  // The run's indices count from its first vertex.
  const uint32_t first = run.size.vertices;
  list.vertices_.insert(list.vertices_.end(), r.vertices, r.vertices + r.vertexCount);
  for (uint32_t i = 0; i < r.indexCount; ++i) {
    list.indices_.push_back(r.indices[i] - r.baseIndex + first);
  }
  list.shapes_.push_back(DrawList2D::Shape{r.vertexCount, r.indexCount});
  ++run.shapes;
  run.size.vertices += r.vertexCount;
  run.size.indices += r.indexCount;
}

void CD3D11Renderer2D::replayShape(const Vertex2D* vertices, uint32_t n, const uint32_t* indices,
                                   uint32_t m, uint32_t first, int32_t ps, const Texture* texture) {
  SpriteBatcher::Reservation r;
  if (!batcher_.reserve(n, m, commands_, &r)) return;
  std::memcpy(r.vertices, vertices, size_t(n) * sizeof(Vertex2D));
  RebaseIndices(indices, m, r.baseIndex - first, r.indices);
  commit(r, ps, texture);
}

bool CD3D11Renderer2D::addDrawList(const DrawList2D& list) {
  // The shapes of a list drawn while recording are not shapes of that recording.
  interrupt();
  if (!list.complete_ || !(list.context_ == drawContext())) return false;
  const Vertex2D* vertices = list.vertices_.data();
  const uint32_t* indices = list.indices_.data();
  const DrawList2D::Shape* shape = list.shapes_.data();
  for (const DrawList2D::Run& run : list.runs_) {
    const Texture* texture =
        run.texture == DrawList2D::kNoTexture ? nullptr : &list.textures_[run.texture];
    if (batcher_.fits(run.size.vertices, run.size.indices)) {
      // Each shape alone would have fitted too, one after another, with nothing in between:
      // as one shape the run gives the same commands and geometry.
      replayShape(vertices, run.size.vertices, indices, run.size.indices, 0, run.ps, texture);
      shape += run.shapes;
    } else {
      uint32_t first = 0, index = 0;
      for (uint32_t k = 0; k < run.shapes; ++k, ++shape) {
        replayShape(vertices + first, shape->vertices, indices + index, shape->indices, first,
                    run.ps, texture);
        first += shape->vertices;
        index += shape->indices;
      }
    }
    vertices += run.size.vertices;
    indices += run.size.indices;
  }
  return true;
}

}  // namespace qil
