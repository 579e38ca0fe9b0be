// A copy of the 2D renderer's render states (transform, blend, rasterizer, depth-stencil,
// scissor, the 16 samplers, z and the stencil reference), taken before other code changes
// them and written back afterwards. Textures, render target, custom shaders and constants are
// not part of it. Main thread.
#pragma once

#include <array>
#include <cstdint>

#include "graphics/IQuillonRenderer2D.hpp"
#include "graphics/RenderStatePresets.hpp"

namespace qil {

class Renderer2DStateSnapshot {
 public:
  // The renderer's current states.
  explicit Renderer2DStateSnapshot(IQuillonRenderer2D& renderer);
  // A preset's states (its scissor given as left, top, right, bottom).
  explicit Renderer2DStateSnapshot(const RenderStatePresets::State2D& preset);

  // Through the setters, in the order transform, blend, rasterizer, depth-stencil, scissor,
  // stencil value, vertex samplers 0-7, pixel samplers 0-7, z.
  void restore(IQuillonRenderer2D& renderer) const;

  Mat3x2 transform;
  BlendState blend = 0;
  RasterizerState rasterizer = 0;
  DepthStencilState depthStencil = 0;
  Rect scissor;
  std::array<SamplerState, 8> vertexSamplers{};
  std::array<SamplerState, 8> pixelSamplers{};
  uint16_t z = 0;
  uint8_t stencilValue = 0;
};

}  // namespace qil
