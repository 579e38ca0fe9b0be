// The replay of the 2D command list.
#include "graphics/Renderer2DReplay.hpp"

#include <iterator>

#include "graphics/StandardShaders.hpp"

namespace qil {

namespace {
using K = D3D11CommandKind;
}  // namespace

Mat3x2 Projection2D(Point size) {
  const float w = size.x ? float(size.x) : 1.0f, h = size.y ? float(size.y) : 1.0f;
  return Mat3x2{2.0f / w, 0, 0, -2.0f / h, -1, 1};
}

void SpriteConstants(const Mat3x2& t, const Mat3x2& p, uint16_t z, Float4* c0, Float4* c1) {
  const float m11 = t.m11 * p.m11 + t.m12 * p.m21, m12 = t.m11 * p.m12 + t.m12 * p.m22;
  const float m21 = t.m21 * p.m11 + t.m22 * p.m21, m22 = t.m21 * p.m12 + t.m22 * p.m22;
  const float m31 = t.m31 * p.m11 + t.m32 * p.m21 + p.m31;
  const float m32 = t.m31 * p.m12 + t.m32 * p.m22 + p.m32;
  *c0 = {m11, m12, m31, m32};
  *c1 = {m21, m22, float(z) / 65535.0f, 1.0f};
}

int32_t PixelShaderFor(int32_t selection, bool colorOff) {
  switch (selection) {
    case kPSColor:
      return int32_t(colorOff ? standard_ps::kNone : standard_ps::kColor);
    case kPSTexture:
      return int32_t(colorOff ? standard_ps::kAlphaTest : standard_ps::kTexture);
    case kPSAlphaTexture:
      return int32_t(colorOff ? standard_ps::kAlphaTest : standard_ps::kAlphaTexture);
    default:
      return -1;
  }
}

namespace {

// One replay of a command list: the state its commands have set so far (projection,
// transform, depth, the colour-off flag, where the current batch lies on the GPU) and one
// member function per command kind, called in the list's order.
class Replay {
 public:
  Replay(const CommandList2D& list, SpriteBatcher& batcher, IRenderer2DDevice& device,
         const DrawParts* parts)
      : list_(list),
        batcher_(batcher),
        device_(device),
        context_(device.context()),
        parts_(parts) {}

  // Binds what every frame starts with, then runs the commands; the Draw commands drawn.
  int32_t run() {
    device_.bindSpriteLayout();
    device_.bindSpriteConstants();
    batcher_.bindSpriteBuffers(context_);
    projection_ = Projection2D(device_.bindDefaultTarget());
    updateConstants();
    for (const Command2D& c : list_.commands()) {
      const size_t kind = size_t(c.kind);
      if (kind < std::size(kByKind)) (this->*kByKind[kind])(c);
    }
    return draws_;
  }

 private:
  void null(const Command2D&) {}

  void nextBatch(const Command2D&) {
    const SpriteBatcher::BatchLocation at = batcher_.uploadNextBatch(context_);
    baseVertex_ = at.baseVertex;
    startIndex_ = at.startIndex;
    batchValid_ = at.uploaded;
  }

  // The draw's indices whole, or only its ranges of the parts; nothing of a batch whose upload
  // failed.
  void draw(const Command2D& c) {
    const uint32_t count = c.get<uint32_t>();
    if (batchValid_ && parts_ && drawCommand_ + 1 < parts_->starts.size()) {
      const uint32_t begin = parts_->starts[drawCommand_], end = parts_->starts[drawCommand_ + 1];
      for (uint32_t r = begin; r < end && r < parts_->ranges.size(); ++r) {
        const DrawParts::Range& range = parts_->ranges[r];
        context_.drawIndexed(range.count, startIndex_ + range.first, int32_t(baseVertex_));
      }
      if (end > begin) ++draws_;
    } else if (batchValid_) {
      context_.drawIndexed(count, startIndex_, int32_t(baseVertex_));
      ++draws_;
    }
    ++drawCommand_;
    startIndex_ += count;
  }

  // The quads' corners come from the vertex id: no vertex input, the shared quad indices.
  void shaderQuads(const Command2D& c) {
    batcher_.bindQuadIndexBuffer(context_);
    device_.bindNullLayout();
    context_.drawIndexed(c.get<uint32_t>(), 0, 0);
    batcher_.bindSpriteBuffers(context_);
    device_.bindSpriteLayout();
  }

  void transform(const Command2D& c) {
    transform_ = c.get<Mat3x2>();
    updateConstants();
  }

  void z(const Command2D& c) {
    z_ = c.get<uint16_t>();
    updateConstants();
  }

  void blendState(const Command2D& c) { device_.setBlendState(c.get<BlendState>()); }
  void rasterizerState(const Command2D& c) { device_.setRasterizerState(c.get<RasterizerState>()); }

  void depthStencilState(const Command2D& c) {
    device_.setDepthStencilState(c.get<DepthStencilState>());
    colorOff_ = ColorOff(c.get<DepthStencilState>());
  }

  void stencilValue(const Command2D& c) { device_.setStencilValue(c.get<uint8_t>()); }
  void scissorRect(const Command2D& c) { device_.setScissorRect(c.get<Rect>()); }

  // Samplers and textures: the slot follows the state (sampler) or the id (texture).
  void vsSampler(const Command2D& c) {
    device_.setSampler(ShaderStage::Vertex, c.get<uint32_t>(8), c.get<SamplerState>());
  }
  void psSampler(const Command2D& c) {
    device_.setSampler(ShaderStage::Pixel, c.get<uint32_t>(8), c.get<SamplerState>());
  }
  void vsTexture(const Command2D& c) {
    device_.setTexture(ShaderStage::Vertex, c.get<uint32_t>(4), c.get<uint32_t>());
  }
  void psTexture(const Command2D& c) {
    device_.setTexture(ShaderStage::Pixel, c.get<uint32_t>(4), c.get<uint32_t>());
  }

  void renderTarget(const Command2D& c) {
    const uint32_t id = c.get<uint32_t>();
    const Point size =
        device_.isDefaultTarget(id) ? device_.bindDefaultTarget() : device_.bindRenderTarget(id);
    projection_ = Projection2D(size);
    updateConstants();
  }

  void vsSelection(const Command2D& c) {
    if (c.get<int32_t>() == kVSSprite) device_.setStandardVS(standard_vs::kSprite);
  }

  void psSelection(const Command2D& c) {
    const int32_t ps = PixelShaderFor(c.get<int32_t>(), colorOff_);
    if (ps >= 0) device_.setStandardPS(uint32_t(ps));
  }

  void customVS(const Command2D& c) { device_.setCustomVS(c.get<uint32_t>()); }
  void customPS(const Command2D& c) { device_.setCustomPS(c.get<uint32_t>()); }

  // The values of the frame's constant data that the command names, into the buffer recorded
  // with it (the n-th Constant command took the n-th buffer).
  void constant(const Command2D& c) {
    const auto& buffers = list_.constantBuffers();
    const auto& data = list_.constantData();
    const uint32_t first = c.get<uint32_t>(8), count = c.get<uint32_t>(12);
    const ConstantBufferBase* buffer =
        constantUpload_ < buffers.size() ? buffers[constantUpload_].get() : nullptr;
    ++constantUpload_;
    if (size_t(first) + count <= data.size()) {
      device_.uploadConstants(ShaderStage(c.get<int32_t>()), c.get<uint32_t>(4), buffer,
                              data.data() + first, count);
    }
  }

  void updateConstants() {
    Float4 c0, c1;
    SpriteConstants(transform_, projection_, z_, &c0, &c1);
    device_.writeSpriteConstants(c0, c1);
  }

  using Step = void (Replay::*)(const Command2D&);
  // In the order of D3D11CommandKind.
  static constexpr Step kByKind[] = {
      &Replay::null,         &Replay::nextBatch,       &Replay::draw,
      &Replay::shaderQuads,  &Replay::transform,       &Replay::z,
      &Replay::blendState,   &Replay::rasterizerState, &Replay::depthStencilState,
      &Replay::stencilValue, &Replay::scissorRect,     &Replay::vsSampler,
      &Replay::psSampler,    &Replay::vsTexture,       &Replay::psTexture,
      &Replay::renderTarget, &Replay::vsSelection,     &Replay::psSelection,
      &Replay::customVS,     &Replay::customPS,        &Replay::constant,
  };
  static_assert(std::size(kByKind) == size_t(K::Constant) + 1);

  const CommandList2D& list_;
  SpriteBatcher& batcher_;
  IRenderer2DDevice& device_;
  os::gpu::Context& context_;
  const DrawParts* parts_;
  Mat3x2 projection_;
  Mat3x2 transform_;
  uint16_t z_ = 0;
  uint32_t baseVertex_ = 0;
  uint32_t startIndex_ = 0;
  bool batchValid_ = false;
  bool colorOff_ = false;
  int32_t draws_ = 0;
  // The Draw and Constant commands met so far.
  size_t drawCommand_ = 0;
  size_t constantUpload_ = 0;
};

}  // namespace

int32_t Replay2D(const CommandList2D& list, SpriteBatcher& batcher, IRenderer2DDevice& device,
                 const DrawParts* parts) {
  return Replay(list, batcher, device, parts).run();
}

}  // namespace qil
