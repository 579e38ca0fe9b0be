// The packed render states every renderer describes its draws with, and their unpacking into
// the GPU layer's descriptions. Values carry Direct3D's enum numbers; the whole word is the key
// (bits that carry no field still count). Pure functions; any thread.
#pragma once

#include <cstdint>
#include <functional>

#include "graphics/RenderStatePresets.hpp"
#include "os/gpu/Gpu.hpp"

namespace qil {

// Bits 0-2 enable, 3-7 src, 8-12 dest, 13-15 op, 16-18 alpha-to-coverage, 19-23 src alpha,
// 24-28 dest alpha, 29-31 alpha op (render target 0; write mask all, independent blend off).
using BlendState = uint32_t;
// Low word: bits 0-1 fill, 2-3 cull, 4 front counter-clockwise, 5 scissor, 6-7 anti-aliasing
// mode (0 multisample, else antialiased lines); high word: the signed depth bias.
using RasterizerState = uint64_t;
// The stencil half of a DepthStencilState (its bits 32-63 below), as a 32-bit word; reads and
// converts as the plain number.
struct StencilState {
  uint32_t value = 0;
  constexpr StencilState() = default;
  constexpr StencilState(uint32_t packed) : value(packed) {}
  constexpr operator uint32_t() const { return value; }
  // 0 stencil off, 1 increment on pass, 2 decrement on pass, 3 replace on pass; the comparison
  // always passes and the other operations keep. Another index gives preset 0.
  static StencilState Preset(int32_t index);
};
// Bits 0-7 depth enable, 8-15 write mask, 16-31 depth function, 32-63 the stencil half:
// 0-3 enable, 4-7 the 2D renderer's colour-off flag (not part of the state object), 8-11 front
// function, 12-15 front pass, 16-19 front fail, 20-23 back function, 24-27 back pass, 28-31 fail.
// Reads, compares and converts as the plain 64-bit number.
struct DepthStencilState {
  uint64_t value = 0;
  constexpr DepthStencilState() = default;
  constexpr DepthStencilState(uint64_t packed) : value(packed) {}
  constexpr operator uint64_t() const { return value; }
  // 0 depth off (no test, no write, always), 1 depth on (test, write, greater-equal); the
  // stencil half is StencilState preset 0. Another index gives preset 0.
  static DepthStencilState Preset(int32_t index);
};
static_assert(sizeof(StencilState) == 4 && sizeof(DepthStencilState) == 8);
// Bits 0-3 address U, 4-7 address V, 8-15 address W, 16-23 filter, 24-31 max anisotropy.
using SamplerState = uint64_t;

os::gpu::BlendDesc UnpackBlendState(BlendState state);
os::gpu::RasterizerDesc UnpackRasterizerState(RasterizerState state);
os::gpu::DepthStencilDesc UnpackDepthStencilState(DepthStencilState state);
os::gpu::SamplerDesc UnpackSamplerState(SamplerState state);

inline StencilState StencilState::Preset(int32_t index) {
  return RenderStatePresets::Stencil(index);
}
inline DepthStencilState DepthStencilState::Preset(int32_t index) {
  return RenderStatePresets::DepthStencil(index);
}

}  // namespace qil

// Packed states are keys of the state caches.
template <>
struct std::hash<qil::StencilState> {
  size_t operator()(qil::StencilState s) const noexcept { return std::hash<uint32_t>()(s.value); }
};
template <>
struct std::hash<qil::DepthStencilState> {
  size_t operator()(qil::DepthStencilState s) const noexcept {
    return std::hash<uint64_t>()(s.value);
  }
};
