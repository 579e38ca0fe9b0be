// The graphics component's start-up with a window to show: the first frame's programs drawn
// once off screen, and the window's show held until the first present.
#include <gtest/gtest.h>

#include <vector>

#include "GraphicsTestSupport.hpp"
#include "graphics/CD3D11Renderer2D.hpp"
#include "graphics/D3D11RenderTargetSet.hpp"
#include "support/NullPlatform.hpp"

namespace qil {
namespace {

namespace gpu = os::gpu;
using testing::GraphicsEngine;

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
  }
  gpu::RecordingDriver headless;
  GraphicsEngine engine(&headless);
  ASSERT_TRUE(engine.graphics().init());
  EXPECT_TRUE(headless.draws.empty());
  EXPECT_EQ(headless.count("warmUpPresent"), 0);
}

}  // namespace
}  // namespace qil
