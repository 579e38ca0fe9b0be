// The replay of the 2D command list.
#include "graphics/Renderer2DReplay.hpp"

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

int32_t Replay2D(const CommandList2D& list, SpriteBatcher& batcher, IRenderer2DDevice& device,
                 const DrawParts* parts) {
  os::gpu::Context& context = device.context();
  device.bindSpriteLayout();
  device.bindSpriteConstants();
  batcher.bindSpriteBuffers(context);
  Point size = device.bindDefaultTarget();

  Mat3x2 projection = Projection2D(size);
  Mat3x2 transform;
  uint16_t z = 0;
  uint32_t baseVertex = 0, startIndex = 0;
  bool batchValid = false;
  bool colorOff = false;
  int32_t draws = 0;
  size_t drawCommand = 0;
  size_t constantUpload = 0;
  const auto& buffers = list.constantBuffers();
  const auto& data = list.constantData();

  auto updateConstants = [&] {
    Float4 c0, c1;
    SpriteConstants(transform, projection, z, &c0, &c1);
    device.writeSpriteConstants(c0, c1);
  };
  updateConstants();

  for (const Command2D& c : list.commands()) {
    switch (c.kind) {
      case K::Null:
        break;
      case K::NextBatch: {
        const SpriteBatcher::BatchLocation at = batcher.uploadNextBatch(context);
        baseVertex = at.baseVertex;
        startIndex = at.startIndex;
        batchValid = at.uploaded;
        break;
      }
      case K::Draw: {
        const uint32_t count = c.get<uint32_t>();
        if (batchValid && parts && drawCommand + 1 < parts->starts.size()) {
          const uint32_t begin = parts->starts[drawCommand], end = parts->starts[drawCommand + 1];
          for (uint32_t r = begin; r < end && r < parts->ranges.size(); ++r) {
            const DrawParts::Range& range = parts->ranges[r];
            context.drawIndexed(range.count, startIndex + range.first, int32_t(baseVertex));
          }
          if (end > begin) ++draws;
        } else if (batchValid) {
          context.drawIndexed(count, startIndex, int32_t(baseVertex));
          ++draws;
        }
        ++drawCommand;
        startIndex += count;
        break;
      }
      case K::ShaderQuads:
        batcher.bindQuadIndexBuffer(context);
        device.bindNullLayout();
        context.drawIndexed(c.get<uint32_t>(), 0, 0);
        batcher.bindSpriteBuffers(context);
        device.bindSpriteLayout();
        break;
      case K::Transform:
        transform = c.get<Mat3x2>();
        updateConstants();
        break;
      case K::Z:
        z = c.get<uint16_t>();
        updateConstants();
        break;
      case K::BlendState:
        device.setBlendState(c.get<BlendState>());
        break;
      case K::RasterizerState:
        device.setRasterizerState(c.get<RasterizerState>());
        break;
      case K::DepthStencilState:
        device.setDepthStencilState(c.get<DepthStencilState>());
        colorOff = ColorOff(c.get<DepthStencilState>());
        break;
      case K::StencilValue:
        device.setStencilValue(c.get<uint8_t>());
        break;
      case K::ScissorRect:
        device.setScissorRect(c.get<Rect>());
        break;
      case K::VSSampler:
      case K::PSSampler:
        device.setSampler(c.kind == K::VSSampler ? ShaderStage::Vertex : ShaderStage::Pixel,
                          c.get<uint32_t>(8), c.get<SamplerState>());
        break;
      case K::VSTexture:
      case K::PSTexture:
        device.setTexture(c.kind == K::VSTexture ? ShaderStage::Vertex : ShaderStage::Pixel,
                          c.get<uint32_t>(4), c.get<uint32_t>());
        break;
      case K::RenderTarget: {
        const uint32_t id = c.get<uint32_t>();
        size =
            device.isDefaultTarget(id) ? device.bindDefaultTarget() : device.bindRenderTarget(id);
        projection = Projection2D(size);
        updateConstants();
        break;
      }
      case K::VSSelection:
        if (c.get<int32_t>() == kVSSprite) device.setStandardVS(standard_vs::kSprite);
        break;
      case K::PSSelection: {
        const int32_t ps = PixelShaderFor(c.get<int32_t>(), colorOff);
        if (ps >= 0) device.setStandardPS(uint32_t(ps));
        break;
      }
      case K::CustomVS:
        device.setCustomVS(c.get<uint32_t>());
        break;
      case K::CustomPS:
        device.setCustomPS(c.get<uint32_t>());
        break;
      case K::Constant: {
        const uint32_t first = c.get<uint32_t>(8), count = c.get<uint32_t>(12);
        const ConstantBufferBase* buffer =
            constantUpload < buffers.size() ? buffers[constantUpload].get() : nullptr;
        ++constantUpload;
        if (size_t(first) + count <= data.size()) {
          device.uploadConstants(ShaderStage(c.get<int32_t>()), c.get<uint32_t>(4), buffer,
                                 data.data() + first, count);
        }
        break;
      }
    }
  }
  return draws;
}

}  // namespace qil
