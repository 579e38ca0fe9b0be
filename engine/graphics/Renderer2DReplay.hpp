// The replay of one frame of 2D commands: what it needs of the graphics components
// (IRenderer2DDevice: targets, shaders, textures, state caches, constants) and the replay
// itself, which uploads the batches and issues the draws on the GPU context. The 2D renderer
// component implements the device over the engine's components; tests give their own.
// Main thread.
#pragma once

#include <cstdint>

#include "graphics/CommandList2D.hpp"
#include "graphics/SpriteBatcher.hpp"
#include "os/gpu/Gpu.hpp"

namespace qil {

class IRenderer2DDevice {
 public:
  virtual ~IRenderer2DDevice() = default;
  virtual os::gpu::Context& context() = 0;
  virtual void bindSpriteLayout() = 0;
  // The layout without vertex input (shader quads).
  virtual void bindNullLayout() = 0;
  // The 2D target with its depth-stencil and a viewport of its size; returns the size.
  virtual Point bindDefaultTarget() = 0;
  // The target every frame starts with.
  virtual RenderTexture defaultTarget() = 0;
  virtual bool isDefaultTarget(uint32_t textureId) = 0;
  // That render texture alone (no depth-stencil) with a viewport of its size; returns it.
  virtual Point bindRenderTarget(uint32_t textureId) = 0;
  // The size of the target drawn into while recording, for dropping shapes outside it;
  // {0, 0} when unknown (nothing is dropped).
  virtual Point targetSize(uint32_t /*textureId*/) { return {0, 0}; }
  // Writes the two float4 values of the sprite vertex shader's constant buffer.
  virtual void writeSpriteConstants(const Float4& c0, const Float4& c1) = 0;
  virtual void bindSpriteConstants() = 0;
  virtual void setBlendState(BlendState state) = 0;
  virtual void setRasterizerState(RasterizerState state) = 0;
  virtual void setDepthStencilState(DepthStencilState state) = 0;
  virtual void setStencilValue(uint8_t value) = 0;
  virtual void setScissorRect(const Rect& rect) = 0;
  virtual void setSampler(ShaderStage stage, uint32_t slot, SamplerState state) = 0;
  virtual void setTexture(ShaderStage stage, uint32_t slot, uint32_t textureId) = 0;
  virtual void setStandardVS(uint32_t index) = 0;
  virtual void setStandardPS(uint32_t index) = 0;
  virtual void setCustomVS(uint32_t id) = 0;
  virtual void setCustomPS(uint32_t id) = 0;
  // Binds the buffer to (stage, slot) and writes `count` float4 values into it.
  virtual void uploadConstants(ShaderStage stage, uint32_t slot, const ConstantBufferBase* buffer,
                               const Float4* data, uint32_t count) = 0;
};

// P = (2/w, 0, 0, -2/h, -1, 1) for a target of w x h.
Mat3x2 Projection2D(Point size);
// The sprite constants of transform T, projection P and depth z: (M11, M12, M31, M32) and
// (M21, M22, z / 65535, 1) with M = T then P.
void SpriteConstants(const Mat3x2& t, const Mat3x2& p, uint16_t z, Float4* c0, Float4* c1);
// The built-in pixel shader a selection replays to (-1: none) under the colour-off flag.
int32_t PixelShaderFor(int32_t selection, bool colorOff);

// A part of a frame's Draw commands: for the n-th Draw command, the index ranges
// ranges[starts[n]] .. ranges[starts[n + 1] - 1], each `first` (from the draw's first index)
// and `count`, in order; a Draw command past the end of `starts` is drawn whole.
struct DrawParts {
  struct Range {
    uint32_t first = 0, count = 0;
  };
  Array<uint32_t> starts;
  Array<Range> ranges;
};

// Replays the commands; returns the number of Draw commands drawn, whole or in part. The
// draws of a batch whose upload failed are skipped; with `parts`, each Draw command draws
// only its ranges there (none: it is skipped).
int32_t Replay2D(const CommandList2D& list, SpriteBatcher& batcher, IRenderer2DDevice& device,
                 const DrawParts* parts = nullptr);

}  // namespace qil
