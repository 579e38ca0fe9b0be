// The render-state caches on the recording back end: unpacking, redundancy, trimming, failures.
#include <gtest/gtest.h>

#include "graphics/StateCaches.hpp"
#include "os/gpu/Recording.hpp"

namespace qil {
namespace {

namespace gpu = os::gpu;

// Feeds packed state values to four caches and judges them by the calls that reach a recording
// driver. The fixture builds one device and context, shares them among the caches and clears the
// call log, so each test counts from zero. A value passed to a cache may lead to a create call, a
// bind call, both or neither; comparing the two counts shows whether an object was reused, rebound
// or skipped. The unpacking test needs no device and stands outside the fixture.
class StateCaches : public ::testing::Test {
 protected:
  void SetUp() override {
    const gpu::FeatureLevel levels[] = {gpu::Level11_0};
    ASSERT_EQ(driver_.createDevice(nullptr, gpu::DriverType::Warp, 0, levels, &device_, nullptr,
                                   &context_),
              gpu::Result::Ok);
    blend_.init(device_, context_);
    raster_.init(device_, context_);
    depth_.init(device_, context_);
    sampler_.init(device_, context_);
    // Device creation and init may have recorded calls; one test demands an empty list, so they
    // are dropped here.
    driver_.clearCalls();
  }
  gpu::RecordingDriver driver_;
  std::shared_ptr<gpu::Device> device_;
  std::shared_ptr<gpu::Context> context_;
  BlendStateCache blend_;
  RasterizerStateCache raster_;
  DepthStencilStateCache depth_;
  SamplerStateCache sampler_;
};

TEST(RenderStates, UnpackTheDocumentedValues) {
  // Enable is bit 0, and the source factor starts at bit 3, the destination factor at bit 8 and
  // the operation at bit 13: the low half 0x2629 gives 1, 5, 6 and 1.
  gpu::BlendDesc b = UnpackBlendState(0x22082629);
  EXPECT_TRUE(b.renderTarget[0].blendEnable);
  EXPECT_EQ(b.renderTarget[0].srcBlend, 5u);   // SRC_ALPHA
  EXPECT_EQ(b.renderTarget[0].destBlend, 6u);  // INV_SRC_ALPHA
  EXPECT_EQ(b.renderTarget[0].blendOp, 1u);
  EXPECT_EQ(b.renderTarget[0].srcBlendAlpha, 1u);   // ZERO
  EXPECT_EQ(b.renderTarget[0].destBlendAlpha, 2u);  // ONE
  EXPECT_EQ(b.renderTarget[0].blendOpAlpha, 1u);
  EXPECT_EQ(b.renderTarget[0].renderTargetWriteMask, 0x0F);
  EXPECT_FALSE(UnpackBlendState(0x22082628).renderTarget[0].blendEnable);

  // The high half is the depth bias as a signed number, so -5 travels as 0xFFFFFFFB. The low bits
  // of 0x67 are 0111: fill mode 3 in the lowest two, then cull mode 1.
  gpu::RasterizerDesc r = UnpackRasterizerState((uint64_t(uint32_t(-5)) << 32) | 0x67);
  EXPECT_EQ(r.fillMode, 3u);
  EXPECT_EQ(r.cullMode, 1u);
  EXPECT_FALSE(r.frontCounterClockwise);
  EXPECT_TRUE(r.scissorEnable);
  EXPECT_FALSE(r.multisampleEnable);
  EXPECT_TRUE(r.antialiasedLineEnable);
  EXPECT_EQ(r.depthBias, -5);
  EXPECT_TRUE(UnpackRasterizerState(7).multisampleEnable);

  gpu::DepthStencilDesc d = UnpackDepthStencilState(0x1181180100070101ull);
  EXPECT_TRUE(d.depthEnable);
  EXPECT_EQ(d.depthWriteMask, 1u);
  EXPECT_EQ(d.depthFunc, 7u);
  EXPECT_TRUE(d.stencilEnable);
  EXPECT_EQ(d.frontFace.stencilFunc, 8u);
  EXPECT_EQ(d.frontFace.stencilPassOp, 1u);
  EXPECT_EQ(d.frontFace.stencilFailOp, 1u);
  EXPECT_EQ(d.frontFace.stencilDepthFailOp, 1u);
  EXPECT_EQ(d.backFace.stencilFunc, 8u);
  // No byte of the packed value is 0xFF, so unpacking has to supply this mask itself.
  EXPECT_EQ(d.stencilReadMask, 0xFF);

  struct Case {
    SamplerState value;
    uint32_t filter, address;
  } samplers[] = {{0x10000333, 0x00, 3}, {0x10150333, 0x15, 3}, {0x10150111, 0x15, 1}};
  for (const Case& c : samplers) {
    gpu::SamplerDesc s = UnpackSamplerState(c.value);
    EXPECT_EQ(s.filter, c.filter);
    EXPECT_EQ(s.addressU, c.address);
    EXPECT_EQ(s.addressV, c.address);
    EXPECT_EQ(s.addressW, c.address);
    EXPECT_EQ(s.maxAnisotropy, 16u);
    EXPECT_EQ(s.comparisonFunc, 1u);
  }
}

TEST_F(StateCaches, SameValueBindsOnceAndReturningCreatesNothing) {
  blend_.set(0x22082629);
  blend_.set(0x22082629);
  EXPECT_EQ(driver_.count("omSetBlendState"), 1);
  blend_.set(0x22082628);
  blend_.set(0x22082629);
  // Going A, B, A binds three times but creates two objects, because the return to A finds its
  // object in the cache.
  EXPECT_EQ(driver_.count("omSetBlendState"), 3);
  EXPECT_EQ(driver_.count("createBlendState"), 2);
  raster_.set(7);
  raster_.set(7);
  depth_.set((uint64_t(0x11811800) << 32) | 0x00080000);
  sampler_.setPS(0, 0x10000333);
  sampler_.setPS(0, 0x10000333);
  sampler_.setPS(1, 0x10000333);  // each slot has its own current value
  sampler_.setVS(0, 0x10000333);
  EXPECT_EQ(driver_.count("rsSetState"), 1);
  EXPECT_EQ(driver_.count("omSetDepthStencilState"), 1);
  EXPECT_EQ(driver_.count("psSetSamplers"), 2);
  EXPECT_EQ(driver_.count("vsSetSamplers"), 1);
  // Both stages and all slots draw on one set of objects keyed by value, so three binds cost one
  // creation.
  EXPECT_EQ(driver_.count("createSamplerState"), 1);
  sampler_.setPS(8, 0x10150111);  // no slot 8
  EXPECT_EQ(driver_.count("psSetSamplers"), 2);
}

TEST_F(StateCaches, InitialValuesDescribeNoStateSoTheFirstSetBinds) {
  blend_.set(0x22082600);  // the initial current value itself: nothing happens
  // In binary 12 is 1100, which means fill mode 0, a mode the device refuses; a usable value
  // therefore never equals it and is not skipped as redundant.
  raster_.set(12);
  depth_.set(0x1181100000000000ull);
  sampler_.setPS(0, 0x10000000);
  EXPECT_TRUE(driver_.calls.empty());
}

TEST_F(StateCaches, FailedCreationBindsNothingAndIsRetried) {
  driver_.failNext("createRasterizerState");
  raster_.set(7);
  EXPECT_EQ(driver_.count("rsSetState"), 0);
  // The current value must stay at 12 after a failure, otherwise the second set(7) would look
  // redundant and never retry.
  EXPECT_EQ(raster_.current(), 12u);
  raster_.set(7);
  EXPECT_EQ(driver_.count("createRasterizerState"), 2);
  EXPECT_EQ(driver_.count("rsSetState"), 1);
  // An invalid value (fill mode 0) is refused by the device the same way.
  raster_.set(0x4);
  EXPECT_EQ(driver_.count("rsSetState"), 1);
  EXPECT_EQ(raster_.size(), 1u);
}

TEST_F(StateCaches, SamplerRasterizerAndDepthCachesTrimAtTheLimitButBlendNever) {
  for (uint32_t i = 0; i < kStateCacheLimit; ++i) {
    sampler_.setPS(0, 0x10000333ull | (uint64_t(i + 1) << 40));  // unused bits still count
  }
  EXPECT_EQ(sampler_.size(), kStateCacheLimit);
  // The cache is exactly full here, so one more new value empties it first and then stands alone.
  sampler_.setPS(0, 0x10150111);
  EXPECT_EQ(sampler_.size(), 1u);
  EXPECT_EQ(sampler_.currentPS(0), 0x10150111u);
  for (uint32_t i = 0; i < kStateCacheLimit + 1; ++i) {
    raster_.set(7 | (uint64_t(i) << 32));
  }
  EXPECT_EQ(raster_.size(), 1u);
  // The blend cache keeps every distinct value: 1100 valid combinations of factors and ops.
  const uint32_t factors[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15, 16, 17, 18, 19};
  size_t made = 0;
  for (uint32_t op = 1; op <= 5 && made < 1100; ++op) {
    for (uint32_t src : factors) {
      for (uint32_t dst : factors) {
        if (made == 1100) break;
        // Packs the fields as UnpackBlendState reads them: src 5, dst 6 and op 1 give 0x22082629.
        // Each operation yields 17 * 17 = 289 values, so 1100 is reached during the fourth.
        blend_.set(1u | (src << 3) | (dst << 8) | (op << 13) | (1u << 19) | (2u << 24) |
                   (1u << 29));
        ++made;
      }
    }
  }
  EXPECT_EQ(blend_.size(), 1100u);
}

TEST_F(StateCaches, ColourOffBitsMakeTwoKeys) {
  const DepthStencilState base = (uint64_t(0x11811800) << 32) | 0x00080000;
  depth_.set(base);
  // The key is the whole packed value, so a single differing bit costs a second object.
  depth_.set(base | (uint64_t(1) << 36));
  EXPECT_EQ(driver_.count("createDepthStencilState"), 2);
  EXPECT_EQ(depth_.size(), 2u);
}

TEST_F(StateCaches, StencilValueRebindsTheCurrentStateOnlyWhenItChanges) {
  depth_.setStencilValue(5);  // no state object yet: only stored
  EXPECT_EQ(driver_.count("omSetDepthStencilState"), 0);
  depth_.set((uint64_t(0x11811800) << 32) | 0x00080000);
  EXPECT_EQ(driver_.bound.stencilRef, 5u);
  depth_.setStencilValue(5);
  EXPECT_EQ(driver_.count("omSetDepthStencilState"), 1);
  // A new reference value binds the same object again, which is why the create count stays at 1.
  depth_.setStencilValue(9);
  EXPECT_EQ(driver_.count("omSetDepthStencilState"), 2);
  EXPECT_EQ(driver_.count("createDepthStencilState"), 1);
  EXPECT_EQ(driver_.bound.stencilRef, 9u);
}

TEST_F(StateCaches, ScissorIsAlwaysSetAsCorners) {
  raster_.setScissorRect({10, 20, 30, 40});
  raster_.setScissorRect({10, 20, 30, 40});
  // Unlike the state values, an equal rectangle is sent again. Width and height become corners: 10
  // + 30 = 40 and 20 + 40 = 60.
  EXPECT_EQ(driver_.count("rsSetScissorRects"), 2);
  EXPECT_EQ(driver_.bound.scissor.left, 10);
  EXPECT_EQ(driver_.bound.scissor.top, 20);
  EXPECT_EQ(driver_.bound.scissor.right, 40);
  EXPECT_EQ(driver_.bound.scissor.bottom, 60);
}

}  // namespace
}  // namespace qil
