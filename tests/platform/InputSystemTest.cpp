// The window and input components on the real window system and a private Xvfb, with the
// two threads of the engine: this test's thread pumps as the window thread does, a second
// thread runs frames as the main thread does. xdotool sends real keys, clicks and wheel steps
// to the focused window; the checks read what the frames sampled.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/WindowHooks.hpp"
#include "platform/Input.hpp"
#include "platform/PlatformFakes.hpp"
#include "platform/PrivateDisplay.hpp"
#include "platform/Window.hpp"

namespace qil {
namespace {

using ::testing::Contains;

// The real window, input, cursor and IME components on the process's window system.
ComponentTable RealPlatformTable() {
  ComponentTable t;
  t[SlotIndex(ComponentSlot::System)] = [] { return MakeComponent<test::RecordingSystem>(); };
  t[SlotIndex(ComponentSlot::Window)] = [] { return MakeComponent<CWindow>(); };
  t[SlotIndex(ComponentSlot::IME)] = [] { return MakeComponent<CIME>(); };
  t[SlotIndex(ComponentSlot::Input)] = [] { return MakeComponent<CInput>(); };
  t[SlotIndex(ComponentSlot::Cursor)] = [] { return MakeComponent<CCursor>(); };
  t[SlotIndex(ComponentSlot::Graphics)] = [] { return MakeComponent<test::RecordingGraphics>(); };
  return t;
}

class InputSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!display_.ok()) GTEST_SKIP() << "Xvfb could not be started";
    os::PrepareWindowThreads();
    engine_ = std::make_unique<test::LoggerEngine>(RealPlatformTable());
    window().setHooks(EngineWindowHooks());  // resizes reach graphics, as at start-up
    ASSERT_TRUE(window().init());
    ime().init();
    cursor().init();
    input().init();
  }
  void TearDown() override {
    if (engine_) window().destroy();
    while (engine_ && os::PumpWindowMessage() != 0) {
    }
    engine_.reset();
  }

  CWindow& window() { return engine_->component<CWindow, IQuillonWindow>(); }
  CInput& input() { return engine_->component<CInput, IQuillonInput>(); }
  IQuillonCursor& cursor() { return *engine_->engine().get<IQuillonCursor>(); }
  IQuillonIME& ime() { return *engine_->engine().get<IQuillonIME>(); }
  test::RecordingSystem& system() {
    return engine_->component<test::RecordingSystem, IQuillonSystem>();
  }

  // Runs `body` on a main thread while this thread pumps the window's messages.
  void RunMain(const std::function<void()>& body) {
    std::atomic<bool> done = false;
    std::thread main([&] {
      body();
      done = true;
    });
    while (!done) {
      for (int i = 0; i < 100; ++i) {
        if (os::PumpWindowMessage() == 2) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    main.join();
  }

  // Main thread: one frame's window and input steps.
  void Frame() {
    window().update();
    input().update();
  }
  // Main thread: frames every 5 ms until `done` holds after a frame; false after 3 seconds.
  bool FramesUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end) {
      Frame();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Main thread: moves the pointer to a client position (again, should the window still be
  // settling where the window system put it) until a frame samples it there.
  bool PointAt(int32_t x, int32_t y) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      const os::WindowRect client = os::WindowSystem().snapshot().client;
      const std::string at = std::to_string(client.x + x) + " " + std::to_string(client.y + y);
      if (!test::XDoTool("mousemove " + at)) return false;
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
      while (std::chrono::steady_clock::now() < end) {
        Frame();
        if (Mouse::Pos() == Point{x, y}) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    return false;
  }
  // Main thread: shows the window and waits for the focus, as the first update does.
  bool ShowAndFocus() {
    window().show();
    return FramesUntil([] { return Window::IsFocused(); });
  }

  test::PrivateDisplay display_;
  std::unique_ptr<test::LoggerEngine> engine_;
};

TEST_F(InputSystemTest, KeysReadClickedHeldReleasedAcrossFrames) {
  RunMain([&] {
    ASSERT_TRUE(ShowAndFocus());
    ASSERT_TRUE(test::XDoTool("keydown a"));
    ASSERT_TRUE(FramesUntil([] { return Key{0, 0, 0x41, 0}.justPressed(); }));
    EXPECT_TRUE(input().getKeyboard().anyKeyClicked);
    Frame();
    EXPECT_FALSE((Key{0, 0, 0x41, 0}.justPressed()));
    EXPECT_TRUE((Key{0, 0, 0x41, 0}.pressed()));
    ASSERT_TRUE(test::XDoTool("keyup a"));
    ASSERT_TRUE(FramesUntil([] { return Key{0, 0, 0x41, 0}.justReleased(); }));

    ASSERT_TRUE(test::XDoTool("keydown Shift_L keydown Control_L"));
    ASSERT_TRUE(FramesUntil([] { return Key{0, 0, 0x11, 0}.pressed(); }));
    EXPECT_TRUE((Key{0, 0, 0x10, 0}.pressed()));
    // (xdotool presses the left key along with a right one, so only the left keys are sent.)
    EXPECT_TRUE((Key{0, 0, 0xA0, 0}.pressed()));
    EXPECT_FALSE((Key{0, 0, 0xA1, 0}.pressed()));
    EXPECT_TRUE((Key{0, 0, 0xA2, 0}.pressed()));
    EXPECT_FALSE((Key{0, 0, 0xA3, 0}.pressed()));
    EXPECT_FALSE((Key{0, 0, 0x12, 0}.pressed()));
    ASSERT_TRUE(test::XDoTool("keyup Control_L keyup Shift_L"));
    ASSERT_TRUE(FramesUntil([] { return !Key{0, 0, 0x10, 0}.pressed(); }));
    EXPECT_FALSE((Key{0, 0, 0x11, 0}.pressed()));
  });
}

TEST_F(InputSystemTest, ADisplayWithoutATabletLeavesThePenAbsent) {
  // No device of Xvfb reports pressure: the pen takes the absent path with its one line, and
  // the pointer moving over the window leaves the record zero.
  const std::vector<std::string> lines = engine_->logger().utf8Texts();
  EXPECT_EQ(
      std::count(lines.begin(), lines.end(), "Wintab32.dll が無いので、ペンタブは利用できません。"),
      1);
  RunMain([&] {
    ASSERT_TRUE(ShowAndFocus());
    ASSERT_TRUE(PointAt(40, 30));
    ASSERT_TRUE(PointAt(200, 120));
    const PenTabletState& pen = input().getPenTablet();
    EXPECT_FALSE(pen.loaded || pen.ready || pen.pressureSupported);
    EXPECT_EQ(pen.pressure, 0.0);
    EXPECT_EQ(pen.azimuth, 0);
    EXPECT_EQ(pen.altitude, 0);
  });
}

TEST_F(InputSystemTest, TypedTextCarriesBackspaceAndEnter) {
  RunMain([&] {
    ASSERT_TRUE(ShowAndFocus());
    ASSERT_TRUE(test::XDoTool("type ab"));
    ASSERT_TRUE(test::XDoTool("key BackSpace Return"));
    String typed;
    ASSERT_TRUE(FramesUntil([&] {
      typed.append(Input::GetTypedText());
      return typed.length() >= 4;
    }));
    EXPECT_EQ(typed, String(u"ab\b\r"));
    Frame();
    EXPECT_TRUE(Input::GetTypedText().empty());
  });
  EXPECT_THAT(system().events, Contains(0x20u));
}

TEST_F(InputSystemTest, ClicksAndWheelStepsReachTheFrame) {
  RunMain([&] {
    Window::Resize({320, 240});
    ASSERT_TRUE(ShowAndFocus());
    ASSERT_EQ(Window::Size(), (Point{320, 240}));
    ASSERT_TRUE(PointAt(60, 40));
    EXPECT_TRUE(Mouse::InClientArea());
    ASSERT_TRUE(test::XDoTool("mousedown 1"));
    ASSERT_TRUE(FramesUntil([] { return Rect{50, 30, 20, 20}.leftJustPressed(); }));
    ASSERT_TRUE(test::XDoTool("mouseup 1"));
    ASSERT_TRUE(FramesUntil([] { return Rect{50, 30, 20, 20}.leftJustReleased(); }));
    ASSERT_TRUE(test::XDoTool("mousedown 3"));
    ASSERT_TRUE(FramesUntil([] { return Key{0, 0, 0x02, 0}.justPressed(); }));
    ASSERT_TRUE(test::XDoTool("mouseup 3"));
    int32_t wheel = 0;
    ASSERT_TRUE(test::XDoTool("click 5 click 5"));
    ASSERT_TRUE(FramesUntil([&] { return (wheel += Mouse::Wheel()) >= 2; }));
    EXPECT_EQ(wheel, 2) << "two notches toward the user";
    ASSERT_TRUE(test::XDoTool("click 4"));
    ASSERT_TRUE(FramesUntil([&] { return Mouse::Wheel() == -1; }));
  });
  EXPECT_THAT(system().events, Contains(0x4u));
  EXPECT_THAT(system().events, Contains(0x8u));
}

TEST_F(InputSystemTest, EscapeAndAResizeReachTheirComponents) {
  RunMain([&] {
    ASSERT_TRUE(ShowAndFocus());
    ASSERT_TRUE(test::XDoTool("key Escape"));
    Window::Resize({400, 300});
    ASSERT_TRUE(FramesUntil([&] {
      auto* graphics =
          static_cast<test::RecordingGraphics*>(engine_->engine().get<IQuillonGraphics>());
      return !graphics->resizes.empty() && graphics->resizes.back() == Point{400, 300};
    }));
    EXPECT_EQ(Window::Size(), (Point{400, 300}));
  });
  EXPECT_THAT(system().events, Contains(0x22u));
}

}  // namespace
}  // namespace qil
