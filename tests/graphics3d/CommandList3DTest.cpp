// Recording rules, the reset's records and the instance store of the 3D command lists; the
// store's uploads on the recording GPU back end.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "graphics/RenderStatePresets.hpp"
#include "graphics3d/CommandList3D.hpp"
#include "graphics3d/Graphics3DTestSupport.hpp"

namespace qil {
namespace {

namespace gpu = os::gpu;

// The deferred renderer's kinds, which the fixture's list records.
constexpr const CommandKinds3D& k = kDeferredCommandKinds;

// Checks what the 3D command list records, by comparing sequences of record kinds and the payload
// words beside them. A reset writes a fixed opening of 43 records carrying the current state;
// later calls append to it only if they change something, and equal draws are folded together. The
// instance store works beside the list: adding instances may append a batch record to it, and the
// batches are later uploaded one by one, in order. Its tests write a marker into each matrix and
// read it back from the GPU buffer to see where a batch landed.
std::vector<uint32_t> Kinds(const CommandList3D& list, size_t from = 0) {
  std::vector<uint32_t> kinds;
  for (size_t i = from; i < list.commands().size(); ++i) kinds.push_back(list.commands()[i].kind);
  return kinds;
}

class CommandList : public ::testing::Test {
 protected:
  // Resetting at once gives each test a list that already holds the opening records; tests
  // therefore remember size() and look only at what follows.
  CommandList() : list_(kDeferredCommandKinds, RenderStatePresets::kOpaqueBlend) { list_.reset(); }
  size_t size() const { return list_.commands().size(); }

  CommandList3D list_;
};

// Tests here index this order directly: 7 single records, then 4 groups of 8 slots, then 4 closing
// records, 43 in all. Pixel-shader samplers start at 7, vertex-shader samplers at 15, pixel-shader
// textures at 23, vertex-shader textures at 31, and the two selections are 39 and 40. Adding or
// moving a record shifts those indices.
TEST_F(CommandList, ResetRecordsTheCarriedStateInOrder) {
  std::vector<uint32_t> expected{k.listStart,    k.camera,  k.blend,  k.rasterizer,
                                 k.depthStencil, k.stencil, k.scissor};
  // Pixel-shader samplers, then vertex-shader ones; the same for textures.
  expected.insert(expected.end(), 8, k.psSampler);
  expected.insert(expected.end(), 8, k.vsSampler);
  expected.insert(expected.end(), 8, k.psTexture);
  expected.insert(expected.end(), 8, k.vsTexture);
  expected.insert(expected.end(), {k.vsSelection, k.psSelection, k.meshBind, k.nextInstanceBatch});
  EXPECT_EQ(Kinds(list_), expected);
  EXPECT_EQ(expected.size(), 43u);
  EXPECT_EQ(list_.commands()[2].payload[0], RenderStatePresets::kOpaqueBlend);
  EXPECT_EQ(list_.commands()[3].payload[0], 0x0Fu);
  EXPECT_EQ(list_.commands()[7].payload[0], 0x10550111u);
  // Record 14 is the last pixel-shader sampler, 7 + 7.
  EXPECT_EQ(list_.commands()[14].payload[2], 7u);  // slot
  EXPECT_EQ(list_.commands()[39].payload[0], 2u);  // vertex shader: none
  EXPECT_EQ(list_.commands()[40].payload[0], 3u);  // pixel shader: none
  EXPECT_EQ(list_.cameras().size(), 1u);
  EXPECT_EQ(list_.getCamera().eyePosition, (Vec3{0, 4, -16}));
}

TEST_F(CommandList, StatesCarryOverButTexturesAndMeshesDoNot) {
  Camera camera;
  camera.eyePosition = {1, 2, 3};
  list_.setCamera(camera);
  list_.setCamera(Camera());
  // Of the cameras set since the last reset, only the latest survives the next one, as the first
  // entry of a camera list of size 1.
  list_.setCamera(camera);
  list_.setBlendState(0x1234);
  list_.setSamplerState(1, 3, 0x77);
  Mesh mesh;
  list_.bindMesh(mesh);  // id 0 is already bound after a reset: nothing recorded
  list_.reset();
  EXPECT_EQ(size(), 43u);
  EXPECT_EQ(list_.cameras().size(), 1u);
  EXPECT_EQ(list_.getCamera().eyePosition, (Vec3{1, 2, 3}));
  EXPECT_EQ(list_.commands()[2].payload[0], 0x1234u);
  // Stage 1 is the pixel shader, whose samplers start at record 7, so slot 3 is record 10. The
  // same slot of stage 0 keeps its default.
  EXPECT_EQ(list_.commands()[7 + 3].payload[0], 0x77u);
  EXPECT_EQ(list_.getSamplerStates(1)[3], 0x77u);
  EXPECT_EQ(list_.getSamplerStates(0)[3], CommandList3D::kDefaultSampler);
}

TEST_F(CommandList, OnlyChangesAreRecorded) {
  const size_t start = size();
  // These four calls repeat the values the reset has just recorded, so they must add nothing.
  list_.setBlendState(RenderStatePresets::kOpaqueBlend);
  list_.setRasterizerState(0x0F);
  list_.setStencilValue(0);
  list_.setScissorRect({});
  EXPECT_EQ(size(), start);
  list_.setBlendState(RenderStatePresets::kAlphaBlend);
  list_.setBlendState(RenderStatePresets::kAlphaBlend);
  // Differs from the current key 0x0F only above bit 31, so it is recorded only if the comparison
  // covers all 64 bits. The low word goes to payload[0], the high word, 1, to payload[1].
  list_.setRasterizerState(0x1'0000'000Full);
  list_.setScissorRect({1, 2, 3, 4});
  list_.setStencilValue(9);
  // This call and the five after it leave no record: the slot or stage is out of range, or the
  // value is already set.
  list_.setSamplerState(0, 8, 1);  // slot past 7
  list_.setSamplerState(2, 0, 1);  // no such stage
  list_.setSamplerState(1, 0, CommandList3D::kDefaultSampler);
  list_.setTexture(2, 0, Texture());
  list_.setTexture(1, 8, Texture());
  list_.setTexture(1, 0, Texture());  // id 0 is already there
  EXPECT_EQ(Kinds(list_, start),
            (std::vector<uint32_t>{k.blend, k.rasterizer, k.scissor, k.stencil}));
  EXPECT_EQ(list_.commands()[start + 1].payload[1], 1u);  // high word of the 64-bit key
  EXPECT_EQ(list_.getScissorRect(), (Rect{1, 2, 3, 4}));
  EXPECT_EQ(list_.commands()[start + 2].payload, (std::array<uint32_t, 4>{1, 2, 3, 4}));
}

// A draw is merged only into the record directly before it, and only with the same range and
// shaders; merging raises the instance count in payload[2], so two equal draws give {0, 36, 2, 0}.
// The first draw after a reset also records both selections, because the reset leaves them at
// none. Later draws record a selection only when it changes.
TEST_F(CommandList, SameRangeDrawsMergeIntoInstances) {
  const size_t start = size();
  list_.addDraw(0, 36, 0, 0);
  list_.addDraw(0, 36, 0, 0);
  EXPECT_EQ(Kinds(list_, start), (std::vector<uint32_t>{k.vsSelection, k.psSelection, k.meshDraw}));
  EXPECT_EQ(list_.commands().back().payload, (std::array<uint32_t, 4>{0, 36, 2, 0}));
  list_.addDraw(6, 30, 0, 0);  // another range
  list_.addDraw(6, 30, 0, 1);  // another pixel shader
  // Any record in between ends merging, so the equal draw that follows needs a record of its own.
  list_.append(kDeferredCommandKinds.nextInstanceBatch);
  list_.addDraw(6, 30, 0, 1);  // a record in between
  EXPECT_EQ(Kinds(list_, start),
            (std::vector<uint32_t>{k.vsSelection, k.psSelection, k.meshDraw, k.meshDraw,
                                   k.psSelection, k.meshDraw, k.nextInstanceBatch, k.meshDraw}));
}

// A second custom shader is refused until the first is reset. While one is set, draws leave that
// stage's selection alone, so the draw here records only the pixel-shader selection. Resetting
// records the "none" selection, 2 for vertex and 3 for pixel shaders, and a repeated reset records
// nothing.
TEST_F(CommandList, CustomShadersSetOnceUntilReset) {
  const size_t start = size();
  EXPECT_TRUE(list_.setCustomVS(VertexShader()));
  EXPECT_FALSE(list_.setCustomVS(VertexShader()));
  list_.addDraw(0, 3, 0, 0);  // a custom vertex shader keeps its selection
  list_.resetCustomVS();
  list_.resetCustomVS();
  EXPECT_TRUE(list_.setCustomPS(PixelShader()));
  list_.resetCustomPS();
  EXPECT_EQ(Kinds(list_, start), (std::vector<uint32_t>{k.customVS, k.psSelection, k.meshDraw,
                                                        k.vsSelection, k.customPS, k.psSelection}));
  EXPECT_EQ(list_.commands()[start + 3].payload[0], 2u);
  EXPECT_EQ(list_.commands()[start + 5].payload[0], 3u);
}

TEST_F(CommandList, ConstantsNeedAlignedDataAndAtMost4096Values) {
  // One element more than the refused count, so even that request points at real memory; static
  // keeps the array of about 64 KB off the stack.
  alignas(16) static Float4 data[4097 + 1];
  data[1] = {1, 2, 3, 4};
  ConstantBufferBase buffer;
  const size_t start = size();
  list_.setConstant(1, 0, buffer, data, 4097);
  // Eight bytes past a 16-byte boundary: the count is fine, the alignment alone gets it refused.
  list_.setConstant(1, 0, buffer,
                    reinterpret_cast<const Float4*>(reinterpret_cast<const char*>(data) + 8), 1);
  EXPECT_EQ(size(), start);
  list_.setConstant(0, 2, buffer, data, 4);
  list_.setConstant(1, 3, buffer, data + 1, 1);
  // The payload is stage, slot, first value and count. The four values of the previous call occupy
  // 0 to 3, so this one starts at 4.
  EXPECT_EQ(list_.commands().back().payload, (std::array<uint32_t, 4>{1, 3, 4, 1}));
  ASSERT_EQ(list_.constantData().size(), 5u);
  EXPECT_EQ(list_.constantData()[4].w, 4.0f);
  EXPECT_EQ(list_.constantBuffers().size(), 2u);
  list_.reset();
  EXPECT_TRUE(list_.constantData().empty());
}

// Each kind of record, then a reset: the list is a reset list again, carrying only the state;
// a reset with nothing recorded since the last leaves the list as it was.
TEST_F(CommandList, AResetAfterAnyRecordStartsAgainAndOneAfterNoneKeepsTheList) {
  using Records = std::vector<std::pair<uint32_t, std::array<uint32_t, 4>>>;
  // Copies kind and payload into pairs, which compare with ==, and which stay unchanged when the
  // list is reset afterwards.
  const auto records = [](const CommandList3D& list) {
    Records out;
    for (const RenderCommand3D& c : list.commands()) out.emplace_back(c.kind, c.payload);
    return out;
  };
  const Records fresh = records(list_);
  list_.reset();
  list_.reset();
  EXPECT_EQ(records(list_), fresh);

  alignas(16) static const Float4 data[1] = {{1, 2, 3, 4}};
  const ConstantBufferBase buffer;
  const struct {
    const char* what;
    std::function<void(CommandList3D&)> record;
    bool carried;  // the reset after it records the changed state
  } cases[] = {
      {"a draw", [](CommandList3D& l) { l.addDraw(0, 6, 1, 1); }, false},
      {"a constant", [&](CommandList3D& l) { l.setConstant(0, 1, buffer, data, 1); }, false},
      {"a custom pixel shader", [](CommandList3D& l) { l.setCustomPS(PixelShader()); }, false},
      {"an instance batch", [](CommandList3D& l) { l.append(k.nextInstanceBatch); }, false},
      {"a stencil value", [](CommandList3D& l) { l.setStencilValue(9); }, true},
  };
  for (const auto& c : cases) {
    // Each case gets its own list, set up like the fixture's, so state carried over from one case
    // cannot reach the next.
    CommandList3D list(kDeferredCommandKinds, RenderStatePresets::kOpaqueBlend);
    list.reset();
    c.record(list);
    list.reset();
    Records expected = fresh;
    // Index 5 is the stencil record of the opening sequence; it is the only difference a carried
    // stencil value may make.
    if (c.carried) expected[5].second[0] = 9;  // the stencil record
    EXPECT_EQ(records(list), expected) << c.what;
    EXPECT_TRUE(list.constantData().empty()) << c.what;
    EXPECT_EQ(list.constantBuffers().size(), 0u) << c.what;
  }
}

// The opening has the same layout as the deferred one, but with the forward kinds and the blend
// state given to the constructor.
TEST(CommandListForward, KindsAndSelections) {
  CommandList3D list(kForwardCommandKinds, RenderStatePresets::kAlphaBlend);
  list.reset();
  EXPECT_EQ(list.commands().size(), 43u);  // without the forward renderer's own records
  EXPECT_EQ(list.commands()[1].kind, kForwardCommandKinds.camera);
  EXPECT_EQ(list.commands()[2].payload[0], RenderStatePresets::kAlphaBlend);
  EXPECT_EQ(list.commands().back().kind, kForwardCommandKinds.nextInstanceBatch);
  list.addDraw(0, 6, 1, 1);
  EXPECT_EQ(list.commands().back().kind, kForwardCommandKinds.meshDraw);
}

class InstanceStore : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = std::make_unique<test::Graphics3DEngine>(&driver_);
    ASSERT_TRUE(engine_->graphics().init());
    // Borrowed from the engine, so it must not be used once TearDown() has reset engine_.
    device_ = engine_->graphics().getDevice();
    ASSERT_TRUE(batcher_.init(*device_->device()));
    list_.reset();
  }
  void TearDown() override { engine_.reset(); }
  // Matrix m[3][0] of GPU instance `i`, read back from the matrix buffer.
  float gpuMarker(uint32_t i) {
    std::shared_ptr<gpu::Resource> buffer = batcher_.matrixBuffer();
    gpu::MappedSubresource mapped;
    // Mapping without overwrite leaves the contents in place, where a discarding map could drop
    // them. Reading through it relies on the recording back end keeping buffers in plain memory.
    EXPECT_TRUE(
        gpu::Succeeded(device_->context()->map(buffer, 0, gpu::MapWriteNoOverwrite, 0, &mapped)));
    float value;
    // A matrix is 16 floats, 64 bytes; m[3][0] is float 12, so it lies 48 bytes in.
    std::memcpy(&value, static_cast<uint8_t*>(mapped.data) + size_t(i) * 64 + 48, 4);
    device_->context()->unmap(buffer, 0);
    return value;
  }

  gpu::RecordingDriver driver_;
  std::unique_ptr<test::Graphics3DEngine> engine_;
  D3D11Device* device_ = nullptr;
  InstanceBatcher batcher_;
  CommandList3D list_{kDeferredCommandKinds, RenderStatePresets::kOpaqueBlend};
};

// The GPU buffer takes 65536 instances, so one more forces a second batch. The CPU side simply
// grows to hold them all, and only the split leaves a record in the list. uploadNextBatch()
// answers the GPU instance at which its batch begins.
TEST_F(InstanceStore, BatchesSplitAtTheGpuCapacityAndWrap) {
  const size_t start = list_.commands().size();
  for (uint32_t i = 0; i < 65537; ++i) {
    InstanceBatcher::Slots slots = batcher_.add(1, list_);
    ASSERT_TRUE(slots);
    slots.matrices->m[3][0] = float(i);
  }
  EXPECT_EQ(batcher_.batchStarts(), (Array<uint32_t>{0, 65536}));
  EXPECT_EQ(list_.commands().size(), start + 1);
  EXPECT_EQ(list_.commands().back().kind, kDeferredCommandKinds.nextInstanceBatch);
  EXPECT_GE(batcher_.capacity(), 65537u);
  EXPECT_EQ(batcher_.uploadNextBatch(*device_->context()), 0u);
  EXPECT_EQ(gpuMarker(65535), 65535.0f);
  // The second batch no longer fits behind the first: it starts over at instance 0.
  EXPECT_EQ(batcher_.uploadNextBatch(*device_->context()), 0u);
  EXPECT_EQ(gpuMarker(0), 65536.0f);
  EXPECT_EQ(batcher_.gpuOffset(), 1u);
  // The next frame appends behind it.
  batcher_.clear();
  EXPECT_TRUE(batcher_.isEmpty());
  // The second of two instances, so with the batch at GPU instance 1 its marker is found at 2.
  batcher_.add(2, list_).matrices[1].m[3][0] = 7;
  EXPECT_EQ(batcher_.uploadNextBatch(*device_->context()), 1u);
  EXPECT_EQ(gpuMarker(2), 7.0f);
}

TEST_F(InstanceStore, OversizedRequestsAreRefused) {
  const size_t start = list_.commands().size();
  // One request must fit into a single batch. A refused one leaves neither instances nor a record
  // behind, as the batch starts and the record count below confirm.
  EXPECT_FALSE(batcher_.add(65537, list_));
  EXPECT_TRUE(batcher_.isEmpty());
  ASSERT_TRUE(batcher_.add(65536, list_));
  // The first batch is exactly full, so this request opens the second one at 65536.
  ASSERT_TRUE(batcher_.add(65536, list_));
  EXPECT_EQ(batcher_.batchStarts(), (Array<uint32_t>{0, 65536}));
  EXPECT_EQ(list_.commands().size(), start + 1);
}

TEST_F(InstanceStore, FailedMapSkipsOnlyItsBatch) {
  // Two requests of 40000 exceed 65536, so each ends up in a batch of its own, marked 1, 2 and 3.
  for (uint32_t i = 0; i < 3; ++i) {
    batcher_.add(40000, list_).matrices->m[3][0] = float(i + 1);
  }
  driver_.failNext("map", 1);
  // The mapping fails here, yet the store must still move on to the next batch; otherwise the
  // later draws would get the wrong instances.
  batcher_.uploadNextBatch(*device_->context());
  // The second batch still uploads its own instances.
  const uint32_t second = batcher_.uploadNextBatch(*device_->context());
  // Checked before the third upload, which may wrap round and overwrite this batch.
  EXPECT_EQ(gpuMarker(second), 2.0f);
  const uint32_t third = batcher_.uploadNextBatch(*device_->context());
  EXPECT_EQ(gpuMarker(third), 3.0f);
}

}  // namespace
}  // namespace qil
