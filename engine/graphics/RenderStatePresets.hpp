// The render-state presets the frame loop, the full-screen passes and the 3D renderers start
// from, as the packed state words the graphics component takes: the stencil half, the whole
// depth-stencil word, and the two complete 2D states. Constant tables; any thread.
#pragma once

#include <array>
#include <cstdint>

namespace qil {
namespace RenderStatePresets {

// Blend states in BlendState's packing (graphics/RenderStates.hpp), render target 0. Straight
// alpha: colour = source x source alpha + target x (1 - source alpha), the target's alpha kept;
// the 2D renderer's and the forward renderer's default.
inline constexpr uint32_t kAlphaBlend = 0x22082629;
// The same factors with blending off, so the source replaces the target: the full-screen
// copies' state and the deferred renderer's default.
inline constexpr uint32_t kOpaqueBlend = 0x22082628;

// 0 stencil off, 1 increment on pass, 2 decrement on pass, 3 replace on pass; the comparison
// always passes and the other operations keep. Another index gives preset 0.
uint32_t Stencil(int32_t index);
// Low half 0 depth off (no test, no write, always) or 1 depth on (test, write, greater-equal);
// the high half is stencil preset 0. Another index gives preset 0.
uint64_t DepthStencil(int32_t index);

// A complete 2D renderer state, in the order the 2D renderer's snapshot holds it.
struct State2D {
  std::array<float, 6> transform;  // m11, m12, m21, m22, m31, m32
  uint32_t blend;
  uint64_t rasterizer;
  uint64_t depthStencil;
  std::array<int32_t, 4> scissor;  // left, top, right, bottom
  std::array<uint64_t, 8> vertexSamplers;
  std::array<uint64_t, 8> pixelSamplers;
  uint16_t z;
  uint8_t stencilReference;
};

// 0: the 2D defaults (rasterizer 7, depth off); 1: rasterizer 15, depth on, pixel samplers 0..3
// 0x10550111. Another index gives preset 0.
const State2D& State2DPreset(int32_t index);

}  // namespace RenderStatePresets
}  // namespace qil
