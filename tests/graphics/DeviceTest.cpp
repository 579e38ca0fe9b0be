// Device creation, the adapter list, the multisample probe and the graphics component's frame
// operations, on the recording GPU back end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "GraphicsTestSupport.hpp"
#include "graphics/D3D11RenderTargetSet.hpp"
#include "graphics/D3D11SwapChain.hpp"
#include "graphics/Graphics.hpp"
#include "graphics/StandardShaders.hpp"
#include "io/FileSystem.hpp"
#include "platform/IQuillonInput.hpp"
#include "support/NullPlatform.hpp"
#include "support/TempDirectory.hpp"

namespace qil {
namespace {

namespace gpu = os::gpu;
using test::GraphicsEngine;

// Drives device creation, frame rendering, presenting and capture against a gpu::RecordingDriver,
// then checks the calls, clears, draws and log lines left behind. The device tests prepare the
// driver's adapters and callbacks before a GraphicsEngine is built on it; the engine keeps using
// the driver, so the driver is declared first and outlives it. Tests on the GraphicsComponent
// fixture start from an initialised component with an emptied call list and inject failures with
// failNext. A frame is render(), present(), clear() in that order. RecordingPasses logs which
// passes a render ran, and RunFrame condenses one whole frame into a FrameOutcome.
struct Attempt {
  int adapter;
  gpu::DriverType type;
  uint32_t flags;
  bool operator==(const Attempt&) const = default;
};

// The memory is in bytes: 2ull << 30 is 2,147,483,648, or 2 GB. It is also the key the adapters
// are sorted by, so 0 puts an adapter last.
gpu::AdapterDesc Adapter(const char16_t* name, uint32_t vendor, uint64_t vram) {
  gpu::AdapterDesc d;
  d.description = name;
  d.vendorId = vendor;
  d.dedicatedVideoMemory = vram;
  return d;
}

// hardwareWorks is an input: when false, the driver refuses devices of type Hardware. hardware is
// an expected result, the value isHardware() must return afterwards. The two can differ, as for a
// working adapter of an unknown vendor.
struct CreationCase {
  const char* name;
  std::map<std::u16string, std::u16string> settings;
  bool hardwareWorks;
  // The exact creation calls in order, repeats included. An adapter of -1 means that none was
  // named; otherwise it is the enumeration index, not the position in the sorted list.
  std::vector<Attempt> expected;
  bool hardware;
  const char16_t* driverLine;
};

// The adapters as enumerated: [0] software (no VRAM), [1] NVIDIA 2 GB, [2] unknown vendor 1 GB;
// sorted: NVIDIA (enumeration 1), unknown (2), software (0).
std::vector<CreationCase> CreationCases() {
  using T = gpu::DriverType;
  // The setting counts positions in the sorted list while the driver is given enumeration indices:
  // "0x1" is the second sorted adapter, enumeration 2, and "0" is NVIDIA, enumeration 1. A named
  // adapter goes with type Unknown, since Direct3D 11 refuses an explicit adapter together with
  // type Hardware. With three adapters the valid positions are 0 to 2, so "3" falls back to the
  // default.
  return {
      {"defaults on software",
       {},
       false,
       {{-1, T::Hardware, 0}, {-1, T::Hardware, 0}, {-1, T::Warp, 0}},
       false,
       u"Direct3D 11 driver type: WARP (feature level: 11_0)"},
      {"defaults on hardware",
       {},
       true,
       {{-1, T::Hardware, 0}},
       true,
       u"Direct3D 11 driver type: Hardware (feature level: 11_0)"},
      {"forced WARP",
       {{u"D3D11.eDriverType", u"WARP"}},
       true,
       {{-1, T::Warp, 0}},
       false,
       u"Direct3D 11 driver type: WARP (feature level: 11_0)"},
      {"lower-case warp is not WARP",
       {{u"D3D11.eDriverType", u"warp"}},
       true,
       {{-1, T::Hardware, 0}},
       true,
       u"Direct3D 11 driver type: Hardware (feature level: 11_0)"},
      {"leading space is not WARP",
       {{u"D3D11.eDriverType", u" WARP"}},
       true,
       {{-1, T::Hardware, 0}},
       true,
       u"Direct3D 11 driver type: Hardware (feature level: 11_0)"},
      {"hex index picks the second sorted adapter",
       {{u"D3D11.uAdapterIndex", u"0x1"}},
       true,
       {{2, T::Unknown, 0}},
       false,
       u"Direct3D 11 driver type: Hardware (feature level: 11_0)"},
      {"preferred vendor is hardware",
       {{u"D3D11.uAdapterIndex", u"0"}},
       true,
       {{1, T::Unknown, 0}},
       true,
       u"Direct3D 11 driver type: Hardware (feature level: 11_0)"},
      {"index equal to the count is ignored",
       {{u"D3D11.uAdapterIndex", u"3"}},
       true,
       {{-1, T::Hardware, 0}},
       true,
       u"Direct3D 11 driver type: Hardware (feature level: 11_0)"},
      {"text without digits is absent",
       {{u"D3D11.uAdapterIndex", u"first"}},
       true,
       {{-1, T::Hardware, 0}},
       true,
       u"Direct3D 11 driver type: Hardware (feature level: 11_0)"},
  };
}

// With the defaults on software, Hardware is refused twice before WARP succeeds at its first try,
// which gives three attempts. Where the first choice works, the list has a single entry, so the
// test also proves that nothing is tried after a success.
TEST(DeviceCreation, TriesConfiguredThenDefaultThenWarp) {
  using T = gpu::DriverType;
  for (const CreationCase& c : CreationCases()) {
    SCOPED_TRACE(c.name);
    gpu::RecordingDriver driver;
    driver.adapters = {Adapter(u"Software", 0, 0), Adapter(u"NVIDIA", 0x10DE, 2ull << 30),
                       Adapter(u"Other", 0x1234, 1ull << 30)};
    std::vector<Attempt> attempts;
    bool hardwareWorks = c.hardwareWorks;
    // Only type Hardware can fail here. Unknown and Warp succeed whatever hardwareWorks says, so a
    // case that names an adapter never reaches the fallbacks. The attempt is recorded before the
    // result is chosen, so refused calls are in the list too.
    driver.onCreateDevice = [&](int adapter, T type, uint32_t flags) {
      attempts.push_back({adapter, type, flags});
      return type == T::Hardware && !hardwareWorks ? gpu::Result::Fail : gpu::Result::Ok;
    };
    GraphicsEngine engine(&driver, c.settings);
    // Declared after the engine so that it is destroyed before the engine and the driver it was
    // created through.
    D3D11Device device;
    ASSERT_TRUE(device.create());
    EXPECT_EQ(attempts, c.expected);
    EXPECT_EQ(device.isHardware(), c.hardware);
    EXPECT_TRUE(engine.logger().contains(c.driverLine));
  }
}

// With every call refused, the whole ladder shows: the configured adapter, the default hardware,
// then WARP, two attempts for each, six in all. Only the second attempt on the configured adapter
// changes the flags; the other pairs repeat the same call.
TEST(DeviceCreation, FailingConfiguredAdapterFallsThroughAndAllFailuresAreLogged) {
  using T = gpu::DriverType;
  gpu::RecordingDriver driver;
  driver.adapters = {Adapter(u"A", 0x8086, 0)};
  std::vector<Attempt> attempts;
  driver.onCreateDevice = [&](int adapter, T type, uint32_t flags) {
    attempts.push_back({adapter, type, flags});
    return gpu::Result::Fail;
  };
  GraphicsEngine engine(&driver, {{u"D3D11.uAdapterIndex", u"0"}});
  D3D11Device device;
  EXPECT_FALSE(device.create());
  const std::vector<Attempt> expected = {{0, T::Unknown, 0},   {0, T::Unknown, 9},
                                         {-1, T::Hardware, 0}, {-1, T::Hardware, 0},
                                         {-1, T::Warp, 0},     {-1, T::Warp, 0}};
  EXPECT_EQ(attempts, expected);
  // A superset match ignores order and extra lines, so new log messages do not break the test, but
  // these four texts have to appear exactly as written.
  EXPECT_THAT(
      engine.logger().texts(),
      ::testing::IsSupersetOf({String(u"ユーザによって指定されたグラフィックスアダプター: [0]"),
                               String(u"グラフィックスデバイスを作成します。"),
                               String(u"D3D_DRIVER_TYPE_WARP デバイスの作成を試みます。"),
                               String(u"D3D11 デバイスの作成に失敗しました。")}));
  // After a failed create() the device pointer stays null, so callers can test it.
  EXPECT_EQ(device.device(), nullptr);
}

// The adapter list is read before any device is tried. When the factory fails, create() gives up
// at once, without falling back to the default hardware or WARP, hence zero createDevice calls.
TEST(DeviceCreation, AdapterListFailureStopsCreation) {
  gpu::RecordingDriver driver;
  driver.failNext("createFactory");
  GraphicsEngine engine(&driver);
  D3D11Device device;
  EXPECT_FALSE(device.create());
  EXPECT_EQ(driver.count("createDevice"), 0);
  EXPECT_TRUE(engine.logger().contains(u"failed : adapterSelector.init()"));
}

// SameA and SameB both have 1024 bytes, so only a stable sort keeps them in enumeration order
// behind Big. The log is a separate matter: it lists the adapters as enumerated, so Soft is [0]
// there although it sorts last.
TEST(AdapterSelector, SortsStablyByVideoMemoryAndLogsEnumerationIndices) {
  gpu::RecordingDriver driver;
  driver.adapters = {Adapter(u"Soft", 0, 0), Adapter(u"Big", 1, 4096), Adapter(u"SameA", 2, 1024),
                     Adapter(u"SameB", 3, 1024)};
  GraphicsEngine engine(&driver);
  AdapterSelector selector;
  ASSERT_TRUE(selector.init());
  std::vector<std::u16string> order;
  for (const auto& e : selector.adapters()) order.push_back(e.desc.description);
  EXPECT_EQ(order, (std::vector<std::u16string>{u"Big", u"SameA", u"SameB", u"Soft"}));
  auto texts = engine.logger().utf8Texts();
  // One heading plus four adapters makes five lines. ASSERT is needed because the lines are
  // indexed below.
  ASSERT_GE(texts.size(), 5u);
  EXPECT_EQ(texts[0], "グラフィックスアダプター:");
  // rfind with position 0 can match only at the start, so this is a prefix test; the memory figure
  // after it is left unchecked.
  EXPECT_EQ(texts[1].rfind("[0] Soft (VRAM: ", 0), 0u);
  EXPECT_EQ(texts[2].rfind("[1] Big (VRAM: ", 0), 0u);
}

// The first case stops at 4 although 8 passes as well. In the second the highest passing count is
// 3, and the result is a single sample at quality 0, not the 2 that also passes. Without hardware
// the count stays at 1, but its quality is still 1, one below the 2 levels reported.
TEST(MultisampleProbe, KeepsTheLargestAllowedCount) {
  struct Case {
    const char* name;
    bool hardware;
    std::vector<uint32_t> passing;  // counts with depth levels 2
    uint32_t count, quality;
  } cases[] = {
      {"hardware up to 4", true, {1, 2, 4, 8}, 4, 1},
      {"highest pass 3 gives one sample", true, {1, 2, 3}, 1, 0},
      {"no hardware flag stays at 1", false, {1, 2, 4}, 1, 1},
      {"nothing passes", true, {}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gpu::RecordingDriver driver;
    bool hardware = c.hardware;
    // Refusing type Hardware makes create() fall through to WARP, which succeeds but leaves
    // isHardware() false. That is how a case gets a working device without the hardware flag.
    driver.onCreateDevice = [&](int, gpu::DriverType type, uint32_t) {
      return type == gpu::DriverType::Hardware && !hardware ? gpu::Result::Fail : gpu::Result::Ok;
    };
    std::vector<uint32_t> passing = c.passing;
    driver.onCheckMultisample = [&](gpu::Format, uint32_t count, uint32_t* levels) {
      *levels = std::count(passing.begin(), passing.end(), count) ? 2 : 0;
      // The call succeeds even for a count that is not supported; zero levels is what marks it as
      // unusable, so the probe has to look at the levels and not just at the result.
      return gpu::Result::Ok;
    };
    GraphicsEngine engine(&driver);
    D3D11Device device;
    ASSERT_TRUE(device.create());
    MultisampleDesc desc;
    ProbeMultisample(device, desc);
    EXPECT_EQ(desc.count, c.count);
    EXPECT_EQ(desc.quality, c.quality);
  }
}

// Gives each test its own driver and engine, with init() already done. Calls made during init()
// are dropped, so the counts in the tests cover only what the test itself does.
class GraphicsComponent : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = std::make_unique<GraphicsEngine>(&driver_);
    ASSERT_TRUE(engine_->graphics().init())
        << ::testing::PrintToString(engine_->logger().utf8Texts());
    driver_.clearCalls();
  }
  // The engine holds a pointer to driver_ and uses it while shutting down, so it has to go first.
  // The member order, driver_ before engine_, gives the same order on destruction.
  void TearDown() override { engine_.reset(); }
  gpu::RecordingDriver driver_;
  std::unique_ptr<GraphicsEngine> engine_;
};

// The sizes come from the swap chain, 640 by 480. The source for post effects is still empty after
// init().
TEST_F(GraphicsComponent, InitBuildsTheTargetsAtTheSwapChainSize) {
  D3D11RenderTargetSet* targets = engine_->graphics().getRenderTargets();
  ASSERT_NE(targets, nullptr);
  EXPECT_EQ(targets->size().x, 640);
  EXPECT_EQ(targets->size().y, 480);
  EXPECT_EQ(engine_->textures().getFormat(targets->scene3D().id()), 29u);
  EXPECT_EQ(engine_->textures().getFormat(targets->depth3D().id()), 20u);
  EXPECT_EQ(engine_->textures().getFormat(targets->gBufferNormal().id()), 10u);
  EXPECT_TRUE(targets->postEffectSource().isEmpty());
  EXPECT_EQ(driver_.bound.topology, gpu::TopologyTriangleList);
  EXPECT_TRUE(
      engine_->logger().contains(u"engine/dll(x64)/D3D/d3dcompiler_47.dll は使用しません。"));
}

// The lazy creation is told by counting textures: the resize makes three and the first
// bindForward() six more, the forward and G-buffer targets together. Binding only one of the two
// paths therefore prepares both.
TEST_F(GraphicsComponent, ThreeDTargetsAreMadeOnFirstUseAtTheCurrentSizeHoldingTheirClears) {
  D3D11RenderTargetSet* targets = engine_->graphics().getRenderTargets();
  const auto frame = [&] {
    EXPECT_TRUE(engine_->graphics().render());
    EXPECT_TRUE(engine_->graphics().present());
    engine_->graphics().clear();
  };
  // Frames and a resize that draw no 3D make no 3D target.
  for (int i = 0; i < 3; ++i) frame();
  // The size changes before the 3D targets exist, so the checks below prove that they are made at
  // the current 800 by 600 and not at the size init() saw.
  ASSERT_TRUE(engine_->graphics().resizeBuffers({800, 600}));
  frame();
  EXPECT_FALSE(targets->has3DTargets());
  EXPECT_EQ(driver_.count("createTexture2D"), 3) << "the back buffer, 2D target and depth, resized";

  driver_.clearCalls();
  driver_.clears.clear();
  targets->bindForward();
  ASSERT_TRUE(targets->has3DTargets());
  EXPECT_EQ(driver_.count("createTexture2D"), 6);
  IQuillonTexture& t = engine_->textures();
  for (uint32_t id : {targets->scene3D().id(), targets->depth3D().id(),
                      targets->gBufferColor().id(), targets->gBufferDistance().id(),
                      targets->gBufferNormal().id(), targets->lightAccumulation().id()}) {
    EXPECT_EQ(t.getSize(id).x, 800);
    EXPECT_EQ(t.getSize(id).y, 600);
  }
  EXPECT_EQ(driver_.bound.rtvs[0], t.getRTV(targets->scene3D().id()));
  EXPECT_EQ(driver_.bound.dsv, t.getDSV(targets->depth3D().id()));
  // Made as a clear at the start of the frame would have left them.
  const auto clearOf = [&](uint32_t id) -> const gpu::RecordingDriver::Clear* {
    const auto texture = t.getTexture2D(id);
    for (const auto& clear : driver_.clears) {
      if (clear.texture == texture) return &clear;
    }
    return nullptr;
  };
  // One clear for each of the six new textures, so a target never shows undefined contents in the
  // frame that first uses it.
  ASSERT_EQ(driver_.clears.size(), 6u);
  const auto* scene = clearOf(targets->scene3D().id());
  ASSERT_NE(scene, nullptr);
  // The background here is (11, 22, 33). Red is 11 / 255 = 0.0431, and raised to 2.2 about
  // 0.00099.
  EXPECT_NEAR(scene->color[0], std::pow(11 / 255.0, 2.2), 1e-6);
  // Alpha holds the square root of the luma of the colour before gamma: (3.289 + 12.914 + 3.762) /
  // 255 = 0.0783, whose root is about 0.28.
  const double luma = 0.299 * 11 / 255.0 + 0.587 * 22 / 255.0 + 0.114 * 33 / 255.0;
  EXPECT_NEAR(scene->color[3], std::sqrt(luma), 1e-6);
  const auto* normal = clearOf(targets->gBufferNormal().id());
  ASSERT_NE(normal, nullptr);
  EXPECT_EQ(normal->color[3], 0.0f);
  const auto* depth = clearOf(targets->depth3D().id());
  ASSERT_NE(depth, nullptr);
  EXPECT_EQ(depth->depth, 0.0f);

  // Kept from then on: bound again, cleared with each frame they were drawn into, resized.
  driver_.clearCalls();
  driver_.clears.clear();
  targets->bindGBuffer();
  engine_->graphics().clear();
  EXPECT_EQ(driver_.count("createTexture2D"), 0);
  EXPECT_NE(clearOf(targets->scene3D().id()), nullptr);
  ASSERT_TRUE(engine_->graphics().resizeBuffers({640, 480}));
  EXPECT_EQ(t.getSize(targets->gBufferNormal().id()).x, 640);
}

// Both binds fail but the message must appear once, so a scene that asks for 3D in every frame
// does not flood the log.
TEST_F(GraphicsComponent, ThreeDTargetsThatCannotBeMadeAreLoggedOnceAndTwoDGoesOn) {
  D3D11RenderTargetSet* targets = engine_->graphics().getRenderTargets();
  // The -1 keeps the failure in force over both binds; the call with 0 further down lifts it
  // again.
  driver_.failNext("createTexture2D", -1);
  targets->bindForward();
  targets->bindGBuffer();
  EXPECT_FALSE(targets->has3DTargets());
  const auto texts = engine_->logger().texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(),
                       String(u"3D 描画用のレンダーターゲットを作成できませんでした。")),
            1);
  driver_.failNext("createTexture2D", 0);
  // A complete frame has to succeed while the 3D targets are still missing, so 2D drawing does not
  // depend on them.
  EXPECT_TRUE(engine_->graphics().render());
  EXPECT_TRUE(engine_->graphics().present());
  engine_->graphics().clear();
}

// Stands in for the real passes and writes down each step in call order. log has no default and
// must be set before the first render. The questions about unchanged 2D commands and an active
// post effect are answered without a log entry, so expected lists leave them out.
struct RecordingPasses : FramePasses {
  std::vector<std::string>* log;
  bool deferredEmpty = true, forwardEmpty = true, postEffect = false;
  bool deferredIsEmpty() override {
    log->push_back("deferred?");
    return deferredEmpty;
  }
  bool forwardIsEmpty() override {
    log->push_back("forward?");
    return forwardEmpty;
  }
  // 2D always reports commands, so whether it is flushed or discarded depends on
  // renderer2DIsUnchanged() alone.
  bool renderer2DIsEmpty() override {
    log->push_back("2d?");
    return false;
  }
  bool unchanged2D = false;
  bool renderer2DIsUnchanged() override { return unchanged2D; }
  void renderer2DDiscard() override { log->push_back("2d discard"); }
  void deferredFlush() override { log->push_back("deferred flush"); }
  void deferredDiscard() override { log->push_back("deferred discard"); }
  void deferredLighting() override { log->push_back("lighting"); }
  void deferredComposite() override { log->push_back("composite"); }
  void forwardFlush() override { log->push_back("forward flush"); }
  void forwardDiscard() override { log->push_back("forward discard"); }
  void resolveScene3D() override { log->push_back("resolve"); }
  void renderer2DFlush() override { log->push_back("2d flush"); }
  bool postEffectIsActive() override { return postEffect; }
  void copyToPostEffectSource() override { log->push_back("to post source"); }
  void applyPostEffect() override { log->push_back("post effect"); }
  void copyToBackBuffer() override { log->push_back("to back buffer"); }
};

// All three questions come before any work. An empty 3D pass is discarded rather than flushed, and
// the scene is resolved before the 2D flush, only if one of them drew. The frame ends either in
// the copy to the back buffer or, with a post effect, in the copy to its source followed by the
// effect, never both.
TEST_F(GraphicsComponent, RenderRunsThePassesInOrder) {
  struct Case {
    bool deferredEmpty, forwardEmpty, postEffect;
    std::vector<std::string> expected;
  } cases[] = {
      {true,
       true,
       false,
       {"deferred?", "forward?", "2d?", "deferred discard", "forward discard", "2d flush",
        "to back buffer"}},
      {false,
       true,
       false,
       {"deferred?", "forward?", "2d?", "deferred flush", "lighting", "composite",
        "forward discard", "resolve", "2d flush", "to back buffer"}},
      {true,
       false,
       true,
       {"deferred?", "forward?", "2d?", "deferred discard", "forward flush", "resolve", "2d flush",
        "to post source", "post effect"}},
  };
  for (const Case& c : cases) {
    // Kept outside the passes, because setFramePasses takes ownership of them and the test still
    // needs to read the steps afterwards.
    std::vector<std::string> log;
    auto passes = std::make_unique<RecordingPasses>();
    passes->log = &log;
    passes->deferredEmpty = c.deferredEmpty;
    passes->forwardEmpty = c.forwardEmpty;
    passes->postEffect = c.postEffect;
    engine_->graphics().setFramePasses(std::move(passes));
    EXPECT_TRUE(engine_->graphics().render());
    EXPECT_EQ(log, c.expected);
  }
}

// What a frame did: drew its 2D commands, presented with the unchanged flag, cleared the 2D
// target.
struct FrameOutcome {
  bool drawn, unchangedFlag, cleared2D;
};

// One frame as the frame loop runs it (render, present, clear), told by the passes' log and the
// driver's presents and clears of that frame alone.
FrameOutcome RunFrame(GraphicsEngine& engine, gpu::RecordingDriver& driver,
                      std::vector<std::string>& log) {
  // Looked up anew for each frame, since a resize makes a new texture and a pointer kept from
  // before would match no clear.
  const auto target2D =
      engine.textures().getTexture2D(engine.graphics().getRenderTargets()->target2D().id());
  log.clear();
  driver.presentFlags.clear();
  driver.clears.clear();
  EXPECT_TRUE(engine.graphics().render());
  EXPECT_TRUE(engine.graphics().present());
  engine.graphics().clear();
  // The braces set all three flags to false; cleared2D needs that, as it is built up with |=
  // below.
  FrameOutcome f{};
  f.drawn = std::find(log.begin(), log.end(), "2d flush") != log.end();
  // Without a recorded present there is no first entry to read, and the frame counts as not
  // flagged.
  f.unchangedFlag = !driver.presentFlags.empty() && driver.presentFlags[0] == gpu::PresentUnchanged;
  for (const auto& clear : driver.clears) f.cleared2D |= clear.texture == target2D;
  return f;
}

// A change to what the next frame draws, and what undoes it.
struct FrameChange {
  const char* name;
  std::function<void()> change, undo;
};

// Nothing, then each thing that makes a kept frame draw again; a screenshot goes to `shot`.
std::vector<FrameChange> FrameChanges(GraphicsEngine& engine, RecordingPasses& passes,
                                      const std::string& shot) {
  // The lambdas hold references to the engine and the passes, so the list must not outlive either.
  // The screenshot path is copied.
  D3D11RenderTargetSet* targets = engine.graphics().getRenderTargets();
  return {
      {"nothing", [] {}, [] {}},
      {"other 2D commands", [&passes] { passes.unchanged2D = false; },
       [&passes] { passes.unchanged2D = true; }},
      {"3D drawing", [&passes] { passes.forwardEmpty = false; },
       [&passes] { passes.forwardEmpty = true; }},
      {"a post effect", [&passes] { passes.postEffect = true; },
       [&passes] { passes.postEffect = false; }},
      {"a resize",
       [&engine] {
         // The fixture starts at 640 by 480, so this is a real change; a resize to the current
         // size would do nothing. ASSERT_TRUE leaves only the lambda on failure, not the test.
         ASSERT_TRUE(engine.graphics().resizeBuffers({800, 600}));
       },
       [] {}},
      {"a screenshot", [shot] { ScreenCapture::RequestScreenshot(FromUTF8(shot)); }, [] {}},
      {"a redraw request", [&engine] { engine.graphics().requestRedraw(); }, [] {}},
      {"a texture write",
       [&engine, targets] {
         // The write goes to a 3D target that the frame does not draw from, which shows that a
         // write to a texture ends the kept picture even when it is not the 2D target.
         engine.textures().clearRT(targets->scene3D().id(), ColorF(1, 0, 0, 1));
       },
       [] {}},
      {"a new background",
       [&engine] {
         Graphics::SetBackgroundColor(Color(51, 102, 255));
         // The new colour takes effect only at a clear, so one is run here, ahead of the frame
         // being measured.
         engine.graphics().clear();
       },
       [] {}},
  };
}

// A frame whose 2D commands are those of the last one, with nothing else to draw, renders
// nothing, presents with the unchanged flag and leaves the 2D target uncleared; each of these
// makes the next frame draw and present in full, after which frames are kept again.
TEST_F(GraphicsComponent, UnchangedFramesKeepThePictureUntilSomethingChanges) {
  const test::TempDirectory folder("qil-keep");
  ASSERT_FALSE(folder.path().empty());
  std::vector<std::string> log;
  auto owned = std::make_unique<RecordingPasses>();
  // The component owns the passes after the move; this pointer stays so that the test can change
  // their answers between frames, and is usable until they are replaced.
  RecordingPasses* passes = owned.get();
  passes->log = &log;
  passes->unchanged2D = true;
  engine_->graphics().setFramePasses(std::move(owned));
  const auto frame = [&] { return RunFrame(*engine_, driver_, log); };
  // The first frame always draws, and so does the second: the first was drawn over a 2D
  // target that had never been cleared.
  for (int i = 0; i < 2; ++i) {
    const FrameOutcome first = frame();
    EXPECT_TRUE(first.drawn);
    EXPECT_FALSE(first.unchangedFlag);
  }
  // Each round starts from a kept frame, changes one thing, checks the frame after it, then runs
  // one unchecked frame. For the post effect: kept, drawn with the effect, drawn again without it,
  // and kept once more at the start of the next round. The "nothing" entry is the control, where
  // the second frame is kept as well.
  for (const FrameChange& c : FrameChanges(*engine_, *passes, folder.file("shot.png"))) {
    SCOPED_TRACE(c.name);
    const FrameOutcome kept = frame();
    EXPECT_FALSE(kept.drawn);
    EXPECT_TRUE(kept.unchangedFlag);
    EXPECT_FALSE(kept.cleared2D) << "nothing drew into the 2D target since its last clear";
    EXPECT_NE(std::find(log.begin(), log.end(), "2d discard"), log.end());
    c.change();
    const FrameOutcome changed = frame();
    // The names are const char*, so one side is turned into a std::string to compare the text
    // instead of the addresses.
    EXPECT_EQ(changed.drawn, std::string(c.name) != "nothing");
    EXPECT_EQ(changed.unchangedFlag, std::string(c.name) == "nothing");
    c.undo();
    // The frame after a change (it drew what changed) draws once more in full only when the
    // change itself lasted a frame; after that the picture is kept.
    frame();
  }
  EXPECT_TRUE(std::filesystem::exists(folder.file("shot.png")));
}

// Without custom passes, a frame with no commands still makes one draw: three vertices, a single
// triangle that covers the screen, reading the 2D target and writing the back buffer.
TEST_F(GraphicsComponent, BuiltInCopyDrawsTheTwoDTargetIntoTheBackBuffer) {
  EXPECT_TRUE(engine_->graphics().render());
  ASSERT_EQ(driver_.draws.size(), 1u);
  EXPECT_EQ(driver_.draws[0].kind, "draw");
  EXPECT_EQ(driver_.draws[0].count, 3u);
  D3D11RenderTargetSet* targets = engine_->graphics().getRenderTargets();
  EXPECT_EQ(driver_.bound.rtvs[0], engine_->textures().getRTV(targets->backBuffer().id()));
  EXPECT_EQ(driver_.bound.psSrv[0], engine_->textures().getSRV(targets->target2D().id()));
  EXPECT_EQ(driver_.bound.vs,
            engine_->shaders()
                .getVS(engine_->shaders().getStandardVS(standard_vs::kFullScreen).id())
                ->getShader());
  // The recording adapter counts as hardware with 4x multisampling: the 4-sample resolve copies.
  ASSERT_EQ(engine_->graphics().getMultisample()->count, 4u);
  EXPECT_EQ(driver_.bound.ps,
            engine_->shaders()
                .getPS(engine_->shaders().getStandardPS(standard_ps::kResolve4).id())
                ->getShader());
}

TEST_F(GraphicsComponent, ClearUsesTheBackgroundWithGammaForSrgbTargets) {
  engine_->graphics().clear();
  D3D11RenderTargetSet* targets = engine_->graphics().getRenderTargets();
  // Frames without 3D drawing leave the 3D targets unmade, so the clear found for this texture
  // comes with asking for the target here. The loop over the clears therefore has to follow.
  auto scene = engine_->textures().getTexture2D(targets->scene3D().id());
  auto target2D = engine_->textures().getTexture2D(targets->target2D().id());
  bool sawScene = false, saw2D = false;
  for (const auto& clear : driver_.clears) {
    if (clear.texture == scene) {
      sawScene = true;
      EXPECT_NEAR(clear.color[0], std::pow(11 / 255.0, 2.2), 1e-6);
      double luma = 0.299 * 11 / 255.0 + 0.587 * 22 / 255.0 + 0.114 * 33 / 255.0;
      EXPECT_NEAR(clear.color[3], std::sqrt(luma), 1e-6);
    }
    if (clear.texture == target2D) {
      saw2D = true;
      // The 2D target takes the colour without gamma, 11 / 255 = 0.0431, where the scene above
      // gets about 0.00099 for the same red.
      EXPECT_NEAR(clear.color[0], 11 / 255.0, 1e-6);
    }
  }
  EXPECT_TRUE(sawScene);
  EXPECT_TRUE(saw2D);
}

// The components are chosen to give round numbers: 51 / 255 = 0.2, 102 / 255 = 0.4 and 255 / 255 =
// 1. The count at the end guards against a loop that matched nothing and so checked nothing.
TEST_F(GraphicsComponent, BackgroundColorClearsTheNextFrames) {
  Graphics::SetBackgroundColor(Color(51, 102, 255));
  engine_->graphics().clear();
  auto target2D =
      engine_->textures().getTexture2D(engine_->graphics().getRenderTargets()->target2D().id());
  int cleared = 0;
  for (const auto& clear : driver_.clears) {
    if (clear.texture != target2D) continue;
    ++cleared;
    EXPECT_NEAR(clear.color[0], 0.2, 1e-6);
    EXPECT_NEAR(clear.color[1], 0.4, 1e-6);
    EXPECT_NEAR(clear.color[2], 1.0, 1e-6);
  }
  EXPECT_GE(cleared, 1);
}

// For the same size, success is reported without a single driver call. For a new one the swap
// chain is resized once, and both the back buffer and the 3D depth follow it.
TEST_F(GraphicsComponent, ResizeToTheCurrentSizeDoesNothing) {
  EXPECT_TRUE(engine_->graphics().resizeBuffers({640, 480}));
  EXPECT_TRUE(driver_.calls.empty());
  EXPECT_TRUE(engine_->graphics().resizeBuffers({800, 600}));
  EXPECT_EQ(driver_.count("resizeBuffers"), 1);
  D3D11RenderTargetSet* targets = engine_->graphics().getRenderTargets();
  EXPECT_EQ(engine_->textures().getSize(targets->backBuffer().id()).x, 800);
  EXPECT_EQ(engine_->textures().getSize(targets->depth3D().id()).y, 600);
}

TEST_F(GraphicsComponent, FailedSwapChainResizeFails) {
  driver_.failNext("resizeBuffers");
  EXPECT_FALSE(engine_->graphics().resizeBuffers({800, 600}));
  EXPECT_TRUE(engine_->logger().contains(
      u"Core11SwapChain::resizeTarget() : m_swapChain->ResizeBuffers() failed."));
}

// An occluded window is a normal state, so present() still succeeds; only a real failure of the
// call returns false and is logged.
TEST_F(GraphicsComponent, PresentReportsFailuresAndSurvivesOcclusion) {
  driver_.presentResult = gpu::Result::Occluded;
  EXPECT_TRUE(engine_->graphics().present());
  driver_.presentResult = gpu::Result::Ok;
  driver_.failNext("present");
  EXPECT_FALSE(engine_->graphics().present());
  EXPECT_TRUE(
      engine_->logger().contains(u"D3D11SwapChain::present() : m_swapChain->Present() Failed"));
}

// The second request, made while the first is pending, neither replaces it nor waits for the next
// frame: its file never appears, and the second present() copies nothing.
TEST_F(GraphicsComponent, ScreenshotsCaptureOnceForTheFirstRequest) {
  namespace fs = std::filesystem;
  const test::TempDirectory folder("qil-shot");
  ASSERT_FALSE(folder.path().empty());
  const fs::path dir = folder.path();
  String first = FromUTF8((dir / "first.png").string());
  String second = FromUTF8((dir / "second.png").string());
  ScreenCapture::RequestScreenshot(first);
  ScreenCapture::RequestScreenshot(second);
  EXPECT_TRUE(engine_->graphics().present());
  EXPECT_TRUE(fs::exists(dir / "first.png"));
  EXPECT_FALSE(fs::exists(dir / "second.png"));
  EXPECT_EQ(driver_.count("copyResource"), 1);
  // Nothing pending: no read-back.
  EXPECT_TRUE(engine_->graphics().present());
  EXPECT_EQ(driver_.count("copyResource"), 1);
}

// Two captures at one size share a staging texture, so only one is created. After the resize the
// calls are cleared first, to keep the textures the resize itself makes out of the count.
TEST_F(GraphicsComponent, StagingCopyFollowsTheTargetSize) {
  D3D11SwapChain* chain = engine_->graphics().getSwapChain();
  ASSERT_TRUE(chain->captureScreen());
  ASSERT_TRUE(chain->captureScreen());
  EXPECT_EQ(driver_.count("createTexture2D"), 1);
  ASSERT_TRUE(engine_->graphics().resizeBuffers({320, 200}));
  driver_.clearCalls();
  ASSERT_TRUE(chain->captureScreen());
  EXPECT_EQ(driver_.count("createTexture2D"), 1);
  EXPECT_EQ(chain->captured().width(), 320u);
  EXPECT_EQ(chain->stagingSize().y, 200);
}

// The failing call is the creation of the staging texture, which comes before the copy.
// copyResource stays at zero over both presents: the first stops too early, and the second has no
// request left.
TEST_F(GraphicsComponent, FailedCaptureDropsTheScreenshotButKeepsRunning) {
  driver_.failNext("createTexture2D");
  ScreenCapture::RequestScreenshot(u"/nonexistent/never.png");
  EXPECT_TRUE(engine_->graphics().present());
  EXPECT_TRUE(engine_->logger().contains(
      u"Core11SwapChain::captureScreen() : m_device->CreateTexture2D() failed."));
  // The request was consumed.
  EXPECT_TRUE(engine_->graphics().present());
  EXPECT_EQ(driver_.count("copyResource"), 0);
}

// The first call is refused for its empty size. The second has a valid size, so only the file can
// be the cause. Neither may leave the chain in the recording state.
TEST_F(GraphicsComponent, RecordingNeedsASizeAndAFileItCanMake) {
  D3D11SwapChain* chain = engine_->graphics().getSwapChain();
  EXPECT_FALSE(chain->startRecording(u"x.mp4", {0, 0}));
  // A file that cannot be made: below a file that is not a folder.
  EXPECT_FALSE(chain->startRecording(u"/dev/null/x.mp4", {64, 64}));
  EXPECT_FALSE(chain->isRecording());
}

// The keyboard as the input component latched it, set by the test.
class FakeKeys : public NullInput {
 public:
  const KeyboardState& getKeyboard() const override { return keyboard; }
  void setMouseTransform(const Mat3x2&) override {}  // the mouse stays untransformed
  KeyboardState keyboard;
};

// A key counts as pressed when it is down now but was not in the previous state. The first present
// sees current 1 and previous 0 and saves a picture; the second sees 1 and 1, so a held key does
// not save one for every frame.
TEST(ScreenshotHotkey, PrintScreenSavesTheNextFrameUnderScreenshot) {
  namespace fs = std::filesystem;
  gpu::RecordingDriver driver;
  GraphicsEngine engine(&driver, {}, [](ComponentTable& table) {
    table[SlotIndex(ComponentSlot::Input)] = [] { return MakeComponent<FakeKeys>(); };
  });
  ASSERT_TRUE(engine.graphics().init());
  fs::path folder = fs::path(ToUTF8(FileSystem::InitialDirectory())) / "Screenshot";
  // This is the program's own output folder and not a temporary one, so it is removed beforehand
  // for the count to start at zero, and again at the end.
  fs::remove_all(folder);
  // The cast is valid because the component table above fills the Input slot with FakeKeys.
  auto* keys = static_cast<FakeKeys*>(QuillonEngine::instance->get<IQuillonInput>());
  keys->keyboard.current[0x2C] = 1;  // pressed this frame
  ASSERT_TRUE(engine.graphics().present());
  keys->keyboard.previous[0x2C] = 1;  // still held: not pressed again
  ASSERT_TRUE(engine.graphics().present());
  int files = 0;
  // Iterating a folder that does not exist would throw; with this test a missing folder simply
  // counts as zero files and fails the check below.
  if (fs::exists(folder)) {
    for (const auto& entry : fs::directory_iterator(folder))
      files += entry.path().extension() == ".png";
  }
  EXPECT_EQ(files, 1);
  fs::remove_all(folder);
}

// Keeps copies of the frames in a list owned by the test, as the swap chain owns the recorder
// itself. The test passes only a path and a size, so the codec, scale and rate checked in open()
// are the ones the chain fills in.
class FakeRecorder : public IFrameRecorder {
 public:
  explicit FakeRecorder(std::vector<Image>* frames) : frames_(frames) {}
  bool open(const String&, Point size, int32_t codec, int32_t scale, int32_t rate) override {
    EXPECT_EQ(codec, 7);
    EXPECT_EQ(scale, 1);
    EXPECT_EQ(rate, 60);
    size_ = size;
    open_ = true;
    return true;
  }
  bool isOpened() const override { return open_; }
  Point size() const override { return size_; }
  bool writeFrame(const Image& image) override {
    frames_->push_back(image);
    return true;
  }
  bool skipFrames(int64_t) override { return true; }
  void close() override { open_ = false; }

 private:
  std::vector<Image>* frames_;
  Point size_{0, 0};
  bool open_ = false;
};

TEST_F(GraphicsComponent, RecordingAndScreenshotShareOneCapture) {
  D3D11SwapChain* chain = engine_->graphics().getSwapChain();
  std::vector<Image> frames;
  chain->setRecorder(std::make_unique<FakeRecorder>(&frames));
  // Presents one frame time apart, as at 60 Hz.
  double now = 0;
  // The clock is read through a reference, so the test moves time on by changing now, without
  // sleeping.
  chain->setPresentClock([&now] { return now; });
  ASSERT_TRUE(chain->startRecording(u"clip.mp4", {320, 240}));
  EXPECT_FALSE(chain->startRecording(u"again.mp4", {320, 240}));  // already recording
  const test::TempDirectory folder("qil-rec");
  ASSERT_FALSE(folder.path().empty());
  const std::string shot = folder.file("shot.png");
  ScreenCapture::RequestScreenshot(FromUTF8(shot));
  driver_.clearCalls();
  ASSERT_TRUE(engine_->graphics().present());
  // The screenshot and the video frame are both due in this present, yet the back buffer is read
  // back once.
  EXPECT_EQ(driver_.count("copyResource"), 1);
  // frames may be read only after this wait, which lets the recorder finish the frame handed over
  // by present().
  chain->waitForRecording();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].width(), 320u);  // scaled to the recording size
  now += 1 / 60.0;
  ASSERT_TRUE(engine_->graphics().present());
  chain->waitForRecording();
  EXPECT_EQ(frames.size(), 2u);
  now += 1 / 60.0;
  chain->stopRecording();
  // Time has moved on by another frame, so this present would be due a third image if the
  // recording were still running.
  ASSERT_TRUE(engine_->graphics().present());
  chain->waitForRecording();
  EXPECT_EQ(frames.size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(shot));
}

// The context must still exist after init() and be destroyed exactly once when the engine goes.
// The second engine never makes a device, so its end leaves the count at 1.
TEST(GraphicsTeardown, TheContextEndsWithTheDevice) {
  gpu::RecordingDriver driver;
  {
    GraphicsEngine engine(&driver);
    ASSERT_TRUE(engine.graphics().init());
    EXPECT_EQ(driver.count("destroyContext"), 0);
  }
  EXPECT_EQ(driver.count("destroyContext"), 1);
  {
    GraphicsEngine never(&driver);  // no init: no device, nothing to end
  }
  EXPECT_EQ(driver.count("destroyContext"), 1);
}

// Any value other than the three known ones, such as 0x9300, gives UNKNOWN instead of failing.
TEST(FeatureLevelName, NamesTheThreeLevels) {
  EXPECT_EQ(FeatureLevelName(0xb000), String(u"11_0"));
  EXPECT_EQ(FeatureLevelName(0xa100), String(u"10_1"));
  EXPECT_EQ(FeatureLevelName(0xa000), String(u"10_0"));
  EXPECT_EQ(FeatureLevelName(0x9300), String(u"UNKNOWN"));
}

TEST(ScreenCapturePaths, DefaultPathIsDatedUnderScreenshot) {
  String path = ScreenCapture::DefaultPath(u".png");
  std::string p = ToUTF8(path);
  EXPECT_NE(p.find("/Screenshot/"), std::string::npos);
  EXPECT_EQ(p.substr(p.size() - 4), ".png");
  // yyyyMMdd-HHmmss-SSS
  std::string name = p.substr(p.rfind('/') + 1);
  // Eight digits of date, a dash, six of time, a dash and three of milliseconds make 19
  // characters, plus 4 for ".png". The dashes therefore stand at 8 and 15.
  EXPECT_EQ(name.size(), 19u + 4u);
  EXPECT_EQ(name[8], '-');
  EXPECT_EQ(name[15], '-');
}

}  // namespace
}  // namespace qil
