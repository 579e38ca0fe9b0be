// The packed preset words.
#include "graphics/RenderStatePresets.hpp"

#include <gtest/gtest.h>

namespace qil {
namespace {

TEST(RenderStatePresets, StencilAndDepthStencilWords) {
  EXPECT_EQ(RenderStatePresets::Stencil(0), 0x11811800u);
  EXPECT_EQ(RenderStatePresets::Stencil(1), 0x17817811u);
  EXPECT_EQ(RenderStatePresets::Stencil(2), 0x18818811u);
  EXPECT_EQ(RenderStatePresets::Stencil(3), 0x13813811u);
  EXPECT_EQ(RenderStatePresets::Stencil(4), 0x11811800u) << "out of range gives preset 0";
  EXPECT_EQ(RenderStatePresets::DepthStencil(0), 0x1181180000080000u);
  EXPECT_EQ(RenderStatePresets::DepthStencil(1), 0x1181180000070101u);
}

TEST(RenderStatePresets, TwoDimensionalPresetsDifferOnlyInDepthRasterizerAndPixelSamplers) {
  const auto& flat = RenderStatePresets::State2DPreset(0);
  const auto& depth = RenderStatePresets::State2DPreset(1);
  for (const auto* preset : {&flat, &depth}) {
    EXPECT_EQ(preset->transform, (std::array<float, 6>{1, 0, 0, 1, 0, 0}));
    EXPECT_EQ(preset->blend, 0x22082629u);
    EXPECT_EQ(preset->scissor, (std::array<int32_t, 4>{0, 0, 0, 0}));
    for (uint64_t sampler : preset->vertexSamplers) EXPECT_EQ(sampler, 0x10150111u);
    EXPECT_EQ(preset->z, 0);
    EXPECT_EQ(preset->stencilReference, 0);
  }
  EXPECT_EQ(flat.rasterizer, 7u);
  EXPECT_EQ(depth.rasterizer, 15u);
  EXPECT_EQ(flat.depthStencil, RenderStatePresets::DepthStencil(0));
  EXPECT_EQ(depth.depthStencil, RenderStatePresets::DepthStencil(1));
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(flat.pixelSamplers[i], 0x10150111u);
    EXPECT_EQ(depth.pixelSamplers[i], i < 4 ? 0x10550111u : 0x10150111u);
  }
}

}  // namespace
}  // namespace qil
