// The GL swap chain on a real SDL window of a private X server: present shows the back buffer
// the right way up, a hidden window is occluded, presents are paced to 60 Hz, and a present
// told which part changed shows that part the right way up and the rest as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <source_location>
#include <thread>
#include <vector>

#include "os/gpu/Gpu.hpp"
#include "os/window/Window.hpp"
#include "os/window/WindowFirstLook.hpp"
#include "platform/PrivateDisplay.hpp"
// Last: SDL's window-system header brings Xlib, whose macros (None, Status, Bool...) clash
// with names in the headers above.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qil::os::gpu {
namespace {

// One channel of an image pixel, 0 to 255, as the image's mask for it places it.
int Channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  for (; (mask & 1) == 0; mask >>= 1) pixel >>= 1;
  return int((pixel & mask) * 255 / mask);
}

// The colour of the screen pixel (x, y) as 0xRRGGBB, or -1. Read on `display`, the request
// follows every one the connection sent before: the picture the swaps it sent put on the screen.
int ScreenPixel(Display* display, int x, int y) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return -1;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  const int rgb = Channel(pixel, image->red_mask) << 16 | Channel(pixel, image->green_mask) << 8 |
                  Channel(pixel, image->blue_mask);
  XDestroyImage(image);
  return rgb;
}

// A client pixel of the window and the colour it should show, as 0xRRGGBB.
struct Probe {
  int x, y, rgb;
};

class SwapChainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!display_.ok()) GTEST_SKIP() << "Xvfb could not be started";
    PrepareWindowThreads();
    std::string error;
    ASSERT_TRUE(system_.startVideo(&error)) << error;
    ASSERT_TRUE(system_.createWindow("gpu", {40, 30, 64, 48}, &error)) << error;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(static_cast<SDL_Window*>(system_.nativeWindow()), &info));
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    x11_ = info.info.x11.display;
    SDL_AddEventWatch(&SwapChainWindow::countExposes, this);
    SetDriver(nullptr);
    SetOutputWindow(system_.nativeWindow());
    const FeatureLevel levels[] = {Level11_0, Level10_1, Level10_0};
    ASSERT_EQ(CreateDevice(nullptr, DriverType::Warp, 0, levels, &device_, nullptr, &context_),
              Result::Ok)
        << LastErrorText();
    SwapChainDesc desc;
    desc.bufferDesc = {64, 48, 0, 1, fmt::R8G8B8A8_Unorm};
    desc.outputWindow = system_.nativeWindow();
    ASSERT_EQ(CreateSwapChain(*device_, desc, &chain_), Result::Ok);
  }
  void TearDown() override {
    chain_.reset();
    context_.reset();
    device_.reset();
    // The next test's context belongs to its own window.
    DestroyContext();
    SDL_DelEventWatch(&SwapChainWindow::countExposes, this);
    if (display_.ok()) system_.stopVideo();
  }
  bool PumpUntil(const std::function<bool()>& done, int milliseconds = 2000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      if (PumpWindowMessage() == 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  // Pumps until the window was exposed after the first `seen` exposes and every event the
  // server had sent by then is taken: the window is mapped at its size and the damage the
  // swap chain is told of has arrived, none of it still on its way.
  bool PumpUntilExposed(int seen) {
    if (!PumpUntil([&] { return exposes_ > seen; })) return false;
    XSync(x11_, False);
    int pumped = 1;
    while (pumped == 1) pumped = PumpWindowMessage();
    return pumped == 2;
  }
  // Shows the window and waits until the server has exposed it.
  void Show() {
    const int seen = exposes_;
    system_.show();
    ASSERT_TRUE(PumpUntil([&] { return system_.snapshot().shown; }));
    ASSERT_TRUE(PumpUntilExposed(seen)) << "the shown window was never exposed";
  }
  // Gives the window a larger frame and waits until the server has exposed it at that size.
  void Grow(const WindowRect& frame) {
    const int seen = exposes_;
    system_.setFrame(frame, false, true, true);
    ASSERT_TRUE(PumpUntil([&] { return system_.snapshot().client.w == frame.w; }));
    ASSERT_TRUE(PumpUntilExposed(seen)) << "the grown window was never exposed";
  }
  // The colour of the window's client pixel (x, y), as 0xRRGGBB, or -1: what the presents
  // before showed there.
  int ClientPixel(int x, int y) {
    const WindowRect client = system_.snapshot().client;
    return ScreenPixel(x11_, client.x + x, client.y + y);
  }
  // Expects each probe's colour at its pixel; a failure names the line that expected it.
  void ExpectShows(std::initializer_list<Probe> probes,
                   std::source_location where = std::source_location::current()) {
    const ::testing::ScopedTrace trace(where.file_name(), int(where.line()), "expected here");
    for (const Probe& p : probes) {
      EXPECT_EQ(ClientPixel(p.x, p.y), p.rgb) << "at " << p.x << ", " << p.y;
    }
  }
  // Red in the top half of the back buffer, blue in the bottom half (green and blue with
  // `green`).
  void FillBackBuffer(bool green = false) {
    std::shared_ptr<Texture2D> back;
    ASSERT_EQ(chain_->getBuffer(0, &back), Result::Ok);
    Texture2DDesc d = back->desc();
    d.usage = UsageStaging;
    d.bindFlags = 0;
    d.cpuAccessFlags = CpuWrite;
    std::shared_ptr<Texture2D> staging;
    ASSERT_EQ(device_->createTexture2D(d, nullptr, &staging), Result::Ok);
    MappedSubresource m;
    ASSERT_EQ(context_->map(staging, 0, MapWrite, 0, &m), Result::Ok);
    for (uint32_t y = 0; y < d.height; ++y) {
      for (uint32_t x = 0; x < d.width; ++x) {
        const bool top = y < d.height / 2;
        uint8_t px[4] = {uint8_t(top && !green ? 255 : 0), uint8_t(top && green ? 255 : 0),
                         uint8_t(top ? 0 : 255), 255};
        std::memcpy(static_cast<uint8_t*>(m.data) + y * m.rowPitch + x * 4, px, 4);
      }
    }
    context_->unmap(staging, 0);
    context_->copyResource(back, staging);
  }

  static int SDLCALL countExposes(void* self, SDL_Event* event) {
    if (event->type == SDL_WINDOWEVENT && event->window.event == SDL_WINDOWEVENT_EXPOSED) {
      ++static_cast<SwapChainWindow*>(self)->exposes_;
    }
    return 0;
  }

  test::PrivateDisplay display_;
  IWindowSystem& system_ = WindowSystem();
  Display* x11_ = nullptr;  // the window's connection to the server
  int exposes_ = 0;         // counted as the window thread pumps them
  std::shared_ptr<Device> device_;
  std::shared_ptr<Context> context_;
  std::shared_ptr<SwapChain> chain_;
};

TEST_F(SwapChainWindow, HiddenWindowIsOccludedAndShownWindowGetsTheFrameUpright) {
  FillBackBuffer();
  EXPECT_EQ(chain_->present(1, 0), Result::Occluded);  // not shown yet
  ASSERT_NO_FATAL_FAILURE(Show());
  ASSERT_EQ(chain_->present(1, 0), Result::Ok);
  // The top of the window shows the top of the back buffer.
  ExpectShows({{10, 5, 0xFF0000}, {10, 43, 0x0000FF}});
}

// The window's background is what the server paints as it maps the window, before any swap:
// set to the first frame, the first look is that frame, never black.
TEST_F(SwapChainWindow, WindowMappedWithAPictureForBackgroundShowsItBeforeAnyPresent) {
  std::vector<uint8_t> picture(64 * 48 * 4);
  for (size_t i = 0; i < 64 * 48; ++i) {
    const bool top = i < 64 * 24;
    picture[4 * i] = top ? 250 : 10;
    picture[4 * i + 1] = 20;
    picture[4 * i + 2] = top ? 30 : 240;
    picture[4 * i + 3] = 255;
  }
  ASSERT_TRUE(SetWindowBackgroundPicture(system_.nativeWindow(), picture.data(), 64, 48));
  system_.show();
  ASSERT_TRUE(PumpUntil([&] { return system_.snapshot().shown; }));
  const WindowRect client = system_.snapshot().client;
  const Probe probes[] = {{10, 5, 0xFA141E}, {10, client.h - 5, 0x0A14F0}};
  for (const Probe& p : probes) {
    int shown = -1;
    EXPECT_TRUE(PumpUntil([&] { return (shown = ClientPixel(p.x, p.y)) == p.rgb; }))
        << "at " << p.x << ", " << p.y << std::hex << ": " << shown;
  }
}

TEST_F(SwapChainWindow, PresentsArePacedToSixtyHertz) {
  system_.show();
  ASSERT_TRUE(PumpUntil([&] { return system_.snapshot().shown; }));
  ASSERT_EQ(chain_->present(1, 0), Result::Ok);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 6; ++i) ASSERT_EQ(chain_->present(1, 0), Result::Ok);
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(95));  // six frames of 16.7 ms
}

// A present of an unchanged picture draws nothing while the window keeps what it shows, yet
// repaints the window from the back buffer once it was shown or resized (twice at a new
// size), and keeps the pacing.
TEST_F(SwapChainWindow, UnchangedPresentsRepaintOnlyADamagedWindow) {
  ASSERT_NO_FATAL_FAILURE(Show());
  FillBackBuffer();
  // Newly shown, at a size new to the chain: both repaint.
  for (int i = 0; i < 2; ++i) ASSERT_EQ(chain_->present(1, PresentUnchanged), Result::Ok);
  ExpectShows({{10, 5, 0xFF0000}});
  // The back buffer changes but the present says it did not: the window keeps its picture.
  FillBackBuffer(true);
  ASSERT_EQ(chain_->present(1, PresentUnchanged), Result::Ok);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 6; ++i) ASSERT_EQ(chain_->present(1, PresentUnchanged), Result::Ok);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(95));
  ExpectShows({{10, 5, 0xFF0000}});
  // Resized, the window is repainted from the back buffer.
  ASSERT_NO_FATAL_FAILURE(Grow({40, 30, 80, 60}));
  ASSERT_EQ(chain_->present(1, PresentUnchanged), Result::Ok);
  ExpectShows({{10, 5, 0x00FF00}});
}

// The X server's GLX (Mesa) can show a part of a window on its own: a present told which
// rectangle changed shows that rectangle again, upright, and the rest as the window had it;
// the first two presents after the window was shown (damaged, at a size new to the chain)
// show all of it whatever they are told.
TEST_F(SwapChainWindow, PresentWithADirtyRectangleShowsOnlyThatPartUpright) {
  ASSERT_NO_FATAL_FAILURE(Show());
  const ScissorRect topLeft{0, 0, 32, 16};
  const PresentParameters part{1, &topLeft};
  FillBackBuffer(true);  // green over blue
  ASSERT_EQ(chain_->present1(1, 0, &part), Result::Ok);
  ExpectShows({{10, 5, 0x00FF00}, {50, 5, 0x00FF00}, {10, 44, 0x0000FF}});
  FillBackBuffer();  // red over blue
  ASSERT_EQ(chain_->present1(1, 0, &part), Result::Ok);
  ExpectShows({{10, 5, 0xFF0000}, {50, 5, 0xFF0000}, {10, 44, 0x0000FF}});
  // Green over blue everywhere, said to have changed in the top-left 32 x 16 only.
  FillBackBuffer(true);
  ASSERT_EQ(chain_->present1(1, 0, &part), Result::Ok);
  ExpectShows({{10, 5, 0x00FF00}, {30, 14, 0x00FF00}, {50, 5, 0xFF0000}, {10, 44, 0x0000FF}});
  // No rectangle with an area: nothing is shown again.
  FillBackBuffer();
  const ScissorRect none{8, 8, 8, 8};
  const PresentParameters nothing{1, &none};
  ASSERT_EQ(chain_->present1(1, 0, &nothing), Result::Ok);
  ExpectShows({{10, 5, 0x00FF00}, {50, 5, 0xFF0000}});
  // No parameters: all of it changed.
  ASSERT_EQ(chain_->present1(1, 0, nullptr), Result::Ok);
  ExpectShows({{10, 5, 0xFF0000}, {50, 5, 0xFF0000}, {10, 44, 0x0000FF}});
}

// The driver takes a new window size in its own time: after a present of a part, it still
// draws into a buffer of the old size, so the first present after a resize can show the
// picture at the wrong place. The present after it shows the whole picture again, even one
// that says nothing changed.
TEST_F(SwapChainWindow, WindowResizedAfterAPartialPresentShowsTheWholePictureUpright) {
  ASSERT_NO_FATAL_FAILURE(Show());
  const ScissorRect topLeft{0, 0, 32, 16};
  const PresentParameters part{1, &topLeft};
  FillBackBuffer();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(chain_->present1(1, 0, &part), Result::Ok);
  ASSERT_NO_FATAL_FAILURE(Grow({40, 30, 96, 72}));
  ASSERT_EQ(chain_->resizeBuffers(1, 96, 72, fmt::Unknown, 0), Result::Ok);
  FillBackBuffer(true);  // green over blue, at the new size
  ASSERT_EQ(chain_->present(1, 0), Result::Ok);
  ASSERT_EQ(chain_->present1(1, PresentUnchanged, &part), Result::Ok);
  ExpectShows({{10, 5, 0x00FF00}, {90, 5, 0x00FF00}, {10, 66, 0x0000FF}, {90, 66, 0x0000FF}});
  // From then on the window shows the back buffer: a part is shown on its own again.
  FillBackBuffer();
  ASSERT_EQ(chain_->present1(1, 0, &part), Result::Ok);
  ExpectShows({{10, 5, 0xFF0000}, {60, 5, 0x00FF00}});
}

}  // namespace
}  // namespace qil::os::gpu
