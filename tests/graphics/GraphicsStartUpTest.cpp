// The graphics component's start-up with a window to show: the first frame's programs drawn
// once off screen, and the window's show held until the first present.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GraphicsTestSupport.hpp"
#include "graphics/CD3D11Renderer2D.hpp"
#include "graphics/D3D11RenderTargetSet.hpp"
#include "graphics/D3D11SwapChain.hpp"
#include "support/NullPlatform.hpp"

namespace qil {
namespace {

namespace gpu = os::gpu;
using test::GraphicsEngine;

// A window on the screen: it holds its show for the first drawn frame and notes, each time the
// hold is lifted, how many presents the swap chain had made by then.
class HoldingWindow : public NullWindow {
 public:
  static inline gpu::RecordingDriver* driver = nullptr;
  static inline bool held = false;
  static inline std::vector<size_t> releasedAfterPresents;
  os::NativeWindow getHandle() const override { return const_cast<HoldingWindow*>(this); }
  void holdShowUntilDrawn() override { held = true; }
  void releaseShow() override { releasedAfterPresents.push_back(driver->presentFlags.size()); }
};

// With a window to show, start-up draws the 2D frame's kinds once off screen (so that their
// programs exist and have been drawn with before the first frame), leaves the targets cleared,
// and the first present lifts the window's hold before it presents; without a window (a
// headless engine) start-up draws nothing.
TEST(GraphicsStartUp, AWindowedEngineDrawsTheFirstFramesProgramsOnceAndShowsAtTheFirstPresent) {
  gpu::RecordingDriver driver;
  HoldingWindow::driver = &driver;
  HoldingWindow::held = false;
  HoldingWindow::releasedAfterPresents.clear();
  {
    GraphicsEngine engine(&driver, {}, [](ComponentTable& table) {
      table[SlotIndex(ComponentSlot::Window)] = [] { return MakeComponent<HoldingWindow>(); };
      table[SlotIndex(ComponentSlot::Renderer2D)] = [] {
        return MakeComponent<CD3D11Renderer2D>();
      };
    });
    ASSERT_TRUE(engine.graphics().init()) << ::testing::PrintToString(engine.logger().utf8Texts());
    gpu::SetOutputWindow(nullptr);  // the handle is no SDL window; later tests stay headless
    EXPECT_TRUE(HoldingWindow::held);
    // The shape, the RGBA texture and the alpha texture are drawn by separate pixel shaders,
    // then the 2D target is copied to the back buffer.
    EXPECT_GE(driver.draws.size(), 4u);
    EXPECT_EQ(driver.count("warmUpPresent"), 1);
    EXPECT_TRUE(driver.presentFlags.empty()) << "nothing is shown during start-up";
    const auto target2D =
        engine.textures().getTexture2D(engine.graphics().getRenderTargets()->target2D().id());
    ASSERT_FALSE(driver.clears.empty());
    bool cleared2D = false;
    for (const auto& clear : driver.clears) cleared2D |= clear.texture == target2D;
    EXPECT_TRUE(cleared2D) << "the application draws over a cleared 2D target";
    EXPECT_TRUE(HoldingWindow::releasedAfterPresents.empty());
    EXPECT_TRUE(engine.graphics().present());
    EXPECT_TRUE(engine.graphics().present());
    EXPECT_EQ(HoldingWindow::releasedAfterPresents, std::vector<size_t>{0})
        << "lifted once, before the first frame is presented";
    // The first frame, read back for the window's first look, is let go once the window has it.
    const D3D11SwapChain* chain = engine.graphics().getSwapChain();
    EXPECT_EQ(driver.count("copyResource"), 1);
    EXPECT_EQ(chain->stagingSize().x, 0);
    EXPECT_EQ(chain->captured().width(), 0u);
  }
  gpu::RecordingDriver headless;
  GraphicsEngine engine(&headless);
  ASSERT_TRUE(engine.graphics().init());
  EXPECT_TRUE(headless.draws.empty());
  EXPECT_EQ(headless.count("warmUpPresent"), 0);
}

// The engine with a window (a HoldingWindow) and the 2D renderer, on `driver`.
std::unique_ptr<GraphicsEngine> WindowedEngine(gpu::RecordingDriver& driver) {
  HoldingWindow::driver = &driver;
  HoldingWindow::releasedAfterPresents.clear();
  return std::make_unique<GraphicsEngine>(
      &driver, std::map<std::u16string, std::u16string>{}, [](ComponentTable& table) {
        table[SlotIndex(ComponentSlot::Window)] = [] { return MakeComponent<HoldingWindow>(); };
        table[SlotIndex(ComponentSlot::Renderer2D)] = [] {
          return MakeComponent<CD3D11Renderer2D>();
        };
      });
}

// The application sizes its window before the first frame (the editor's Main makes it 768 by
// 480): the swap chain and the window's targets are made once, at that size, whether the
// window's resize event or the first frame comes first; start-up makes nothing at the
// window's first size. A later resize makes them again.
TEST(GraphicsStartUp, TheWindowsTargetsAreMadeOnceAtTheSizeItHasWhenTheFirstFrameBegins) {
  struct Case {
    const char* name;
    bool resizeEventFirst;
  };
  for (const Case& c : {Case{"the first frame begins first", false},
                        Case{"the window's resize event comes first", true}}) {
    SCOPED_TRACE(c.name);
    gpu::RecordingDriver driver;
    std::unique_ptr<GraphicsEngine> engine = WindowedEngine(driver);
    ASSERT_TRUE(engine->graphics().init())
        << ::testing::PrintToString(engine->logger().utf8Texts());
    gpu::SetOutputWindow(nullptr);
    // Targets only: the first present reads its frame back (the window's first look) through
    // a staging texture.
    const auto madeAt = [&driver](int32_t w, int32_t h) {
      int made = 0;
      for (const gpu::Texture2DDesc& d : driver.textures)
        made += d.width == uint32_t(w) && d.height == uint32_t(h) && d.usage != gpu::UsageStaging;
      return made;
    };
    EXPECT_EQ(madeAt(640, 480), 0) << "the window's first size is not the one it is drawn at";
    QuillonEngine::Find<IQuillonWindow>()->resize({768, 480});
    EXPECT_EQ(madeAt(768, 480), 0);
    if (c.resizeEventFirst) {
      EXPECT_TRUE(engine->graphics().resizeBuffers({768, 480}));
    }
    engine->graphics().clear();
    D3D11RenderTargetSet& targets = *engine->graphics().getRenderTargets();
    EXPECT_EQ(targets.size(), (Point{768, 480}));
    const gpu::Texture2DDesc& back =
        engine->textures().getTexture2D(targets.backBuffer().id())->desc();
    EXPECT_EQ(back.width, 768u);
    EXPECT_EQ(back.height, 480u);
    const int made = madeAt(768, 480);
    EXPECT_GE(made, 3) << "the back buffer, the 2D target and its depth";
    if (!c.resizeEventFirst) {
      EXPECT_TRUE(engine->graphics().resizeBuffers({768, 480}));
    }
    engine->graphics().clear();
    EXPECT_TRUE(engine->graphics().render());
    EXPECT_TRUE(engine->graphics().present());
    EXPECT_EQ(madeAt(768, 480), made) << "made once";
    EXPECT_TRUE(engine->graphics().resizeBuffers({800, 600}));
    EXPECT_EQ(madeAt(800, 600), made);
    EXPECT_EQ(targets.size(), (Point{800, 600}));
  }
}

// A window that reports no size yet: the first frame's targets take the engine's default size.
TEST(GraphicsStartUp, AWindowWithoutASizeIsDrawnAtTheDefaultSize) {
  gpu::RecordingDriver driver;
  std::unique_ptr<GraphicsEngine> engine = WindowedEngine(driver);
  ASSERT_TRUE(engine->graphics().init());
  gpu::SetOutputWindow(nullptr);
  engine->graphics().clear();
  EXPECT_EQ(engine->graphics().getRenderTargets()->size(), (Point{640, 480}));
}

}  // namespace
}  // namespace qil
