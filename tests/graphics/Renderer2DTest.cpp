// The 2D renderer's recording and replay on the recording GPU back end: the frame header,
// merging of draws, state changes, batch splits, ring-buffer wraps, failed uploads, the
// colour-off pixel shaders, render targets and the custom-shader rules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

#include "Renderer2DTestSupport.hpp"
#include "graphics/RenderStatePresets.hpp"
#include "graphics/Renderer2DStateSnapshot.hpp"
#include "graphics/Shader.hpp"
#include "graphics/ShaderData.hpp"
#include "support/CapturingLogger.hpp"

namespace qil {
namespace {

using test::BytesOf;
using test::FrameBytes;
using test::LoggingReplayDevice;
using test::MapSpyContext;
using test::TestRenderer2D;
using test::TestTexture;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using K = D3D11CommandKind;
namespace gpu = os::gpu;

// Passing kHeader as `from` leaves the commands recorded after the frame header, so a test can
// state what its own calls added. A `from` at or past the end gives an empty vector.
std::vector<K> Kinds(const CommandList2D& list, size_t from = 0) {
  std::vector<K> kinds;
  for (size_t i = from; i < list.commands().size(); ++i) kinds.push_back(list.commands()[i].kind);
  return kinds;
}

// 8 leading commands, four runs of 8 slots and the closing 3 make 8 + 32 + 3 = 43. It serves both
// as the size of an untouched frame and as the index of the first command after the header, so a
// new header command shifts the fixed indices used below too.
constexpr size_t kHeader = 43;
const Float4 kUnitRect{0, 0, 1, 1};
const Color kRed(255, 0, 0, 255);

// ---- The command list alone.

TEST(CommandList2D, ResetRecordsTheFrameHeader) {
  CommandList2D list;
  list.reset(RenderTexture());
  std::vector<K> expected = {K::Null,         K::Transform,       K::Z,
                             K::BlendState,   K::RasterizerState, K::DepthStencilState,
                             K::StencilValue, K::ScissorRect};
  expected.insert(expected.end(), 8, K::PSSampler);
  expected.insert(expected.end(), 8, K::VSSampler);
  expected.insert(expected.end(), 8, K::PSTexture);
  expected.insert(expected.end(), 8, K::VSTexture);
  expected.insert(expected.end(), {K::VSSelection, K::PSSelection, K::NextBatch});
  EXPECT_THAT(Kinds(list), ElementsAreArray(expected));
  ASSERT_EQ(list.commands().size(), kHeader);
  // The selections follow the 8 leading commands and the 32 slot commands, hence indices 40 and
  // 41; the NextBatch at 42 opens the first batch.
  EXPECT_EQ(list.commands()[40].get<int32_t>(), kVSUnset);
  EXPECT_EQ(list.commands()[41].get<int32_t>(), kPSUnset);
  EXPECT_EQ(list.commands()[3].get<BlendState>(), 0x22082629u);
  EXPECT_EQ(list.commands()[4].get<RasterizerState>(), 7u);
  EXPECT_EQ(list.commands()[5].get<DepthStencilState>(), RenderStatePresets::DepthStencil(0));
  // Pixel samplers first, slots in order, with the default state.
  EXPECT_EQ(list.commands()[8].get<SamplerState>(), 0x10150111u);
  // A sampler command keeps its slot number at byte 8, behind the state. Command 15 is the eighth
  // pixel sampler (8 + 7), so the slot is 7.
  EXPECT_EQ(list.commands()[15].get<uint32_t>(8), 7u);
  EXPECT_EQ(list.vsSelection(), kVSUnset);
  EXPECT_EQ(list.psSelection(), kPSUnset);
}

// The reset writes the header from the states still held, so a changed blend state turns up in
// command 3 of the next frame, while texture slots go back to id 0 and the shader selections to
// unset.
TEST(CommandList2D, StatesCarryIntoTheNextFrameButTexturesAndShadersDoNot) {
  CommandList2D list;
  list.reset(RenderTexture());
  list.setBlendState(0x22082628);
  list.setTexture(ShaderStage::Pixel, 3, TestTexture(9));
  ASSERT_TRUE(list.setCustomVS(5, nullptr));
  list.reset(RenderTexture());
  EXPECT_EQ(list.commands()[3].get<BlendState>(), 0x22082628u);
  EXPECT_EQ(list.textureId(ShaderStage::Pixel, 3), 0u);
  EXPECT_EQ(list.vsSelection(), kVSUnset);
  // A second custom vertex shader is refused while one is in force, so success here shows that the
  // reset let go of shader 5.
  EXPECT_TRUE(list.setCustomVS(6, nullptr));
}

// A Draw command grows as long as it is the last command and the shaders stay the same. Any
// command recorded in between ends it, so the next shape starts a new Draw.
TEST(CommandList2D, ConsecutiveDrawsMergeAndStateChangesSplitThem) {
  CommandList2D list;
  list.reset(RenderTexture());
  list.addDraw(6, kVSSprite, kPSColor);
  list.addDraw(6, kVSSprite, kPSColor);
  EXPECT_THAT(Kinds(list, kHeader), ElementsAre(K::VSSelection, K::PSSelection, K::Draw));
  // Both calls went into one command: 6 + 6 indices.
  EXPECT_EQ(list.commands().back().get<uint32_t>(), 12u);

  list.setBlendState(kDefaultBlend2D);  // unchanged: nothing recorded, still one draw
  list.addDraw(6, kVSSprite, kPSColor);
  EXPECT_EQ(list.commands().back().get<uint32_t>(), 18u);

  list.setBlendState(0x22082628);
  // The blend change did not touch the selections, so the new Draw follows it without VSSelection
  // or PSSelection being repeated.
  list.addDraw(6, kVSSprite, kPSColor);
  EXPECT_THAT(Kinds(list, kHeader),
              ElementsAre(K::VSSelection, K::PSSelection, K::Draw, K::BlendState, K::Draw));

  list.addDraw(3, kVSSprite, kPSTexture);  // another pixel shader
  EXPECT_THAT(Kinds(list, kHeader), ElementsAre(K::VSSelection, K::PSSelection, K::Draw,
                                                K::BlendState, K::Draw, K::PSSelection, K::Draw));
}

// Setters compare with the value in force and record nothing when it is equal. The first half
// repeats what the header already holds, so the size must stay at kHeader; a needless command
// there would split draws.
TEST(CommandList2D, SettersRecordOnlyRealChanges) {
  CommandList2D list;
  list.reset(RenderTexture());
  list.setTransform(Mat3x2::Identity());
  list.setZ(0);
  list.setRasterizerState(7);
  list.setDepthStencilState(RenderStatePresets::DepthStencil(0));
  list.setStencilValue(0);
  list.setScissorRect(Rect{});
  list.setSamplerState(ShaderStage::Pixel, 2, 0x10150111);
  list.setTexture(ShaderStage::Vertex, 1, Texture());
  list.setRenderTarget(RenderTexture());
  EXPECT_EQ(list.commands().size(), kHeader);

  list.setTransform(Mat3x2::Translation(1, 2));
  // The repeat leaves no trace: the nine calls of this block give eight commands.
  list.setTransform(Mat3x2::Translation(1, 2));
  list.setZ(7);
  list.setRasterizerState(15);
  list.setStencilValue(3);
  list.setScissorRect(Rect{1, 2, 3, 4});
  list.setSamplerState(ShaderStage::Vertex, 2, 0x10000333);
  list.setTexture(ShaderStage::Pixel, 0, TestTexture(4));
  list.setRenderTarget(TestTexture(8));
  EXPECT_THAT(Kinds(list, kHeader),
              ElementsAre(K::Transform, K::Z, K::RasterizerState, K::StencilValue, K::ScissorRect,
                          K::VSSampler, K::PSTexture, K::RenderTarget));
  // The two kinds lay out their slot differently: a sampler command has it at byte 8 behind the
  // state, a texture command at byte 4 behind the id.
  EXPECT_EQ(list.commands()[kHeader + 5].get<uint32_t>(8), 2u);
  EXPECT_EQ(list.commands()[kHeader + 6].get<uint32_t>(), 4u);
  EXPECT_EQ(list.commands()[kHeader + 6].get<uint32_t>(4), 0u);
  EXPECT_EQ(list.renderTarget().id(), 8u);
}

TEST(CommandList2D, SlotsAboveSevenAreIgnored) {
  CommandList2D list;
  list.reset(RenderTexture());
  list.setSamplerState(ShaderStage::Pixel, 8, 1);
  list.setTexture(ShaderStage::Pixel, 8, TestTexture(3));
  // Stage 5 is neither Vertex (0) nor Pixel (1); it is dropped without a command, just like a slot
  // past 7.
  list.setSamplerState(ShaderStage(5), 0, 1);
  EXPECT_EQ(list.commands().size(), kHeader);
}

// The expected figures are the root of half the sum of the squares of the four linear entries; the
// shift does not count. For 3 and 1 that is sqrt((9 + 1) / 2), about 2.24, not the larger stretch
// of 3. A quarter turn gives sqrt((1 + 1) / 2) = 1.
TEST(CommandList2D, MaximumScalingFollowsTheTransform) {
  struct Case {
    Mat3x2 transform;
    float scaling;
  };
  const Case cases[] = {
      {Mat3x2::Identity(), 1.0f},
      {Mat3x2::Scale(2), 2.0f},
      {Mat3x2{0, 1, -1, 0, 50, 60}, 1.0f},  // a quarter turn and a shift
      {Mat3x2{3, 0, 0, 1, 0, 0}, std::sqrt(10.0f / 2)},
  };
  for (const Case& c : cases) {
    CommandList2D list;
    // Moves the list off its starting transform first, so that setting the identity is a real
    // change and the scaling has to be worked out again.
    list.setTransform(Mat3x2::Translation(9, 9));
    list.setTransform(c.transform);
    EXPECT_NEAR(list.maxScaling(), c.scaling, 1e-5);
  }
}

// With colour off the replay binds another pixel shader for the same selection. The list therefore
// has to record the selection again when the flag flips, even though its number stays the same;
// otherwise the shader bound before would stay in use.
TEST(CommandList2D, ColourOffFlagChangeReselectsThePixelShader) {
  CommandList2D list;
  list.reset(RenderTexture());
  list.addDraw(6, kVSSprite, kPSTexture);
  const DepthStencilState off = RenderStatePresets::DepthStencil(0);
  // The upper 32 bits hold the stencil half of the state and the lower 32 the depth half, which is
  // taken over from the default so that the stencil part is the one difference.
  const DepthStencilState writing =
      (uint64_t(RenderStatePresets::Stencil(1)) << 32) | (off & 0xFFFFFFFF);
  ASSERT_TRUE(ColorOff(writing));
  list.setDepthStencilState(writing);
  EXPECT_THAT(Kinds(list, kHeader), ElementsAre(K::VSSelection, K::PSSelection, K::Draw,
                                                K::DepthStencilState, K::PSSelection));
  EXPECT_EQ(list.commands().back().get<int32_t>(), kPSTexture);
  // Another stencil-writing preset keeps the flag: no reselection.
  list.setDepthStencilState((uint64_t(RenderStatePresets::Stencil(3)) << 32) | (off & 0xFFFFFFFF));
  EXPECT_THAT(Kinds(list, kHeader),
              ElementsAre(K::VSSelection, K::PSSelection, K::Draw, K::DepthStencilState,
                          K::PSSelection, K::DepthStencilState));
  // Turning the flag off is a flip as well, so the selection is recorded once more behind the
  // state.
  list.setDepthStencilState(off);
  EXPECT_THAT(
      Kinds(list, kHeader),
      ElementsAre(K::VSSelection, K::PSSelection, K::Draw, K::DepthStencilState, K::PSSelection,
                  K::DepthStencilState, K::DepthStencilState, K::PSSelection));
}

// While a custom shader is in force, ordinary draws do not select a built-in one for that stage,
// and a second custom shader is refused until the first is reset.
TEST(CommandList2D, CustomShadersStayUntilReset) {
  CommandList2D list;
  list.reset(RenderTexture());
  // Shader quads need a custom vertex shader, since they bring no vertices of their own; without
  // one the call returns false and records nothing.
  EXPECT_FALSE(list.addShaderQuads(6, kPSColor));
  EXPECT_TRUE(list.setCustomPS(11, nullptr));
  EXPECT_FALSE(list.setCustomPS(12, nullptr));
  EXPECT_EQ(list.commands().back().get<uint32_t>(), 11u);
  list.addDraw(6, kVSSprite, kPSColor);  // the custom pixel shader stays in force
  EXPECT_THAT(Kinds(list, kHeader), ElementsAre(K::CustomPS, K::VSSelection, K::Draw));
  list.resetCustomPS();
  // The second reset finds no custom shader and records nothing. After the first the selection is
  // unset, so the next draw has to choose a pixel shader again.
  list.resetCustomPS();
  EXPECT_THAT(Kinds(list, kHeader),
              ElementsAre(K::CustomPS, K::VSSelection, K::Draw, K::PSSelection));
  EXPECT_EQ(list.commands().back().get<int32_t>(), kPSUnset);

  EXPECT_TRUE(list.setCustomVS(21, nullptr));
  EXPECT_FALSE(list.setCustomVS(22, nullptr));
  // The pixel shader was left unset by the reset above, so the first call records a PSSelection;
  // the second finds it in force and adds just its own ShaderQuads.
  EXPECT_TRUE(list.addShaderQuads(12, kPSColor));
  EXPECT_TRUE(list.addShaderQuads(12, kPSColor));  // never merged
  EXPECT_THAT(Kinds(list, kHeader),
              ElementsAre(K::CustomPS, K::VSSelection, K::Draw, K::PSSelection, K::CustomVS,
                          K::PSSelection, K::ShaderQuads, K::ShaderQuads));
  list.resetCustomVS();
  EXPECT_EQ(list.commands().back().kind, K::VSSelection);
  EXPECT_EQ(list.commands().back().get<int32_t>(), kVSUnset);
}

// Uploads are appended to one array for the frame, and a command refers to its part by position
// and length. Refused uploads add neither data nor a command.
TEST(CommandList2D, ConstantsNeedAlignedDataAndAtMost4096Values) {
  CommandList2D list;
  list.reset(RenderTexture());
  // Static storage keeps these 4097 values, one more than an upload may have, off the stack.
  alignas(16) static Float4 data[4097];
  data[1] = {5, 6, 7, 8};
  const auto* bytes = reinterpret_cast<const uint8_t*>(data);
  // Four bytes past a 16-byte boundary, so the data is misaligned whatever its length.
  EXPECT_FALSE(list.setConstant(ShaderStage::Pixel, 0, nullptr, bytes + 4, 1));
  EXPECT_FALSE(list.setConstant(ShaderStage::Pixel, 0, nullptr, data, 4097));
  EXPECT_EQ(list.commands().size(), kHeader);
  EXPECT_TRUE(list.setConstant(ShaderStage::Pixel, 2, nullptr, data, 4096));
  EXPECT_TRUE(list.setConstant(ShaderStage::Vertex, 1, nullptr, data + 1, 1));
  // The command holds the stage at byte 0, the slot at 4, the first float4 at 8 and the count at
  // 12. The first upload took places 0 to 4095, so this one starts at 4096.
  const Command2D& c = list.commands().back();
  EXPECT_EQ(c.kind, K::Constant);
  EXPECT_EQ(c.get<int32_t>(0), 0);
  EXPECT_EQ(c.get<uint32_t>(4), 1u);
  EXPECT_EQ(c.get<uint32_t>(8), 4096u);  // first float4 of this upload
  EXPECT_EQ(c.get<uint32_t>(12), 1u);
  EXPECT_EQ(list.constantData()[4096], (Float4{5, 6, 7, 8}));
  EXPECT_EQ(list.constantBuffers().size(), 2u);
}

// ---- The batcher alone.

TEST(SpriteBatcher, ClosesTheBatchBeforeTheShapeThatWouldPassItsLimit) {
  // A batch may hold 65536 vertices and 524288 indices. Each limit is tested at its exact value
  // and one past it, with the other kind kept far below its own limit, so one limit decides the
  // case.
  struct Case {
    uint32_t firstV, firstI, secondV, secondI;
    bool split;
  };
  const Case cases[] = {
      {65000, 6, 536, 6, false},  // exactly 65536 vertices still fit
      {65000, 6, 537, 6, true},   // one more does not
      {4, 524280, 4, 8, false},   // exactly 524288 indices fit
      {4, 524280, 4, 9, true},
  };
  for (const Case& c : cases) {
    SpriteBatcher batcher;
    CommandList2D list;
    list.reset(RenderTexture());
    SpriteBatcher::Reservation a, b;
    ASSERT_TRUE(batcher.reserve(c.firstV, c.firstI, list, &a));
    ASSERT_TRUE(batcher.reserve(c.secondV, c.secondI, list, &b));
    EXPECT_EQ(a.baseIndex, 0u);
    // `baseIndex` is what a shape adds to its own indices. It counts from the start of the batch,
    // so it is the number of vertices already there, or 0 when the shape opened a new batch.
    EXPECT_EQ(b.baseIndex, c.split ? 0u : c.firstV);
    EXPECT_EQ(batcher.batchCount(), c.split ? 2u : 1u);
    // A split records one NextBatch behind the header. Without a split the last command is the
    // header's own NextBatch, so the check after this one holds in both cases.
    EXPECT_EQ(list.commands().size(), kHeader + (c.split ? 1 : 0));
    EXPECT_EQ(list.commands().back().kind, K::NextBatch);
    // The arrays may have grown in between: places are positions in the frame.
    EXPECT_EQ(b.vertices - batcher.vertices(), ptrdiff_t(c.firstV));
    EXPECT_EQ(b.indices - batcher.indices(), ptrdiff_t(c.firstI));
  }
}

TEST(SpriteBatcher, FrameStopsAt4194304Vertices) {
  SpriteBatcher batcher;
  CommandList2D list;
  SpriteBatcher::Reservation r;
  // 64 full batches of 65536 vertices make exactly 4194304, the most a frame can hold.
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(batcher.reserve(65536, 6, list, &r));
  EXPECT_EQ(batcher.totalVertices(), 4194304u);
  const size_t commands = list.commands().size();
  // A single triangle vertex more is refused before anything changes: a NextBatch recorded for it
  // would leave an empty batch behind, so the command count is compared as well.
  EXPECT_FALSE(batcher.reserve(1, 3, list, &r));
  EXPECT_EQ(batcher.totalVertices(), 4194304u);
  EXPECT_EQ(list.commands().size(), commands);
  EXPECT_EQ(batcher.vertexCapacity(), 4194304u);
}

TEST(SpriteBatcher, RefusesOneShapeLargerThanABatchWithALogLine) {
  // The refusals are reported through the engine's logger, so the engine has to exist before the
  // first reserve() and outlive the last.
  test::LoggerEngine engine;
  SpriteBatcher batcher;
  CommandList2D list;
  SpriteBatcher::Reservation r;
  EXPECT_FALSE(batcher.reserve(65537, 6, list, &r));
  EXPECT_FALSE(batcher.reserve(4, 524289, list, &r));
  EXPECT_EQ(batcher.totalVertices(), 0u);
  EXPECT_TRUE(list.commands().empty());
  EXPECT_EQ(engine.logger().texts().size(), 2u);
  // Exactly a whole batch in both vertices and indices is accepted, which also shows that the two
  // refusals left the batcher usable.
  EXPECT_TRUE(batcher.reserve(65536, 524288, list, &r));
}

// ---- Recording and replay through the component.

class Renderer2DReplay : public ::testing::Test {
 protected:
  // Puts the renderer on a recording driver: the spy wraps the device's context to keep the map
  // calls with their data, and the replay device writes what it is told to bind into `log_`. Tests
  // record through `renderer_`, call flush() and compare these records.
  void SetUp() override {
    const gpu::FeatureLevel levels[] = {gpu::Level11_0};
    std::shared_ptr<gpu::Context> inner;
    ASSERT_EQ(
        driver_.createDevice(nullptr, gpu::DriverType::Warp, 0, levels, &device_, nullptr, &inner),
        gpu::Result::Ok);
    spy_ = std::make_unique<MapSpyContext>(inner);
    auto device = std::make_unique<LoggingReplayDevice>(*spy_, &log_);
    // Taken before the move below hands the device to the renderer; from then on the renderer owns
    // it and this pointer is just a view of it.
    replay_ = device.get();
    ASSERT_TRUE(renderer_.start(std::move(device), *device_, TestTexture(70), TestTexture(71)));
    // Forgets the calls made by the start-up.
    driver_.clearCalls();
  }

  // Clears the three records first, so that afterwards they describe this one flush. Anything a
  // test wants from an earlier flush has to be read before the next.
  void flush() {
    log_.clear();
    driver_.draws.clear();
    spy_->maps.clear();
    renderer_.flush();
  }
  // One line a draw: the kind, the index count, the start in the index ring and the base vertex in
  // the vertex ring, as in "drawIndexed 12 98304 0".
  std::vector<std::string> drawsOf() const {
    std::vector<std::string> out;
    for (const auto& d : driver_.draws) {
      out.push_back(d.kind + " " + std::to_string(d.count) + " " + std::to_string(d.start) + " " +
                    std::to_string(d.base));
    }
    return out;
  }
  bool logged(const std::string& line) const {
    return std::find(log_.begin(), log_.end(), line) != log_.end();
  }

  // Members are destroyed from the last to the first, so the renderer and the replay device it
  // owns go before the log, the spy and the driver they refer to. Keep `renderer_` last.
  gpu::RecordingDriver driver_;
  std::shared_ptr<gpu::Device> device_;
  std::unique_ptr<MapSpyContext> spy_;
  std::vector<std::string> log_;
  LoggingReplayDevice* replay_ = nullptr;
  TestRenderer2D renderer_;
};

TEST_F(Renderer2DReplay, EmptyFrameUploadsOneEmptyBatchAndDrawsNothing) {
  flush();
  EXPECT_TRUE(driver_.draws.empty());
  EXPECT_EQ(renderer_.lastDrawCount(), 0);
  EXPECT_EQ(spy_->maps.size(), 2u);  // indices, then vertices
  EXPECT_EQ(log_.front(), "sprite layout");
  EXPECT_TRUE(logged("blend 22082629"));
  EXPECT_TRUE(logged("PS sampler 7 10150111"));
  EXPECT_TRUE(logged("PS texture 0 0"));
  EXPECT_FALSE(logged("PS 0"));  // selection 4 binds nothing
  // The flush has already started the next frame, so the list holds a fresh header.
  EXPECT_EQ(renderer_.commandList().commands().size(), kHeader);
}

TEST_F(Renderer2DReplay, TwoRectanglesMakeOneDrawOf12Indices) {
  renderer_.addRect({0, 0, 10, 10}, kRed);
  renderer_.addRect({20, 0, 30, 10}, kRed);
  flush();
  EXPECT_THAT(drawsOf(), ElementsAre("drawIndexed 12 0 0"));
  EXPECT_EQ(renderer_.lastDrawCount(), 1);
  EXPECT_TRUE(logged("VS 0"));
  EXPECT_TRUE(logged("PS 0"));
  // The uploaded indices are the batch-relative quads.
  ASSERT_EQ(spy_->maps.size(), 2u);
  const auto* indices = static_cast<const uint32_t*>(spy_->maps[0].data);
  // A rectangle has four vertices and the triangles 0 1 2 and 2 1 3. The second one adds 4 to each
  // index because four vertices of the batch come before it.
  EXPECT_THAT(std::vector<uint32_t>(indices, indices + 12),
              ElementsAre(0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7));
  const auto* vertices = static_cast<const Vertex2D*>(spy_->maps[1].data);
  // Vertex 7 is the fourth corner of the second rectangle, its right and bottom edges.
  EXPECT_EQ(vertices[7].pos, (Float2{30, 10}));
  EXPECT_EQ(vertices[7].color, kRed);
}

TEST_F(Renderer2DReplay, ABlendChangeBetweenRectanglesMakesTwoDraws) {
  renderer_.addRect({0, 0, 10, 10}, kRed);
  renderer_.setBlendState(0x22082628);
  renderer_.addRect({20, 0, 30, 10}, kRed);
  // Setting the blend state already in force records nothing, so the second and third rectangles
  // merge into 12 indices starting behind the first one's 6.
  renderer_.setBlendState(0x22082628);
  renderer_.addRect({40, 0, 50, 10}, kRed);
  flush();
  EXPECT_THAT(drawsOf(), ElementsAre("drawIndexed 6 0 0", "drawIndexed 12 6 0"));
  EXPECT_TRUE(logged("blend 22082628"));
  EXPECT_EQ(renderer_.lastDrawCount(), 2);
}

// The first batch takes 16384 * 6 = 98304 indices, so the second one's 12 start there. Index and
// vertex rings move on separately: the indices still fit, while the vertices go back to 0.
TEST_F(Renderer2DReplay, SecondBatchDrawsFromItsOwnUpload) {
  // 16384 rectangles fill exactly 65536 vertices; the next two start a second batch, whose
  // vertices no longer fit behind the first batch's and wrap to 0.
  for (int i = 0; i < 16386; ++i) renderer_.addRect(kUnitRect, kRed);
  EXPECT_EQ(renderer_.batcher().batchCount(), 2u);
  flush();
  EXPECT_THAT(drawsOf(), ElementsAre("drawIndexed 98304 0 0", "drawIndexed 12 98304 0"));
  ASSERT_EQ(spy_->maps.size(), 4u);
  // The mapped pointer is the start of the ring, not the place of this batch, so the batch's own
  // start is added. Its indices count from 0 again because they are relative to the batch.
  const auto* second = static_cast<const uint32_t*>(spy_->maps[2].data) + 98304;
  EXPECT_THAT(std::vector<uint32_t>(second, second + 12),
              ElementsAre(0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7));
  EXPECT_EQ(spy_->maps[0].type, gpu::MapWriteNoOverwrite);
  EXPECT_EQ(spy_->maps[1].type, gpu::MapWriteNoOverwrite);
  EXPECT_EQ(spy_->maps[2].type, gpu::MapWriteNoOverwrite);
  // Maps come in pairs, indices then vertices. The wrap to 0 would write over vertices that
  // earlier draws may still be reading, so this map discards the old contents instead of promising
  // not to touch them.
  EXPECT_EQ(spy_->maps[3].type, gpu::MapWriteDiscard);
}

TEST_F(Renderer2DReplay, ABatchThatDoesNotFitBehindTheLastWrapsWithADiscard) {
  for (int i = 0; i < 15000; ++i) renderer_.addRect(kUnitRect, kRed);  // 60000 vertices
  flush();
  EXPECT_EQ(renderer_.batcher().gpuVertexOffset(), 60000u);
  for (int i = 0; i < 2000; ++i) renderer_.addRect(kUnitRect, kRed);  // 8000 more: wraps
  flush();
  ASSERT_EQ(spy_->maps.size(), 2u);
  EXPECT_EQ(spy_->maps[0].type, gpu::MapWriteNoOverwrite);  // 102000 indices still fit
  EXPECT_EQ(spy_->maps[1].type, gpu::MapWriteDiscard);
  // The 12000 indices follow the 15000 * 6 = 90000 of the first flush, while the base vertex is 0
  // after the wrap.
  EXPECT_THAT(drawsOf(), ElementsAre("drawIndexed 12000 90000 0"));
  // The next frame continues behind it.
  renderer_.addRect(kUnitRect, kRed);
  flush();
  EXPECT_EQ(spy_->maps[1].type, gpu::MapWriteNoOverwrite);
  // 90000 + 12000 = 102000 indices and 2000 * 4 = 8000 vertices lie before this rectangle.
  EXPECT_THAT(drawsOf(), ElementsAre("drawIndexed 6 102000 8000"));
}

TEST_F(Renderer2DReplay, IndexRingWrapsOnItsOwn) {
  const Array<Vec2> triangle = {{0, 0}, {1, 0}, {0, 1}};
  // Three vertices with 300000 indices fill the index ring alone: two such polygons do not fit in
  // it, while six vertices hardly touch the vertex ring.
  const Array<uint32_t> indices(300000, 0);
  renderer_.addPolygon(triangle, {}, indices, &kRed, 1);
  flush();
  renderer_.addPolygon(triangle, {}, indices, &kRed, 1);
  flush();
  ASSERT_EQ(spy_->maps.size(), 2u);
  EXPECT_EQ(spy_->maps[0].type, gpu::MapWriteDiscard);
  EXPECT_EQ(spy_->maps[1].type, gpu::MapWriteNoOverwrite);
  // The indices wrapped to 0, but the base vertex is 3, right behind the first polygon's vertices.
  EXPECT_THAT(drawsOf(), ElementsAre("drawIndexed 300000 0 3"));
}

TEST_F(Renderer2DReplay, AFailedUploadSkipsOnlyThatBatchsDraws) {
  for (int i = 0; i < 16386; ++i) renderer_.addRect(kUnitRect, kRed);
  // The first map of the flush is the one for the first batch's indices. The dropped batch maps no
  // vertices either, so the two maps recorded below belong to the second batch.
  driver_.failNext("map");
  flush();
  // The first batch is dropped; the second still draws its own geometry.
  ASSERT_EQ(driver_.draws.size(), 1u);
  EXPECT_EQ(driver_.draws[0].count, 12u);
  EXPECT_EQ(renderer_.lastDrawCount(), 1);
  ASSERT_EQ(spy_->maps.size(), 2u);
  const auto* vertices = static_cast<const Vertex2D*>(spy_->maps[1].data);
  // Reads the vertex the surviving draw starts from; it must be the top-left corner of a unit
  // rectangle, so the base has to match where the second batch was written.
  EXPECT_EQ(vertices[driver_.draws[0].base].pos, (Float2{0, 0}));
}

TEST_F(Renderer2DReplay, StencilWritingStateSelectsTheColourlessPixelShaders) {
  // The format given to texture 72 is what makes it draw with PS 4, where texture 73 draws with PS
  // 2. With colour off both use PS 3, and plain shapes use PS 1 in place of PS 0.
  renderer_.formats[72] = 65;
  const DepthStencilState off = RenderStatePresets::DepthStencil(0);
  const DepthStencilState writing =
      (uint64_t(RenderStatePresets::Stencil(1)) << 32) | (off & 0xFFFFFFFF);
  auto shapes = [&] {
    renderer_.addRect(kUnitRect, kRed);
    renderer_.addTexturedRect(TestTexture(73), kUnitRect, kUnitRect, kRed);
    renderer_.addTexturedRect(TestTexture(72), kUnitRect, kUnitRect, kRed);
  };
  renderer_.setDepthStencilState(writing);
  shapes();
  renderer_.setDepthStencilState(off);
  shapes();
  flush();
  std::vector<std::string> ps;
  for (const std::string& line : log_) {
    // Keeps the lines that are "PS " and one digit; the length leaves out the sampler and texture
    // lines, which start the same way.
    if (line.rfind("PS ", 0) == 0 && line.size() <= 4) ps.push_back(line);
  }
  // Leaving the stencil state reselects the current (alpha-texture) shader at once.
  EXPECT_THAT(ps, ElementsAre("PS 1", "PS 3", "PS 3", "PS 4", "PS 0", "PS 2", "PS 4"));
}

TEST_F(Renderer2DReplay, RenderTargetSetsItsProjectionForOneFrame) {
  // The projection is made from the size the replay device reports for the target, so the size
  // must be known before the flush.
  replay_->sizes[5] = {256, 128};
  renderer_.setRenderTarget(TestTexture(5));
  renderer_.addRect(kUnitRect, kRed);
  flush();
  EXPECT_TRUE(logged("target 5"));
  const auto [c0, c1] = replay_->constants.back();
  // x becomes x * 2 / 256 - 1 and y becomes 1 - y * 2 / 128, so (0, 0) lands on (-1, 1) and (256,
  // 128) on (1, -1). The shift is kept in z and w of the first constant.
  EXPECT_FLOAT_EQ(c0.x, 2.0f / 256);
  EXPECT_FLOAT_EQ(c0.y, 0);
  EXPECT_FLOAT_EQ(c0.z, -1);
  EXPECT_FLOAT_EQ(c0.w, 1);
  EXPECT_FLOAT_EQ(c1.x, 0);
  EXPECT_FLOAT_EQ(c1.y, -2.0f / 128);
  EXPECT_FLOAT_EQ(c1.w, 1);
  EXPECT_EQ(renderer_.getRenderTarget().id(), 0u);  // back to the default target
  flush();
  EXPECT_FALSE(logged("target 5"));
}

TEST_F(Renderer2DReplay, TransformAndZReachTheSpriteConstants) {
  renderer_.setTransform(Mat3x2{2, 0, 0, 3, 10, 20});
  renderer_.setZ(65535);
  flush();
  const auto [c0, c1] = replay_->constants.back();
  // M = T then P for 640 x 480.
  EXPECT_FLOAT_EQ(c0.x, 2 * 2.0f / 640);
  EXPECT_FLOAT_EQ(c1.y, 3 * -2.0f / 480);
  EXPECT_FLOAT_EQ(c0.z, 10 * 2.0f / 640 - 1);
  EXPECT_FLOAT_EQ(c0.w, 20 * -2.0f / 480 + 1);
  // Z 65535 reaches the shader as 1.0.
  EXPECT_FLOAT_EQ(c1.z, 1.0f);
}

// Shader quads draw from a separate index buffer with no vertex layout, and their corners are the
// custom vertex shader's work. They take no room in the rings, so the rectangle after them still
// starts at index 0 and vertex 0.
TEST_F(Renderer2DReplay, ShaderQuadsDrawFromTheQuadIndicesWithoutVertexInput) {
  EXPECT_FALSE(renderer_.addShaderQuads(2));  // no custom vertex shader
  EXPECT_TRUE(renderer_.setCustomVS(VertexShader()));
  EXPECT_FALSE(renderer_.addShaderQuads(10001));
  EXPECT_TRUE(renderer_.addShaderQuadsTextured(3, TestTexture(44)));
  // The custom vertex shader would otherwise stay in force for the rectangle below.
  renderer_.resetCustomVS();
  renderer_.addRect(kUnitRect, kRed);
  flush();
  // Three quads of 6 indices make 18.
  EXPECT_THAT(drawsOf(), ElementsAre("drawIndexed 18 0 0", "drawIndexed 6 0 0"));
  EXPECT_EQ(renderer_.lastDrawCount(), 1);  // shader quads are not counted
  EXPECT_TRUE(logged("null layout"));
  EXPECT_TRUE(logged("PS texture 0 44"));
}

TEST_F(Renderer2DReplay, ConstantUploadsReplayInRecordOrder) {
  alignas(16) const Float4 a[2] = {{1, 0, 0, 0}, {2, 0, 0, 0}};
  alignas(16) const Float4 b[1] = {{3, 0, 0, 0}};
  renderer_.setConstant(ShaderStage::Pixel, 1, ConstantBufferBase(), a, 2);
  renderer_.setConstant(ShaderStage::Vertex, 2, ConstantBufferBase(), b, 1);
  flush();
  // The line holds the stage, the slot, the count and the x of the first value: two values for
  // pixel slot 1, then one for vertex slot 2.
  EXPECT_TRUE(logged("constants 1 1 2 1.000000"));
  EXPECT_TRUE(logged("constants 0 2 1 3.000000"));
}

TEST_F(Renderer2DReplay, OnlyTheSameFrameAgainIsUnchanged) {
  const auto frame = [&](const std::function<void()>& extra) {
    renderer_.addRect({0, 0, 10, 10}, kRed);
    renderer_.addTexturedRect(TestTexture(44), {20, 0, 30, 10}, kUnitRect, kRed);
    // The change comes after the two shapes, so the frame is the former one with something added.
    // A state set behind the last shape counts too, though nothing is drawn with it.
    if (extra) extra();
  };
  struct Case {
    const char* name;
    std::function<void()> change;
    bool unchanged;
  } cases[] = {
      {"the same shapes", nullptr, true},
      {"one more shape",
       [&] {
         renderer_.addRect({40, 0, 50, 10}, kRed);
       },
       false},
      {"another colour",
       [&] {
         renderer_.addRect({0, 0, 10, 10}, Color(0, 0, 255, 255));
       },
       false},
      {"another texture",
       [&] {
         renderer_.addTexturedRect(TestTexture(45), {20, 0, 30, 10}, kUnitRect, kRed);
       },
       false},
      {"a state change", [&] { renderer_.setZ(7); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes the Z of the state case, which would otherwise carry over. The empty frame flushed
    // next gives the first frame(nullptr) something different to be compared with.
    renderer_.setZ(0);
    flush();  // an empty frame
    frame(nullptr);
    EXPECT_FALSE(renderer_.isUnchanged());
    flush();
    frame(c.change);
    // Asked while the frame is recorded and before its flush, since the comparison is with the
    // frame flushed last.
    EXPECT_EQ(renderer_.isUnchanged(), c.unchanged);
    flush();
  }
  // Drawing into a texture of its own can read what the last frame left there.
  replay_->sizes[5] = {64, 64};
  // Both rounds record the same commands, and the second must still not count as unchanged.
  for (int i = 0; i < 2; ++i) {
    renderer_.setRenderTarget(TestTexture(5));
    renderer_.addRect(kUnitRect, kRed);
    EXPECT_FALSE(renderer_.isUnchanged());
    flush();
  }
}

// Every shape kind at a few places, under a few transforms and scissors: with the culling on
// a shape is dropped only when the vertices it makes with the culling off all lie outside the
// target (and the scissor rectangle while the test is on), and the shapes far outside are
// dropped.
using PlacedShape = std::function<void(CD3D11Renderer2D&, Float2)>;
// The shapes reach some 15 to 25 units from the given point, and kPlaces builds on that: at (500,
// 240) they stay clear of the scissor's right edge at 300, while at (665, 240) it depends on the
// shape whether it touches 640. A much larger shape would need other places.
const std::pair<const char*, PlacedShape> kPlacedShapes[] = {
    {"rect",
     [](auto& r, Float2 c) {
       r.addRect({c.x - 20, c.y - 10, c.x + 20, c.y + 10}, kRed);
     }},
    {"rect frame",
     [](auto& r, Float2 c) {
       r.addRectFrame({c.x - 20, c.y - 10, c.x + 20, c.y + 10}, 6, kRed);
     }},
    {"circle", [](auto& r, Float2 c) { r.addCircle(c, 20, 0, kRed); }},
    {"tessellated circle", [](auto& r, Float2 c) { r.addCircle(c, -20, 1, kRed); }},
    {"ellipse", [](auto& r, Float2 c) { r.addEllipse(c, 25, 8, kRed); }},
    {"circle frame", [](auto& r, Float2 c) { r.addCircleFrame(c, 15, 8, kRed); }},
    {"ellipse frame", [](auto& r, Float2 c) { r.addEllipseFrame(c, 15, 5, 6, kRed); }},
    {"pie", [](auto& r, Float2 c) { r.addCirclePie(c, 22, 0.5f, 2, kRed); }},
    {"arc", [](auto& r, Float2 c) { r.addCircleArc(c, 14, 0, 4, 8, kRed); }},
    {"line",
     [](auto& r, Float2 c) {
       r.addLine({c.x - 20, c.y}, {c.x + 20, c.y + 5}, 9, kRed, kRed);
     }},
    {"triangle",
     [](auto& r, Float2 c) {
       r.addTriangle({c.x - 20, c.y}, {c.x + 20, c.y}, {c.x, c.y + 20}, kRed);
     }},
    {"quad",
     [](auto& r, Float2 c) {
       r.addQuad({Float2{c.x - 20, c.y - 5}, Float2{c.x + 15, c.y - 15}, Float2{c.x + 20, c.y + 10},
                  Float2{c.x - 10, c.y + 15}},
                 kRed);
     }},
    {"sharp line string",
     [](auto& r, Float2 c) {
       // The string doubles back on itself, so its joints may reach past the points. The test
       // measures the vertices really made instead of relying on the points.
       const Vec2 points[] = {
           {c.x - 20, c.y}, {c.x + 20, c.y + 1}, {c.x - 20, c.y + 3}, {c.x + 20, c.y + 12}};
       r.addLineString(points, 4, Float2{0, 2}, 7, kRed, true);
     }},
    {"polygon",
     [](auto& r, Float2 c) {
       r.addPolygon({{c.x - 20, c.y - 20}, {c.x + 20, c.y - 20}, {c.x, c.y + 20}}, Float2{3, 3},
                    {0, 1, 2}, &kRed, 1);
     }},
    {"textured rect",
     [](auto& r, Float2 c) {
       r.addTexturedRect(TestTexture(44), {c.x - 20, c.y - 20, c.x + 20, c.y + 20}, kUnitRect,
                         kRed);
     }},
};
// Either leaves the outcome to the shape and the transform; such a place is still checked against
// dropping a shape that reaches the target.
enum Expect { Dropped, Kept, Either };
struct Place {
  Float2 at;
  // `plain` is for state 0, `scissored` for state 2, and `rotated` for both the quarter turn of
  // state 1 and the stretch of state 3.
  Expect plain, rotated, scissored;
};
const Place kPlaces[] = {
    {{-300, 240}, Dropped, Dropped, Dropped},  // far left
    {{320, 900}, Dropped, Dropped, Dropped},   // far below
    {{0, 240}, Kept, Either, Dropped},         // across the left edge
    {{640, 480}, Kept, Either, Dropped},       // across the bottom-right corner
    {{200, 200}, Kept, Kept, Kept},            // inside, inside the scissor
    {{500, 240}, Kept, Either, Dropped},       // inside the target, right of the scissor
    {{665, 240}, Either, Either, Dropped},     // just past the right edge
    {{-24, -24}, Either, Either, Dropped},     // just past the top-left corner
};

TEST_F(Renderer2DReplay, ShapesAreDroppedOnlyWhenTheyWouldDrawNoPixel) {
  // A quarter turn about the middle of the target; state 3 stretches and moves instead,
  // where the rotated expectations hold too.
  const Mat3x2 rotation{0, 1, -1, 0, 320 + 240, 240 - 320};
  // The inside place (200, 200) stays at (200, 200), and the far left one goes from (-300, 240) to
  // (-50, 280), so the rotated expectations hold here as well.
  const Mat3x2 stretch{0.5f, 0, 0, 2, 100, -200};
  const Rect scissor{100, 100, 200, 200};
  replay_->reportTargetSizes = true;
  for (int state = 0; state < 4; ++state) {
    renderer_.setTransform(state == 1 ? rotation : state == 3 ? stretch : Mat3x2::Identity());
    renderer_.setRasterizerState(state == 2 ? 7 | 32 : 7);  // bit 5: the scissor test
    renderer_.setScissorRect(state == 2 ? scissor : Rect{});
    // The area a shape has to reach: the 640 x 480 target, or in state 2 the scissor rectangle,
    // which lies wholly inside it and so replaces the bounds, x 100 to 300 and y 100 to 300.
    double minX = 0, minY = 0, maxX = 640, maxY = 480;
    if (state == 2) {
      minX = scissor.x, minY = scissor.y;
      maxX = scissor.x + scissor.w, maxY = scissor.y + scissor.h;
    }
    for (const auto& [name, draw] : kPlacedShapes) {
      for (const Place& place : kPlaces) {
        SCOPED_TRACE(std::string(name) + " at " + std::to_string(place.at.x) + ", " +
                     std::to_string(place.at.y) + " in state " + std::to_string(state));
        // Empties the batcher, so that its vertex count afterwards is that of the one shape drawn.
        // The shape is drawn first without culling to learn its extent, then again with culling to
        // see whether it is left out.
        renderer_.discard();
        renderer_.setCulling(false);
        draw(renderer_, place.at);
        const uint32_t n = renderer_.batcher().totalVertices();
        ASSERT_GT(n, 0u);
        double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
        for (uint32_t k = 0; k < n; ++k) {
          // The batcher holds vertices as the shape gave them, since the transform is applied in
          // the shader; the test has to apply it to compare with the target.
          const Float2 p =
              Transform(renderer_.getTransform(), renderer_.batcher().vertices()[k].pos);
          x0 = std::min(x0, double(p.x)), x1 = std::max(x1, double(p.x));
          y0 = std::min(y0, double(p.y)), y1 = std::max(y1, double(p.y));
        }
        // The bounds are inclusive, so a box ending exactly on x 640 counts as reaching and must
        // be kept. The reverse is not demanded: culling may keep a shape that misses, unless the
        // place says Dropped.
        const bool reaches = x1 >= minX && x0 <= maxX && y1 >= minY && y0 <= maxY;
        renderer_.discard();
        renderer_.setCulling(true);
        draw(renderer_, place.at);
        const bool dropped = renderer_.batcher().totalVertices() == 0;
        if (reaches) {
          EXPECT_FALSE(dropped) << "a shape that reaches the target was dropped";
        }
        const Expect expect = state == 0   ? place.plain
                              : state == 2 ? place.scissored
                                           : place.rotated;
        if (expect != Either) {
          EXPECT_EQ(dropped, expect == Dropped);
        }
      }
    }
  }
  renderer_.discard();
  renderer_.setTransform(Mat3x2::Identity());
  renderer_.setRasterizerState(7);
}

// Discarding starts a fresh frame just as a flush does, with its header recorded, but what was
// recorded before is not drawn.
TEST_F(Renderer2DReplay, DiscardDropsTheFrameWithoutDrawing) {
  renderer_.addRect(kUnitRect, kRed);
  renderer_.discard();
  EXPECT_EQ(renderer_.batcher().totalVertices(), 0u);
  EXPECT_EQ(renderer_.commandList().commands().size(), kHeader);
  flush();
  EXPECT_TRUE(driver_.draws.empty());
}

// ---- The changed area of a frame and the draws within it.

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Five 10 x 10 rectangles in a row from (10, 10), 20 apart, the `moved` one `dx` to the right
// and the `recoloured` one blue; one Draw command, or two when `split` (a blend state between
// the second and the third). When `lost` is not 0, it is the fifth's left edge; when
// `stray`, a triangle after the fifth names a vertex past the frame's last. When `crowded`, 30
// rectangles (120 vertices) at (300, 300) come before the row.
struct Row {
  // -1 matches none of the five, so a default Row is the plain row that the others are compared
  // with.
  int moved = -1;
  float dx = 0;
  int recoloured = -1;
  bool split = false;
  float lost = 0;
  bool stray = false;
  bool crowded = false;
  void draw(CD3D11Renderer2D& r) const {
    for (int i = 0; crowded && i < 30; ++i) r.addRect({300, 300, 301, 301}, kRed);
    for (int i = 0; i < 5; ++i) {
      if (split && i == 2) r.setBlendState(0x22082628);
      const float x = 10 + 20.0f * i + (i == moved ? dx : 0);
      // Moves the fifth rectangle's left edge alone; its right edge stays at 100, so a value that
      // is infinite or not a number spoils two of its corners.
      const float left = lost != 0 && i == 4 ? lost : x;
      r.addRect({left, 10, x + 10, 20}, i == recoloured ? Color(0, 0, 255, 255) : kRed);
    }
    // Index 7 counts from the triangle's own first vertex, which has two more behind it, so it
    // points past the end of the frame.
    if (stray) r.addPolygon({{200, 200}, {210, 200}, {200, 210}}, {}, {0, 1, 7}, &kRed, 1);
    // States carry into the next frame's header, so a blend state left changed would make two
    // otherwise equal frames differ.
    r.setBlendState(kDefaultBlend2D);
  }
};

TEST_F(Renderer2DReplay, TheChangedAreaCoversTheOldAndNewPlacesOfChangedTriangles) {
  replay_->reportTargetSizes = true;
  struct Case {
    const char* name;
    Row now;
    Mat3x2 transform;
    // Covers the old and the new place with one pixel around, cut at the target. The first
    // rectangle moves from x 10..20 to -5..5: together -5..20, with the border -6..21, cut to
    // 0..21, hence a width of 21.
    Rect area;
    bool told = true;  // false: the area cannot be told
  } cases[] = {
      {"nothing changed", Row{}, Mat3x2::Identity(), Rect{0, 0, 0, 0}},
      // x 30 to 45, a pixel more around each side.
      {"the second moved", Row{1, 5}, Mat3x2::Identity(), Rect{29, 9, 17, 12}},
      {"the second recoloured", Row{-1, 0, 1}, Mat3x2::Identity(), Rect{29, 9, 12, 12}},
      {"the first moved half off the target", Row{0, -15}, Mat3x2::Identity(), Rect{0, 9, 21, 12}},
      {"the second moved, all moved along", Row{1, 5}, Mat3x2::Translation(100, 30),
       Rect{129, 39, 17, 12}},
      {"the fourth moved in the second draw", Row{3, 2, -1, true}, Mat3x2::Identity(),
       Rect{69, 9, 14, 12}},
      {"the second moved behind 120 vertices", Row{1, 5, -1, false, 0, false, true},
       Mat3x2::Identity(), Rect{29, 9, 17, 12}},
      {"the second moved beside a stray index", Row{1, 5, -1, false, 0, true}, Mat3x2::Identity(),
       Rect{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The earlier frame shares the split, the stray triangle and the crowd, so the two frames
    // differ in nothing but the moved or recoloured rectangle.
    Row was;
    was.split = c.now.split;
    was.stray = c.now.stray;
    was.crowded = c.now.crowded;
    // Both frames start under the case's transform.
    renderer_.setTransform(c.transform);
    flush();
    was.draw(renderer_);
    flush();
    // Recorded but not flushed: changedArea() compares the frame in the making with the one
    // flushed last.
    c.now.draw(renderer_);
    // An impossible rectangle, so that an area left unwritten cannot pass for the empty one
    // expected when nothing changed.
    Rect area{-1, -1, -1, -1};
    ASSERT_EQ(renderer_.changedArea(&area), c.told);
    if (c.told) {
      EXPECT_EQ(area, c.area);
    }
    renderer_.discard();
    renderer_.setTransform(Mat3x2::Identity());
    flush();  // forgets the frame: the next case starts from its own
  }
}

// Each Draw command draws one range, from its first triangle that reaches the area to its
// last; one that reaches nothing is left out.
TEST_F(Renderer2DReplay, DrawingWithinAnAreaDrawsOneRangeADrawFromItsFirstToItsLastReach) {
  replay_->reportTargetSizes = true;
  struct Range {
    // Rectangle i of the row takes indices 6 * i to 6 * i + 5. The second to the fourth are
    // therefore 18 indices from 6, with the third drawn along although it lies outside the area.
    uint32_t count, first;  // in indices, from the frame's first
  };
  struct Case {
    const char* name;
    Row row;
    Rect area;
    // One entry for each Draw command that is drawn at all. Reach includes a pixel of margin: the
    // fifth rectangle ends at 100, so an area starting there draws it and one starting at 101 does
    // not. Shapes with a point that is not finite count as reaching any area that is not empty,
    // and a draw with a stray index is drawn whole.
    std::vector<Range> ranges;
  } cases[] = {
      // The third moved out of the way, to x 250: the range runs over it.
      {"the second and fourth", Row{2, 200}, Rect{35, 12, 40, 3}, {{18, 6}}},
      {"the first alone", Row{}, Rect{0, 0, 12, 12}, {{6, 0}}},
      {"a pixel past the last", Row{}, Rect{100, 0, 2, 30}, {{6, 24}}},
      {"two pixels past the last", Row{}, Rect{101, 0, 2, 30}, {}},
      {"a pixel before the first", Row{}, Rect{0, 0, 10, 30}, {{6, 0}}},
      {"two pixels before the first", Row{}, Rect{0, 0, 9, 30}, {}},
      {"a pixel above", Row{}, Rect{10, 0, 100, 10}, {{30, 0}}},
      {"two pixels above", Row{}, Rect{10, 0, 100, 9}, {}},
      {"a pixel below", Row{}, Rect{10, 20, 100, 2}, {{30, 0}}},
      {"two pixels below", Row{}, Rect{10, 21, 100, 2}, {}},
      {"an empty area", Row{}, Rect{10, 10, 0, 10}, {}},
      {"a stray index: the draw whole",
       Row{-1, 0, -1, false, 0, true},
       Rect{300, 300, 5, 5},
       {{33, 0}}},
      {"a point at minus infinity",
       Row{-1, 0, -1, false, -kInfinity},
       Rect{200, 200, 10, 10},
       {{6, 24}}},
      {"a point not a number", Row{-1, 0, -1, false, kNaN}, Rect{200, 200, 10, 10}, {{6, 24}}},
      {"nothing", Row{}, Rect{200, 200, 10, 10}, {}},
      {"nothing in the gap between the first and the second", Row{}, Rect{23, 12, 4, 2}, {}},
      {"the fourth, in the second draw", Row{-1, 0, -1, true}, Rect{75, 12, 2, 2}, {{6, 18}}},
      {"the second and fifth, over both draws",
       Row{-1, 0, -1, true},
       Rect{30, 12, 80, 2},
       {{6, 6}, {18, 12}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.row.draw(renderer_);
    flush();
    c.row.draw(renderer_);
    // Read before the flush, which moves the offsets on. The flush above has left them past 0, so
    // the expected draws also check that the frame's place in the rings is added.
    const uint32_t index0 = renderer_.batcher().gpuIndexOffset();
    const uint32_t vertex0 = renderer_.batcher().gpuVertexOffset();
    std::vector<std::string> expected;
    for (const Range& r : c.ranges) {
      expected.push_back("drawIndexed " + std::to_string(r.count) + " " +
                         std::to_string(index0 + r.first) + " " + std::to_string(vertex0));
    }
    log_.clear();
    driver_.draws.clear();
    renderer_.flushWithin(c.area);
    EXPECT_EQ(drawsOf(), expected);
    flush();
  }
}

// ---- Draw lists.

using Draw = std::function<void(CD3D11Renderer2D&)>;

// x starts over after 600 rectangles, which keeps long rows inside the 640 wide target, and the
// red value runs through 0 to 255 so that neighbours differ. Rectangle 600 is back at x 0 with red
// 88.
void Rects(CD3D11Renderer2D& r, int count, float y = 0) {
  for (int i = 0; i < count; ++i) {
    r.addRect({float(i % 600), y, float(i % 600) + 3, y + 3}, Color(uint8_t(i), 0, 0, 255));
  }
}

// The shapes of a GUI's frame: plain and textured runs, curves, a line string, and a shape
// outside the target that the culling drops.
const std::pair<const char*, Draw> kListScenes[] = {
    {"rectangles", [](auto& r) { Rects(r, 3); }},
    {"textures switching",
     [](auto& r) {
       r.addRect({0, 0, 5, 5}, kRed);
       r.addTexturedRect(TestTexture(44), {10, 0, 20, 10}, kUnitRect, kRed);
       r.addTexturedRect(TestTexture(44), {30, 0, 40, 10}, kUnitRect, kRed);
       r.addTexturedRect(TestTexture(45), {50, 0, 60, 10}, kUnitRect, kRed);
       r.addRect({70, 0, 75, 5}, kRed);
     }},
    {"curves, a line string and a dropped shape",
     [](auto& r) {
       r.addCircle({50, 50}, -20, 1, kRed);
       r.addCircleFrame({100, 50}, 15, 3, kRed);
       const Vec2 points[] = {{10, 100}, {200, 100}, {200, 150}, {10, 150}};
       r.addLineString(points, 4, Float2{0.5f, 0.5f}, 2, kRed, true);
       // Lies outside the target in all the contexts below, so the list has to give the same frame
       // as drawing with this shape culled.
       r.addRect({-900, -900, -800, -800}, kRed);
       r.addEllipseFrame({300, 300}, 40, 20, 2, kRed);
     }},
};

// The transform, scissor and culling a list is recorded and drawn again under.
const std::pair<const char*, Draw> kListContexts[] = {
    {"plain", [](auto&) {}},
    {"scaled and moved",
     [](auto& r) {
       r.setTransform(Mat3x2{2, 0, 0, 2, 13, 7});
     }},
    {"scissored",
     [](auto& r) {
       r.setRasterizerState(7 | 32);
       r.setScissorRect({0, 0, 60, 60});
     }},
};

TEST_F(Renderer2DReplay, ADrawListDrawsAgainWhatDrawingItsShapesWould) {
  replay_->reportTargetSizes = true;
  for (const auto& [contextName, context] : kListContexts) {
    for (const auto& [sceneName, scene] : kListScenes) {
      // With two plain rectangles before it in the plain context, a list that opens with plain
      // shapes continues a Draw already begun; with none before it, it begins the Draw itself.
      for (const int before : {0, 2}) {
        SCOPED_TRACE(std::string(sceneName) + ", " + contextName + ", " + std::to_string(before) +
                     " rectangles before");
        // Each frame starts from the same states: the frame's header records them.
        const auto frame = [&](const Draw& middle) {
          renderer_.setTransform(Mat3x2::Identity());
          renderer_.setRasterizerState(7);
          renderer_.setScissorRect({});
          // Comes after the three setters, so the new header records their values and the frame
          // starts empty.
          renderer_.discard();
          context(renderer_);
          Rects(renderer_, before, 400);
          middle(renderer_);
          Rects(renderer_, 1, 420);
          return BytesOf(renderer_);
        };
        const FrameBytes fresh = frame(scene);
        DrawList2D list;
        const FrameBytes recording = frame([&](auto& r) {
          // Recording a list draws its shapes into the current frame as well, so this frame must
          // equal the one drawn without a list.
          r.beginDrawList(list);
          scene(r);
          EXPECT_TRUE(r.endDrawList());
        });
        EXPECT_TRUE(recording == fresh) << "recording changed the frame";
        EXPECT_TRUE(list.complete());
        // The scene is not called here: the list alone has to bring back the same bytes, and the
        // rectangle after it must join on as before.
        const FrameBytes again = frame([&](auto& r) { EXPECT_TRUE(r.addDrawList(list)); });
        EXPECT_TRUE(again == fresh) << "the list drew another frame";
        // A frame with the list drawn twice is not the frame with it once.
        EXPECT_FALSE(frame([&](auto& r) {
                       r.addDrawList(list);
                       r.addDrawList(list);
                     }) == fresh);
      }
    }
  }
  renderer_.discard();
}

TEST_F(Renderer2DReplay, ADrawListHoldsOnlyShapesDrawnWithNothingElseBetween) {
  // Still unrecorded when the case that draws it runs, so even drawing an empty list breaks the
  // recording of the outer one. The case after that records into it.
  DrawList2D inner;
  const std::pair<const char*, Draw> breaks[] = {
      {"a Z", [](auto& r) { r.setZ(3); }},
      {"a blend state", [](auto& r) { r.setBlendState(0x22082628); }},
      {"a texture", [](auto& r) { r.setTexture(ShaderStage::Pixel, 1, TestTexture(44)); }},
      {"the same transform again", [](auto& r) { r.setTransform(Mat3x2::Identity()); }},
      {"a scissor rectangle",
       [](auto& r) {
         r.setScissorRect({1, 1, 9, 9});
       }},
      {"a sampler", [](auto& r) { r.setSamplerState(ShaderStage::Pixel, 0, 0x10550111); }},
      {"shader quads", [](auto& r) { r.addShaderQuads(1); }},
      {"the next frame", [](auto& r) { r.discard(); }},
      {"another list drawn", [&](auto& r) { r.addDrawList(inner); }},
      {"another list begun",
       [&](auto& r) {
         r.beginDrawList(inner);
         r.addRect({0, 0, 1, 1}, kRed);
         EXPECT_TRUE(r.endDrawList());
       }},
  };
  for (const auto& [name, interruption] : breaks) {
    SCOPED_TRACE(name);
    renderer_.discard();
    DrawList2D list;
    renderer_.beginDrawList(list);
    renderer_.addRect({0, 0, 10, 10}, kRed);
    // The call itself breaks the list, whether or not it has an effect: the transform is the one
    // already in force, and the shader quads are refused for want of a custom vertex shader.
    interruption(renderer_);
    renderer_.addRect({20, 0, 30, 10}, kRed);
    // The result is not compared, because in some cases the recording is no longer open here; what
    // counts is that the list is left incomplete.
    renderer_.endDrawList();
    EXPECT_FALSE(list.complete());
    renderer_.discard();
    const FrameBytes empty = BytesOf(renderer_);
    // Refusing has to leave the frame byte for byte as it was, so that the caller can draw the
    // shapes itself instead.
    EXPECT_FALSE(renderer_.addDrawList(list));
    EXPECT_TRUE(BytesOf(renderer_) == empty) << "an incomplete list drew something";
    // These states would carry into the next case's header. The texture needs no such care, since
    // a new frame starts with empty texture slots.
    renderer_.setZ(0);
    renderer_.setBlendState(kDefaultBlend2D);
    renderer_.setScissorRect({});
    renderer_.setSamplerState(ShaderStage::Pixel, 0, kDefaultSampler2D);
  }
  EXPECT_FALSE(renderer_.endDrawList()) << "no list is being recorded";
  renderer_.discard();
}

TEST_F(Renderer2DReplay, ADrawListIsRefusedUnderAnotherContext) {
  replay_->reportTargetSizes = true;
  struct Case {
    const char* name;
    // `recordIn` sets up the frame the list is recorded in, `replayIn` the one it is offered to;
    // between them the transform, rasterizer state and scissor go back to their defaults.
    Draw recordIn, replayIn;
    bool accepted;
  } cases[] = {
      {"the same context", [](auto&) {}, [](auto&) {}, true},
      {"another transform", [](auto&) {},
       [](auto& r) { r.setTransform(Mat3x2::Translation(1, 0)); }, false},
      {"the scissor test on", [](auto&) {}, [](auto& r) { r.setRasterizerState(7 | 32); }, false},
      {"another scissor rectangle",
       [](auto& r) {
         r.setRasterizerState(7 | 32);
         r.setScissorRect({0, 0, 50, 50});
       },
       [](auto& r) {
         r.setRasterizerState(7 | 32);
         r.setScissorRect({0, 0, 51, 50});
       },
       false},
      {"a scissor rectangle while the test is off", [](auto&) {},
       [](auto& r) {
         r.setScissorRect({0, 0, 51, 50});
       },
       true},
      {"the culling off", [](auto&) {}, [](auto& r) { r.setCulling(false); }, false},
      {"another target", [](auto&) {}, [](auto& r) { r.setRenderTarget(TestTexture(5)); }, false},
      {"the target at another size", [](auto& r) { r.setRenderTarget(TestTexture(5)); },
       [&](auto& r) {
         // The target keeps its id and changes its size alone. Which shapes are culled depends on
         // the size, so the list must be refused.
         replay_->sizes[5] = {128, 64};
         r.setRenderTarget(TestTexture(5));
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes the size set by the last case's replay before anything is recorded.
    replay_->sizes[5] = {64, 64};
    renderer_.discard();
    c.recordIn(renderer_);
    DrawList2D list;
    renderer_.beginDrawList(list);
    renderer_.addRect({0, 0, 10, 10}, kRed);
    ASSERT_TRUE(renderer_.endDrawList());
    renderer_.discard();
    renderer_.setTransform(Mat3x2::Identity());
    renderer_.setRasterizerState(7);
    renderer_.setScissorRect({});
    c.replayIn(renderer_);
    // Taken after `replayIn`, so the commands of its setters are in both pictures of the frame and
    // any difference comes from the list.
    const FrameBytes before = BytesOf(renderer_);
    EXPECT_EQ(renderer_.addDrawList(list), c.accepted);
    EXPECT_EQ(BytesOf(renderer_) == before, !c.accepted);
    renderer_.setTransform(Mat3x2::Identity());
    renderer_.setRasterizerState(7);
    renderer_.setScissorRect({});
    renderer_.setCulling(true);
  }
  renderer_.discard();
}

// Where a run would pass the batch's limit, its shapes are drawn one by one, so the batch
// closes before the same shape as when drawn afresh.
TEST_F(Renderer2DReplay, ADrawListPastTheBatchLimitClosesTheBatchWhereDrawingWould) {
  struct Case {
    const char* name;
    // Counts of rectangles, of which 16384 fill a batch. With 16300 before it, the list's first 84
    // still fit and the 85th opens the second batch; 17000 cannot fit in one batch wherever they
    // start.
    int before, inList;
  } cases[] = {
      {"room for the whole list", 100, 200},
      {"the batch fills inside the list", 16300, 200},
      {"a list larger than a batch", 10, 17000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto frame = [&](const Draw& middle) {
      renderer_.discard();
      Rects(renderer_, c.before, 10);
      middle(renderer_);
      Rects(renderer_, 1, 20);
      return BytesOf(renderer_);
    };
    const auto list = [&](auto& r) {
      Rects(r, c.inList / 2, 30);
      // A change of shader and texture halfway, so the list consists of several runs and not one
      // long Draw.
      r.addTexturedRect(TestTexture(44), {0, 0, 8, 8}, kUnitRect, kRed);
      Rects(r, c.inList - c.inList / 2, 40);
    };
    const FrameBytes fresh = frame(list);
    // Read now, as the next call of `frame` discards this frame. The count is compared below with
    // that of the frame drawn from the list.
    const uint32_t batches = renderer_.batcher().batchCount();
    DrawList2D recorded;
    frame([&](auto& r) {
      r.beginDrawList(recorded);
      list(r);
      EXPECT_TRUE(r.endDrawList());
    });
    EXPECT_TRUE(frame([&](auto& r) { EXPECT_TRUE(r.addDrawList(recorded)); }) == fresh);
    EXPECT_EQ(renderer_.batcher().batchCount(), batches);
  }
  renderer_.discard();
}

}  // namespace
}  // namespace qil

namespace qil {
namespace {

// Four states are given values other than their defaults, so that restoring the saved values can
// be told from going back to defaults. The renderer is never started: its states live in the
// recording half and need no device.
TEST(Renderer2DStateSnapshot, RestoresStatesButNotTexturesOrTarget) {
  TestRenderer2D r;
  r.setTransform(Mat3x2::Translation(3, 4));
  r.setBlendState(0x22082628);
  r.setSamplerState(ShaderStage::Pixel, 5, 0x10000333);
  r.setZ(9);
  const Renderer2DStateSnapshot saved(r);
  // A snapshot can also be built from a preset; restoring it overwrites what was set above, down
  // to the transform, without touching `saved`.
  Renderer2DStateSnapshot(RenderStatePresets::State2DPreset(1)).restore(r);
  EXPECT_EQ(r.getRasterizerState(), 15u);
  EXPECT_EQ(r.getSamplerStates(ShaderStage::Pixel)[0], 0x10550111u);
  EXPECT_EQ(r.getTransform(), Mat3x2::Identity());
  r.setTexture(ShaderStage::Pixel, 0, TestTexture(5));
  r.setScissorRect({1, 2, 3, 4});
  r.setStencilValue(7);
  saved.restore(r);
  EXPECT_EQ(r.getTransform(), Mat3x2::Translation(3, 4));
  EXPECT_EQ(r.getBlendState(), 0x22082628u);
  EXPECT_EQ(r.getRasterizerState(), 7u);
  EXPECT_EQ(r.getDepthStencilState(), RenderStatePresets::DepthStencil(0));
  EXPECT_EQ(r.getScissorRect(), Rect{});
  EXPECT_EQ(r.getStencilValue(), 0);
  EXPECT_EQ(r.getSamplerStates(ShaderStage::Pixel)[5], 0x10000333u);
  EXPECT_EQ(r.getSamplerStates(ShaderStage::Pixel)[0], 0x10150111u);
  EXPECT_EQ(r.getZ(), 9);
  // The texture set after the snapshot was taken is still there, as textures are not part of it.
  EXPECT_EQ(r.commandList().textureId(ShaderStage::Pixel, 0), 5u);
}

}  // namespace
}  // namespace qil

#include "GraphicsTestSupport.hpp"

namespace qil {
namespace {

TEST(Renderer2DInit, FailsWithALogLineWithoutTheTextureArchive) {
  os::gpu::RecordingDriver driver;
  // The driver is a global pointer to a local object, so it has to be taken back before the test
  // returns.
  os::gpu::SetDriver(&driver);
  // The values are held statically, so entries left by other tests in this binary are removed
  // first.
  test::MapConfig::Values().clear();
  ComponentTable table = test::GraphicsTable();
  table[SlotIndex(ComponentSlot::Renderer2D)] = [] { return MakeComponent<CD3D11Renderer2D>(); };
  {
    // The engine lives in a scope of its own, so that its components are destroyed while the
    // driver is still set.
    test::LoggerEngine engine(table);
    // The graphics start-up initialises the renderer; this test binary has no resource 64080.
    EXPECT_FALSE(engine.engine().get<IQuillonGraphics>()->init());
    EXPECT_THAT(engine.logger().utf8Texts(),
                ::testing::Contains("テクスチャアセットが見つかりませんでした。"));
    // Recording still works without the GPU half, and a flush only starts the next frame.
    auto* r = static_cast<CD3D11Renderer2D*>(engine.engine().get<IQuillonRenderer2D>());
    r->addRect({0, 0, 1, 1}, Color(1));
    // With nothing to upload to, the flush still ends the frame, so the recorded rectangle is gone
    // and vertices do not pile up from frame to frame.
    r->flush();
    EXPECT_EQ(r->batcher().totalVertices(), 0u);
  }
  os::gpu::SetDriver(nullptr);
}

}  // namespace
}  // namespace qil
