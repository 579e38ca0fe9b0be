// The SDL window system on a private X server: a real window, focused at show, driven with
// xdotool; checks the translated messages, the keyboard state and the state mirror.
#include <SDL2/SDL.h>  // pushes the window events no X client can send here
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "os/dialogs/Dialogs.hpp"
#include "os/window/Window.hpp"
#include "platform/PrivateDisplay.hpp"

// After our headers: Xlib defines macros (None, Status...) that clash with their names.
#include <X11/Xlib.h>

namespace qil::os {
namespace {

class WindowSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!display_.ok()) GTEST_SKIP() << "Xvfb could not be started";
    PrepareWindowThreads();
    std::string error;
    ASSERT_TRUE(system_.startVideo(&error)) << error;
    ASSERT_TRUE(system_.createWindow("Quillon App", {100, 80, 320, 240}, &error)) << error;
    system_.setProcedure([this](const WindowEvent& event) { events_.push_back(event); });
    EXPECT_FALSE(system_.snapshot().shown);
    system_.show();
    ASSERT_TRUE(PumpUntil([&] { return system_.snapshot().focused; })) << "no input focus";
    events_.clear();
  }
  void TearDown() override { system_.stopVideo(); }

  // Pumps as the window thread does until `done` holds; false after two seconds.
  bool PumpUntil(const std::function<bool()>& done, int milliseconds = 2000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      if (PumpWindowMessage() == 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }

  std::vector<int32_t> Codes(WindowMessage message) const {
    std::vector<int32_t> codes;
    for (const WindowEvent& event : events_) {
      if (event.message == message) codes.push_back(event.code);
    }
    return codes;
  }

  bool KeyDown(uint8_t vk) const {
    uint8_t keys[256];
    system_.keyboardState(keys);
    return (keys[vk] & 0x80) != 0;
  }

  test::PrivateDisplay display_;
  IWindowSystem& system_ = WindowSystem();
  std::vector<WindowEvent> events_;
};

TEST_F(WindowSystemTest, KeysArriveAsVirtualKeysAndTypedText) {
  ASSERT_TRUE(test::XDoTool("key a b BackSpace Return Escape alt+x"));
  ASSERT_TRUE(
      PumpUntil([&] { return Codes(WindowMessage::KeyDown).size() >= 5 && !KeyDown(0x12); }));
  PumpUntil([] { return false; }, 200);  // let any stray message arrive
  EXPECT_EQ(Codes(WindowMessage::KeyDown), (std::vector<int32_t>{0x41, 0x42, 0x08, 0x0D, 0x1B}))
      << "Alt and Alt+X are system keys";
  EXPECT_EQ(Codes(WindowMessage::Char), (std::vector<int32_t>{'a', 'b', 8, 13, 27}));
}

TEST_F(WindowSystemTest, HeldKeysShowInTheKeyboardStateWithGenericModifiers) {
  ASSERT_TRUE(test::XDoTool("keydown shift keydown ctrl keydown d"));
  ASSERT_TRUE(PumpUntil([&] { return KeyDown(0x44); }));
  EXPECT_TRUE(KeyDown(0xA0));
  EXPECT_TRUE(KeyDown(0x10));
  EXPECT_TRUE(KeyDown(0xA2));
  EXPECT_TRUE(KeyDown(0x11));
  EXPECT_FALSE(KeyDown(0x12));
  ASSERT_TRUE(test::XDoTool("keyup d keyup ctrl keyup shift"));
  ASSERT_TRUE(PumpUntil([&] { return !KeyDown(0x10); }));
  EXPECT_FALSE(KeyDown(0x44));
  EXPECT_FALSE(KeyDown(0x11));
  EXPECT_TRUE(Codes(WindowMessage::Char).empty()) << "Ctrl+Shift+D types nothing";
}

TEST_F(WindowSystemTest, ButtonsAndWheelStepsArriveWithTheirSigns) {
  const WindowRect client = system_.snapshot().client;
  const int x = client.x + 40, y = client.y + 30;
  ASSERT_TRUE(test::XDoTool("mousemove " + std::to_string(x) + " " + std::to_string(y)));
  ASSERT_TRUE(PumpUntil([&] {
    const WindowSnapshot s = system_.snapshot();
    return s.cursorX == x && s.cursorY == y;
  }));
  ASSERT_TRUE(test::XDoTool("click 1 click 3 click 2 click 4 click 4 click 5"));
  ASSERT_TRUE(PumpUntil([&] { return Codes(WindowMessage::MouseWheel).size() >= 3; }));
  EXPECT_EQ(Codes(WindowMessage::ButtonDown), (std::vector<int32_t>{1, 2, 4}));
  EXPECT_EQ(Codes(WindowMessage::ButtonUp), (std::vector<int32_t>{1, 2, 4}));
  EXPECT_EQ(Codes(WindowMessage::MouseWheel), (std::vector<int32_t>{120, 120, -120}));
  EXPECT_FALSE(KeyDown(0x01));

  ASSERT_TRUE(test::XDoTool("mousedown 1"));
  ASSERT_TRUE(PumpUntil([&] { return KeyDown(0x01); }));
  ASSERT_TRUE(test::XDoTool("mouseup 1"));
  ASSERT_TRUE(PumpUntil([&] { return !KeyDown(0x01); }));
}

TEST_F(WindowSystemTest, CallsFromAnotherThreadRunOnTheWindowThread) {
  std::atomic<bool> finished = false;
  std::thread main([&] {
    system_.setTitle("Stavelark");
    system_.setFrame({0, 0, 400, 300}, false, true, true);
    finished = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return finished.load(); }));
  main.join();
  EXPECT_EQ(system_.snapshot().client.w, 400);
  EXPECT_EQ(system_.snapshot().client.h, 300);
  ASSERT_TRUE(PumpUntil([&] { return !Codes(WindowMessage::Size).empty(); }));
}

// The window thread's wait for messages may be long once it is quiet; a wake from another
// thread, and a call queued for GTK's thread (the window thread), end it at once. Each wait
// here is a minute long, so only the wake can end it within the half-minute margins.
TEST_F(WindowSystemTest, AWakeAndACallForGtkEndTheWaitForMessages) {
  using Clock = std::chrono::steady_clock;
  std::thread([] { WakeWindowThread(); }).join();
  const auto start = Clock::now();
  WaitWindowMessage(60000);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));

  ASSERT_TRUE(InitGtk());
  std::atomic<bool> ran = false;
  std::atomic<bool> answered = false;
  std::atomic<bool> served = false;
  std::thread main([&] {
    served = CallOnGtkThread([&] { ran = true; }, std::chrono::seconds(30));
    answered = true;
  });
  // As the window thread does: GTK is pumped after every message, the wake's too.
  while (!answered) {
    int pumped = 1;
    while (pumped == 1) {
      PumpGtkEvents();
      pumped = PumpWindowMessage();
    }
    if (!ran) WaitWindowMessage(60000);
  }
  main.join();
  EXPECT_TRUE(served);
  EXPECT_TRUE(ran);
}

TEST_F(WindowSystemTest, CloseFocusLossAndAppEventsArriveAsMessages) {
  auto push = [](Uint8 kind) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(MainNativeWindow()));
    event.window.event = kind;
    SDL_PushEvent(&event);
  };
  ASSERT_TRUE(test::XDoTool("keydown z"));
  ASSERT_TRUE(PumpUntil([&] { return KeyDown(0x5A); }));
  push(SDL_WINDOWEVENT_CLOSE);
  push(SDL_WINDOWEVENT_FOCUS_LOST);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  std::thread player([] { PostAppEvent(7); });
  player.join();
  ASSERT_TRUE(PumpUntil([&] { return !Codes(WindowMessage::AppEvent).empty(); }));
  EXPECT_EQ(Codes(WindowMessage::Close).size(), 2u) << "the close button and a session end";
  EXPECT_EQ(Codes(WindowMessage::KillFocus).size(), 1u);
  EXPECT_FALSE(KeyDown(0x5A)) << "keys read up once the focus is gone";
  EXPECT_EQ(Codes(WindowMessage::AppEvent), (std::vector<int32_t>{7}));
  test::XDoTool("keyup z");
}

TEST_F(WindowSystemTest, DestroyEndsThePumpOnceAndLeavesCallsHarmless) {
  EXPECT_NE(MainNativeWindow(), nullptr);
  ASSERT_TRUE(system_.destroyWindow());
  EXPECT_EQ(MainNativeWindow(), nullptr);
  int result = 1;
  for (int i = 0; i < 1000 && result != 0; ++i) result = PumpWindowMessage();
  EXPECT_EQ(result, 0);
  system_.setTitle("gone");
  EXPECT_FALSE(system_.setIcon(std::vector<uint8_t>(32 * 32 * 4)));
  EXPECT_FALSE(system_.snapshot().created);
  system_.stopVideo();
  // With video stopped a waiting call from another thread returns at once.
  std::thread main([&] { system_.show(); });
  main.join();
  EXPECT_EQ(PumpWindowMessage(), 2);
}

// Whether a library whose file name ends in `suffix` is mapped into this process.
bool Mapped(const std::string& suffix) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.size() >= suffix.size() &&
        line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0) {
      return true;
    }
  }
  return false;
}

// The GL driver that an OpenGL window loads keeps blocks in its own globals that it never
// frees; unloaded when video stops, they would be lost, so it stays loaded.
TEST_F(WindowSystemTest, TheGlDriverStaysLoadedOnceVideoStops) {
  if (!Mapped("_dri.so")) GTEST_SKIP() << "the display's GL loads no DRI driver";
  ASSERT_TRUE(system_.destroyWindow());
  system_.stopVideo();
  EXPECT_TRUE(Mapped("_dri.so"));
}

// Libraries that expect X errors set a handler for the time of a request and put back the one
// they found; from two threads at once one can put back Xlib's own under the other's request,
// and Xlib's own ends the process. From PrepareWindowThreads on, an error that reaches the
// process's handler is reported and the request fails as Xlib returns it.
TEST_F(WindowSystemTest, AnXErrorNoLibraryTrapsIsReportedAndTheProcessGoesOn) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  testing::internal::CaptureStderr();
  XWindowAttributes attributes;
  const Status got = XGetWindowAttributes(display, 0, &attributes);
  XSync(display, False);
  const std::string reported = testing::internal::GetCapturedStderr();
  XCloseDisplay(display);
  EXPECT_EQ(got, 0);
  EXPECT_NE(reported.find("X error (request 3.0, resource 0x0): BadWindow"), std::string::npos)
      << reported;
}

}  // namespace
}  // namespace qil::os
