// The presets read through the state unpacking the GPU back end uses: what each one does to a
// draw, not how its word is spelled.
#include "graphics/RenderStatePresets.hpp"

#include <gtest/gtest.h>

#include <unordered_map>

#include "graphics/RenderStates.hpp"

namespace qil {
namespace {

namespace gpu = os::gpu;

// Each case's stencil word goes through UnpackDepthStencilState, so the checks are on decoded
// fields rather than bits. Indices 4 and -1 lie on either side of the valid range 0 to 3 and must
// both decode to a disabled stencil.
TEST(RenderStatePresets, StencilPresetsAlwaysPassAndDifferInWhatAPassDoes) {
  const struct {
    int32_t index;
    bool enabled;
    uint32_t onPass;
  } cases[] = {
      {0, false, gpu::StencilOpKeep}, {1, true, gpu::StencilOpIncr},
      {2, true, gpu::StencilOpDecr},  {3, true, gpu::StencilOpReplace},
      {4, false, gpu::StencilOpKeep}, {-1, false, gpu::StencilOpKeep},  // another: preset 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    // The stencil word belongs in the upper 32 bits of the packed state. It is widened to 64 bits
    // before the shift, since shifting a 32-bit value by 32 is undefined. The depth half stays
    // zero here, so only stencil fields are checked.
    const gpu::DepthStencilDesc d =
        UnpackDepthStencilState(uint64_t{StencilState::Preset(c.index)} << 32);
    EXPECT_EQ(d.stencilEnable, c.enabled);
    // Both faces must decode alike, so that a shape changes the stencil the same way whichever way
    // it is wound.
    for (const gpu::DepthStencilOpDesc& face : {d.frontFace, d.backFace}) {
      EXPECT_EQ(face.stencilFunc, gpu::ComparisonAlways);
      EXPECT_EQ(face.stencilPassOp, c.onPass);
      EXPECT_EQ(face.stencilFailOp, gpu::StencilOpKeep);
      EXPECT_EQ(face.stencilDepthFailOp, gpu::StencilOpKeep);
    }
  }
  // The fallback has to give the identical word, not just an equivalent state, because caches key
  // on the word.
  EXPECT_EQ(StencilState::Preset(4), StencilState::Preset(0));
  EXPECT_EQ(StencilState::Preset(2), RenderStatePresets::Stencil(2));
}

// Greater-or-equal counts as nearer because larger depth values are closer here: over a stored
// 0.5, a fragment at 0.7 passes and one at 0.3 fails.
TEST(RenderStatePresets, DepthPresetsAreOffOrTestAndWriteNearerOrEqualWithTheStencilOff) {
  const struct {
    int32_t index;
    bool enabled;
    uint32_t write, func;
  } cases[] = {
      {0, false, gpu::DepthWriteZero, gpu::ComparisonAlways},
      {1, true, gpu::DepthWriteAll, gpu::ComparisonGreaterEqual},
      {2, false, gpu::DepthWriteZero, gpu::ComparisonAlways},  // another: preset 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    const DepthStencilState word = DepthStencilState::Preset(c.index);
    EXPECT_EQ(word, RenderStatePresets::DepthStencil(c.index));
    const gpu::DepthStencilDesc d = UnpackDepthStencilState(word);
    EXPECT_EQ(d.depthEnable, c.enabled);
    EXPECT_EQ(d.depthWriteMask, c.write);
    EXPECT_EQ(d.depthFunc, c.func);
    EXPECT_FALSE(d.stencilEnable);
    // The upper half must be exactly stencil preset 0, so a depth preset used alone leaves the
    // stencil off.
    EXPECT_EQ(uint32_t(word >> 32), StencilState::Preset(0));
  }
}

// The packed states stay plain numbers to the code that combines them and to the caches that
// key on them.
TEST(RenderStatePresets, PackedStatesCombineAndKeyLikeTheirWords) {
  // The mask keeps only the depth half of preset 1. Without it, that preset's own stencil half
  // would be ORed into the bits of stencil preset 3.
  const DepthStencilState writing =
      (uint64_t{StencilState::Preset(3)} << 32) | (DepthStencilState::Preset(1) & 0xFFFFFFFF);
  const gpu::DepthStencilDesc d = UnpackDepthStencilState(writing);
  EXPECT_TRUE(d.depthEnable);
  EXPECT_TRUE(d.stencilEnable);
  EXPECT_EQ(d.frontFace.stencilPassOp, gpu::StencilOpReplace);
  // Four increments land on three keys: depth preset 0 twice, by both ways of obtaining it, then
  // preset 1 and the combined word.
  std::unordered_map<DepthStencilState, int> cache;
  ++cache[DepthStencilState::Preset(0)];
  ++cache[DepthStencilState::Preset(1)];
  ++cache[DepthStencilState(RenderStatePresets::DepthStencil(0))];
  ++cache[writing];
  // The size is checked before the lookup below, because operator[] would insert a missing key and
  // change it.
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_EQ(cache[DepthStencilState::Preset(0)], 2);
}

TEST(RenderStatePresets, TwoDimensionalPresetsBlendBySourceAlphaAndDifferInDepthAndCulling) {
  const auto& flat = RenderStatePresets::State2DPreset(0);
  const auto& depth = RenderStatePresets::State2DPreset(1);
  // This loop holds what the two presets share; their differences are checked after it.
  for (const auto* preset : {&flat, &depth}) {
    EXPECT_EQ(preset->transform, (std::array<float, 6>{1, 0, 0, 1, 0, 0})) << "identity";
    // Colour over the target by the source's alpha; the target's alpha is kept.
    const gpu::RenderTargetBlendDesc blend = UnpackBlendState(preset->blend).renderTarget[0];
    EXPECT_TRUE(blend.blendEnable);
    // For example, a source red of 200 with alpha 0.25 over a target red of 100 gives 50 + 75 =
    // 125.
    EXPECT_EQ(blend.srcBlend, gpu::BlendSrcAlpha);
    EXPECT_EQ(blend.destBlend, gpu::BlendInvSrcAlpha);
    EXPECT_EQ(blend.blendOp, gpu::BlendOpAdd);
    // Alpha has its own factors: source times 0 plus target times 1, so drawing at alpha 0.5 onto
    // an opaque target leaves it opaque.
    EXPECT_EQ(blend.srcBlendAlpha, gpu::BlendZero);
    EXPECT_EQ(blend.destBlendAlpha, gpu::BlendOne);
    EXPECT_EQ(blend.blendOpAlpha, gpu::BlendOpAdd);
    const gpu::RasterizerDesc rasterizer = UnpackRasterizerState(preset->rasterizer);
    EXPECT_EQ(rasterizer.fillMode, gpu::FillSolid);
    EXPECT_FALSE(rasterizer.scissorEnable);
    // The empty rectangle clips nothing, because the scissor test is off.
    EXPECT_EQ(preset->scissor, (std::array<int32_t, 4>{0, 0, 0, 0}));
    for (uint64_t sampler : preset->vertexSamplers) {
      const gpu::SamplerDesc s = UnpackSamplerState(sampler);
      EXPECT_EQ(s.filter, gpu::FilterMinMagMipLinear);
      EXPECT_EQ(s.addressU, gpu::AddressWrap);
      EXPECT_EQ(s.addressV, gpu::AddressWrap);
    }
    EXPECT_EQ(preset->z, 0);
    EXPECT_EQ(preset->stencilReference, 0);
  }
  // With no culling, the flat preset also draws shapes whose winding a mirroring transform has
  // reversed; the depth preset drops back faces.
  EXPECT_EQ(UnpackRasterizerState(flat.rasterizer).cullMode, gpu::CullNone);
  EXPECT_EQ(UnpackRasterizerState(depth.rasterizer).cullMode, gpu::CullBack);
  EXPECT_EQ(flat.depthStencil, RenderStatePresets::DepthStencil(0));
  EXPECT_EQ(depth.depthStencil, RenderStatePresets::DepthStencil(1));
  // The depth preset samples its first four textures anisotropically; the rest as the flat one.
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(UnpackSamplerState(flat.pixelSamplers[i]).filter, gpu::FilterMinMagMipLinear);
    EXPECT_EQ(UnpackSamplerState(depth.pixelSamplers[i]).filter,
              i < 4 ? gpu::FilterAnisotropic : gpu::FilterMinMagMipLinear);
  }
  // Another index gives preset 0.
  const auto& other = RenderStatePresets::State2DPreset(2);
  // Packed words are compared directly here, so the fallback must match bit for bit.
  EXPECT_EQ(other.rasterizer, flat.rasterizer);
  EXPECT_EQ(other.depthStencil, flat.depthStencil);
  EXPECT_EQ(other.pixelSamplers, flat.pixelSamplers);
}

}  // namespace
}  // namespace qil
