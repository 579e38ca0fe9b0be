// The GL swap chain on a real SDL window of a private X server: present shows the back buffer
// the right way up, a hidden window is occluded, presents are paced to 60 Hz, and a present
// told which part changed shows that part the right way up and the rest as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <thread>
#include <vector>

#include "os/gpu/Gpu.hpp"
#include "os/window/Window.hpp"
#include "os/window/WindowFirstLook.hpp"
#include "platform/PrivateDisplay.hpp"

namespace qil::os::gpu {
namespace {

// The colour of one screen pixel, read with ImageMagick's import.
bool ScreenPixel(int x, int y, int* r, int* g, int* b) {
  const std::string command = "import -window root -crop 1x1+" + std::to_string(x) + "+" +
                              std::to_string(y) + " -depth 8 rgb:- 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  unsigned char rgb[3] = {};
  size_t n = fread(rgb, 1, 3, pipe);
  pclose(pipe);
  if (n != 3) return false;
  *r = rgb[0];
  *g = rgb[1];
  *b = rgb[2];
  return true;
}

class SwapChainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!display_.ok()) GTEST_SKIP() << "Xvfb could not be started";
    PrepareWindowThreads();
    std::string error;
    ASSERT_TRUE(system_.startVideo(&error)) << error;
    ASSERT_TRUE(system_.createWindow("gpu", {40, 30, 64, 48}, &error)) << error;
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
  // The colour of the window's client pixel (10, 5).
  void TopPixel(int* r, int* g, int* b) {
    WindowRect client = system_.snapshot().client;
    ASSERT_TRUE(ScreenPixel(client.x + 10, client.y + 5, r, g, b)) << "import failed";
  }
  // The colour of the window's client pixel (x, y), as 0xRRGGBB, or -1.
  int ClientPixel(int x, int y) {
    WindowRect client = system_.snapshot().client;
    int r = 0, g = 0, b = 0;
    if (!ScreenPixel(client.x + x, client.y + y, &r, &g, &b)) return -1;
    return r << 16 | g << 8 | b;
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

  test::PrivateDisplay display_;
  IWindowSystem& system_ = WindowSystem();
  std::shared_ptr<Device> device_;
  std::shared_ptr<Context> context_;
  std::shared_ptr<SwapChain> chain_;
};

TEST_F(SwapChainWindow, HiddenWindowIsOccludedAndShownWindowGetsTheFrameUpright) {
  FillBackBuffer();
  EXPECT_EQ(chain_->present(1, 0), Result::Occluded);  // not shown yet
  system_.show();
  ASSERT_TRUE(PumpUntil([&] { return system_.snapshot().shown; }));
  PumpUntil([] { return false; }, 200);
  ASSERT_EQ(chain_->present(1, 0), Result::Ok);
  PumpUntil([] { return false; }, 100);
  WindowRect client = system_.snapshot().client;
  int r = 0, g = 0, b = 0;
  ASSERT_TRUE(ScreenPixel(client.x + 10, client.y + 5, &r, &g, &b)) << "import failed";
  EXPECT_EQ(r, 255) << "the top of the window shows the top of the back buffer";
  EXPECT_EQ(b, 0);
  ASSERT_TRUE(ScreenPixel(client.x + 10, client.y + client.h - 5, &r, &g, &b));
  EXPECT_EQ(r, 0);
  EXPECT_EQ(b, 255);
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
  struct Probe {
    int y;
    int r, g, b;
  } probes[] = {{5, 250, 20, 30}, {client.h - 5, 10, 20, 240}};
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.y);
    int r = -1, g = -1, b = -1;
    EXPECT_TRUE(PumpUntil([&] {
      return ScreenPixel(client.x + 10, client.y + p.y, &r, &g, &b) && r == p.r && g == p.g &&
             b == p.b;
    })) << r
        << " " << g << " " << b;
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
  system_.show();
  ASSERT_TRUE(PumpUntil([&] { return system_.snapshot().shown; }));
  PumpUntil([] { return false; }, 200);
  FillBackBuffer();
  // Newly shown, at a size new to the chain: both repaint.
  for (int i = 0; i < 2; ++i) ASSERT_EQ(chain_->present(1, PresentUnchanged), Result::Ok);
  PumpUntil([] { return false; }, 100);
  int r = 0, g = 0, b = 0;
  TopPixel(&r, &g, &b);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 0);
  // The back buffer changes but the present says it did not: the window keeps its picture.
  FillBackBuffer(true);
  ASSERT_EQ(chain_->present(1, PresentUnchanged), Result::Ok);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 6; ++i) ASSERT_EQ(chain_->present(1, PresentUnchanged), Result::Ok);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(95));
  PumpUntil([] { return false; }, 100);
  TopPixel(&r, &g, &b);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 0);
  // Resized, the window is repainted from the back buffer.
  system_.setFrame({40, 30, 80, 60}, false, true, true);
  ASSERT_TRUE(PumpUntil([&] { return system_.snapshot().client.w == 80; }));
  PumpUntil([] { return false; }, 200);
  ASSERT_EQ(chain_->present(1, PresentUnchanged), Result::Ok);
  PumpUntil([] { return false; }, 100);
  TopPixel(&r, &g, &b);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(g, 255);
}

// The X server's GLX (Mesa) can show a part of a window on its own: a present told which
// rectangle changed shows that rectangle again, upright, and the rest as the window had it;
// the first two presents after the window was shown (damaged, at a size new to the chain)
// show all of it whatever they are told.
TEST_F(SwapChainWindow, PresentWithADirtyRectangleShowsOnlyThatPartUpright) {
  system_.show();
  ASSERT_TRUE(PumpUntil([&] { return system_.snapshot().shown; }));
  PumpUntil([] { return false; }, 200);
  const ScissorRect topLeft{0, 0, 32, 16};
  const PresentParameters part{1, &topLeft};
  struct Probe {
    int x, y, rgb;
  };
  const auto expect = [&](std::initializer_list<Probe> probes) {
    PumpUntil([] { return false; }, 100);
    for (const Probe& p : probes) {
      EXPECT_EQ(ClientPixel(p.x, p.y), p.rgb) << "at " << p.x << ", " << p.y;
    }
  };
  FillBackBuffer(true);  // green over blue
  ASSERT_EQ(chain_->present1(1, 0, &part), Result::Ok);
  expect({{10, 5, 0x00FF00}, {50, 5, 0x00FF00}, {10, 44, 0x0000FF}});
  FillBackBuffer();  // red over blue
  ASSERT_EQ(chain_->present1(1, 0, &part), Result::Ok);
  expect({{10, 5, 0xFF0000}, {50, 5, 0xFF0000}, {10, 44, 0x0000FF}});
  // Green over blue everywhere, said to have changed in the top-left 32 x 16 only.
  FillBackBuffer(true);
  ASSERT_EQ(chain_->present1(1, 0, &part), Result::Ok);
  expect({{10, 5, 0x00FF00}, {30, 14, 0x00FF00}, {50, 5, 0xFF0000}, {10, 44, 0x0000FF}});
  // No rectangle with an area: nothing is shown again.
  FillBackBuffer();
  const ScissorRect none{8, 8, 8, 8};
  const PresentParameters nothing{1, &none};
  ASSERT_EQ(chain_->present1(1, 0, &nothing), Result::Ok);
  expect({{10, 5, 0x00FF00}, {50, 5, 0xFF0000}});
  // No parameters: all of it changed.
  ASSERT_EQ(chain_->present1(1, 0, nullptr), Result::Ok);
  expect({{10, 5, 0xFF0000}, {50, 5, 0xFF0000}, {10, 44, 0x0000FF}});
}

// The driver takes a new window size in its own time: after a present of a part, it still
// draws into a buffer of the old size, so the first present after a resize can show the
// picture at the wrong place. The present after it shows the whole picture again, even one
// that says nothing changed.
TEST_F(SwapChainWindow, WindowResizedAfterAPartialPresentShowsTheWholePictureUpright) {
  system_.show();
  ASSERT_TRUE(PumpUntil([&] { return system_.snapshot().shown; }));
  PumpUntil([] { return false; }, 200);
  const ScissorRect topLeft{0, 0, 32, 16};
  const PresentParameters part{1, &topLeft};
  FillBackBuffer();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(chain_->present1(1, 0, &part), Result::Ok);
  system_.setFrame({40, 30, 96, 72}, false, true, true);
  ASSERT_TRUE(PumpUntil([&] { return system_.snapshot().client.w == 96; }));
  PumpUntil([] { return false; }, 200);
  ASSERT_EQ(chain_->resizeBuffers(1, 96, 72, fmt::Unknown, 0), Result::Ok);
  FillBackBuffer(true);  // green over blue, at the new size
  ASSERT_EQ(chain_->present(1, 0), Result::Ok);
  ASSERT_EQ(chain_->present1(1, PresentUnchanged, &part), Result::Ok);
  PumpUntil([] { return false; }, 100);
  const struct {
    int x, y, rgb;
  } probes[] = {{10, 5, 0x00FF00}, {90, 5, 0x00FF00}, {10, 66, 0x0000FF}, {90, 66, 0x0000FF}};
  for (const auto& p : probes) {
    EXPECT_EQ(ClientPixel(p.x, p.y), p.rgb) << "at " << p.x << ", " << p.y;
  }
  // From then on the window shows the back buffer: a part is shown on its own again.
  FillBackBuffer();
  ASSERT_EQ(chain_->present1(1, 0, &part), Result::Ok);
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(ClientPixel(10, 5), 0xFF0000);
  EXPECT_EQ(ClientPixel(60, 5), 0x00FF00);
}

}  // namespace
}  // namespace qil::os::gpu
