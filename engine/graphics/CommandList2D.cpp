// Recording of the 2D commands and the current 2D state.
#include "graphics/CommandList2D.hpp"

#include <cmath>

#include "graphics/RenderStatePresets.hpp"

namespace qil {

namespace {
using K = D3D11CommandKind;
}  // namespace

// Builds an append-only list of fixed-size 2D commands and keeps beside it the value each state
// has after the last one. Most setters compare with that value and record only a difference, so a
// stored value and its command must change together. addDraw switches built-in shaders by itself
// and folds adjacent draws, while a custom shader holds its stage until its reset call. reset
// begins the next list by writing the carried-over states out again.
CommandList2D::CommandList2D() : depthStencilState_(RenderStatePresets::DepthStencil(0)) {
  // The sampler arrays have no initializer in the class, and both setSamplerState and reset read
  // them, so they need values from the start.
  vsSamplers_.fill(kDefaultSampler2D);
  psSamplers_.fill(kDefaultSampler2D);
}

// Fill the returned command before recording another one, as growth of the array may move it.
Command2D& CommandList2D::record(D3D11CommandKind kind) {
  Command2D& c = commands_.emplace_back();
  c.kind = kind;
  return c;
}

void CommandList2D::setTransform(const Mat3x2& t) {
  // Compares bits, not numbers: -0.0 against 0.0 counts as a change.
  if (std::memcmp(&t, &transform_, sizeof(Mat3x2)) == 0) return;
  record(K::Transform).set(t);
  transform_ = t;
  // The length of the transformed diagonal (0,0)-(1,1), divided by the square root of 2. A uniform
  // scale of 2 gives a difference of (2, 2), length 2.828, and so 2. Subtracting the transformed
  // origin removes the translation.
  const Float2 a = Transform(t, {0, 0}), b = Transform(t, {1, 1});
  maxScaling_ = std::hypot(b.x - a.x, b.y - a.y) / 1.4142135f;
}

void CommandList2D::setZ(uint16_t z) {
  if (z == z_) return;
  record(K::Z).set(z);
  z_ = z;
}

void CommandList2D::setBlendState(BlendState state) {
  if (state == blendState_) return;
  record(K::BlendState).set(state);
  blendState_ = state;
}

void CommandList2D::setRasterizerState(RasterizerState state) {
  if (state == rasterizerState_) return;
  record(K::RasterizerState).set(state);
  rasterizerState_ = state;
}

void CommandList2D::setDepthStencilState(DepthStencilState state) {
  if (state == depthStencilState_) return;
  record(K::DepthStencilState).set(state);
  // Has to be worked out before the next line overwrites the old state.
  const bool flagChanged = ColorOff(state) != ColorOff(depthStencilState_);
  depthStencilState_ = state;
  // The replay picks the pixel-shader variant again under the new flag.
  if (flagChanged) record(K::PSSelection).set(psSelection_);
}

void CommandList2D::setStencilValue(uint8_t value) {
  if (value == stencilValue_) return;
  record(K::StencilValue).set(value);
  stencilValue_ = value;
}

void CommandList2D::setScissorRect(const Rect& rect) {
  if (rect == scissorRect_) return;
  record(K::ScissorRect).set(rect);
  scissorRect_ = rect;
}

void CommandList2D::setSamplerState(ShaderStage stage, uint32_t slot, SamplerState state) {
  if (slot > 7 || (stage != ShaderStage::Vertex && stage != ShaderStage::Pixel)) return;
  auto& current = stage == ShaderStage::Vertex ? vsSamplers_[slot] : psSamplers_[slot];
  if (current == state) return;
  Command2D& c = record(stage == ShaderStage::Vertex ? K::VSSampler : K::PSSampler);
  c.set(state);
  // The slot sits at byte 8, behind the sampler state at byte 0. reset writes the same layout, so
  // both places must change together.
  c.set(slot, 8);
  current = state;
}

void CommandList2D::setTexture(ShaderStage stage, uint32_t slot, const Texture& texture) {
  if (slot > 7 || (stage != ShaderStage::Vertex && stage != ShaderStage::Pixel)) return;
  uint32_t& current = stage == ShaderStage::Vertex ? vsTextureIds_[slot] : psTextureIds_[slot];
  const uint32_t id = texture.id();
  if (current == id) return;
  // Reached only when the id changes, so binding one texture repeatedly holds it once, while A, B,
  // A in one slot adds three entries.
  keptTextures_.push_back(texture);
  Command2D& c = record(stage == ShaderStage::Vertex ? K::VSTexture : K::PSTexture);
  c.set(id);
  c.set(slot, 4);
  current = id;
}

void CommandList2D::setRenderTarget(const RenderTexture& target) {
  if (target.id() == renderTarget_.id()) return;
  keptTextures_.push_back(target);
  record(K::RenderTarget).set(target.id());
  renderTarget_ = target;
}

bool CommandList2D::setCustomVS(uint32_t id, std::shared_ptr<const VertexShader> holder) {
  if (vsSelection_ == kVSCustom) return false;
  // The holder is stored only past the test above, so a refused call adds nothing to the list's
  // references.
  keptVertexShaders_.push_back(std::move(holder));
  vsSelection_ = kVSCustom;
  record(K::CustomVS).set(id);
  return true;
}

bool CommandList2D::setCustomPS(uint32_t id, std::shared_ptr<const PixelShader> holder) {
  if (psSelection_ == kPSCustom) return false;
  keptPixelShaders_.push_back(std::move(holder));
  psSelection_ = kPSCustom;
  record(K::CustomPS).set(id);
  return true;
}

void CommandList2D::resetCustomVS() {
  if (vsSelection_ != kVSCustom) return;
  // kVSUnset differs from the built-in selections, so the next addDraw with a built-in shader
  // records its choice again.
  vsSelection_ = kVSUnset;
  record(K::VSSelection).set(kVSUnset);
}

void CommandList2D::resetCustomPS() {
  if (psSelection_ != kPSCustom) return;
  psSelection_ = kPSUnset;
  record(K::PSSelection).set(kPSUnset);
}

bool CommandList2D::setConstant(ShaderStage stage, uint32_t slot,
                                std::shared_ptr<const ConstantBufferBase> buffer, const void* data,
                                uint32_t count) {
  if (reinterpret_cast<uintptr_t>(data) % 16 != 0 || count > kMaxConstantFloat4) return false;
  // Null passes the alignment test, since 0 is divisible by 16, and is refused here. Null with a
  // count of 0 goes through and records an empty range.
  if (count > 0 && !data) return false;
  // Commands refer to the shared value array by start index, which stays right as the array grows.
  // Uploads of 3 and then 2 values get the ranges (0, 3) and (3, 2).
  const uint32_t first = uint32_t(constantData_.size());
  const Float4* values = static_cast<const Float4*>(data);
  constantData_.insert(constantData_.end(), values, values + count);
  // The payload doesn't name the buffer. The n-th Constant command pairs with the n-th entry here,
  // so the two must be appended and cleared together.
  constantBuffers_.push_back(std::move(buffer));
  Command2D& c = record(K::Constant);
  c.set(int32_t(stage));
  c.set(slot, 4);
  c.set(first, 8);
  c.set(count, 12);
  return true;
}

void CommandList2D::addDraw(uint32_t indexCount, int32_t vs, int32_t ps) {
  bool recorded = false;
  // A custom shader wins over the built-in one asked for, and the caller isn't told.
  if (vs != vsSelection_ && vsSelection_ != kVSCustom) {
    record(K::VSSelection).set(vs);
    vsSelection_ = vs;
    recorded = true;
  }
  if (ps != psSelection_ && psSelection_ != kPSCustom) {
    record(K::PSSelection).set(ps);
    psSelection_ = ps;
    recorded = true;
  }
  if (!recorded && !commands_.empty() && commands_.back().kind == K::Draw) {
    Command2D& last = commands_.back();
    // Successive draws of 6 and 12 indices become one of 18. A setZ that changes z between them
    // leaves another kind last and keeps them apart.
    last.set(last.get<uint32_t>() + indexCount);
    return;
  }
  record(K::Draw).set(indexCount);
}

bool CommandList2D::addShaderQuads(uint32_t indexCount, int32_t ps) {
  if (vsSelection_ != kVSCustom) return false;
  if (ps != psSelection_ && psSelection_ != kPSCustom) {
    record(K::PSSelection).set(ps);
    psSelection_ = ps;
  }
  record(K::ShaderQuads).set(indexCount);
  return true;
}

void CommandList2D::reset(const RenderTexture& defaultTarget) {
  commands_.clear();
  record(K::Null);
  record(K::Transform).set(transform_);
  record(K::Z).set(z_);
  record(K::BlendState).set(blendState_);
  record(K::RasterizerState).set(rasterizerState_);
  record(K::DepthStencilState).set(depthStencilState_);
  record(K::StencilValue).set(stencilValue_);
  record(K::ScissorRect).set(scissorRect_);
  for (uint32_t slot = 0; slot < 8; ++slot) {
    Command2D& c = record(K::PSSampler);
    c.set(psSamplers_[slot]);
    c.set(slot, 8);
  }
  for (uint32_t slot = 0; slot < 8; ++slot) {
    Command2D& c = record(K::VSSampler);
    c.set(vsSamplers_[slot]);
    c.set(slot, 8);
  }
  // Taken over without a RenderTarget command, so choosing the same target next records nothing.
  renderTarget_ = defaultTarget;
  keptTextures_.clear();
  keptTextures_.push_back(Texture());
  for (uint32_t slot = 0; slot < 8; ++slot) {
    // Texture slots aren't carried over like the states above: the stored ids and the commands
    // both go to 0, since the references to the old textures were just dropped.
    psTextureIds_[slot] = 0;
    Command2D& c = record(K::PSTexture);
    c.set(uint32_t{0});
    c.set(slot, 4);
  }
  for (uint32_t slot = 0; slot < 8; ++slot) {
    vsTextureIds_[slot] = 0;
    Command2D& c = record(K::VSTexture);
    c.set(uint32_t{0});
    c.set(slot, 4);
  }
  vsSelection_ = kVSUnset;
  record(K::VSSelection).set(kVSUnset);
  keptVertexShaders_.clear();
  psSelection_ = kPSUnset;
  record(K::PSSelection).set(kPSUnset);
  keptPixelShaders_.clear();
  constantData_.clear();
  constantBuffers_.clear();
  record(K::NextBatch);
}

}  // namespace qil
