// The preset tables, built once by the thread-safe initialisation of local statics.
#include "graphics/RenderStatePresets.hpp"

namespace qil {
namespace RenderStatePresets {

// Packed state words come from table lookup here: DepthStencil places Stencil's preset 0 above a
// depth half, and State2DPreset fills its two states from DepthStencil. An index outside a table,
// negative included, falls back to entry 0.
uint32_t Stencil(int32_t index) {
  static constexpr uint32_t kPresets[4] = {0x11811800, 0x17817811, 0x18818811, 0x13813811};
  return kPresets[(index >= 0 && index < 4) ? index : 0];
}

uint64_t DepthStencil(int32_t index) {
  static constexpr uint32_t kDepth[2] = {0x00080000, 0x00070101};
  const uint64_t stencil = Stencil(0);
  // Index 1 gives 0x1181180000070101. The stencil word must already be 64 bits wide, or the shift
  // by 32 would be undefined.
  return (stencil << 32) | kDepth[(index == 1) ? 1 : 0];
}

const State2D& State2DPreset(int32_t index) {
  static const std::array<State2D, 2> kPresets = [] {
    constexpr uint64_t kSampler = 0x10150111;
    State2D base{};
    base.transform = {1, 0, 0, 1, 0, 0};
    base.blend = kAlphaBlend;
    base.rasterizer = 7;
    base.depthStencil = DepthStencil(0);
    base.scissor = {0, 0, 0, 0};
    base.vertexSamplers.fill(kSampler);
    base.pixelSamplers.fill(kSampler);
    base.z = 0;
    base.stencilReference = 0;
    // Copied only once base is complete, so preset 1 differs in just the fields set below.
    State2D depth = base;
    depth.rasterizer = 15;
    depth.depthStencil = DepthStencil(1);
    for (int i = 0; i < 4; ++i) depth.pixelSamplers[i] = 0x10550111;
    return std::array<State2D, 2>{base, depth};
  }();
  return kPresets[(index == 1) ? 1 : 0];
}

}  // namespace RenderStatePresets
}  // namespace qil
