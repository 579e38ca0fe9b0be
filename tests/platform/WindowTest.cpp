// The window component on a fake window system: start-up, the per-frame state, the frame
// style, size, position, title, icon and display mode, the window procedure, and the pure
// rules (style words, taskbar, centring, icon bytes).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "image/Image.hpp"
#include "platform/PlatformFakes.hpp"
#include "platform/Window.hpp"

namespace qil {
namespace {

using test::PlatformEngine;
using ::testing::ElementsAre;
using namespace window_rules;

// The Fixed and Sizeable words differ by 0x00050000, and IsSizeable separates just those two
// types. A value outside the enum has no style word, which StyleWord reports as nullopt instead of
// falling back to a default.
TEST(WindowRules, StyleWordsAndTheirFrameAndSizeBits) {
  EXPECT_EQ(StyleWord(WindowType::Frameless), 0x96020000u);
  EXPECT_EQ(StyleWord(WindowType::Fixed), 0x16CA0000u);
  EXPECT_EQ(StyleWord(WindowType::Sizeable), 0x16CF0000u);
  EXPECT_EQ(StyleWord(static_cast<WindowType>(5)), std::nullopt);
  EXPECT_FALSE(HasFrame(WindowType::Frameless));
  EXPECT_TRUE(HasFrame(WindowType::Fixed));
  EXPECT_TRUE(HasFrame(WindowType::Sizeable));
  EXPECT_FALSE(IsSizeable(WindowType::Frameless));
  EXPECT_FALSE(IsSizeable(WindowType::Fixed));
  EXPECT_TRUE(IsSizeable(WindowType::Sizeable));
}

// The bar is worked out from two rectangles: the whole display and the part of it left for
// windows. A usable height of 984 on a 1024 display leaves a strip of 40 starting at y 984; a
// usable area starting at x 60 leaves a strip 60 wide at x 0.
TEST(WindowRules, TaskbarIsTheDisplayLessItsUsablePart) {
  const os::WindowRect display{0, 0, 1280, 1024};
  const struct {
    os::WindowRect usable;
    Rect bar;
    TaskbarEdge edge;
  } cases[] = {
      {{0, 0, 1280, 1024}, {0, 0, 0, 0}, TaskbarEdge::Left},  // none: width 0 reads as left
      {{0, 0, 1280, 984}, {0, 984, 1280, 40}, TaskbarEdge::Bottom},
      {{0, 30, 1280, 994}, {0, 0, 1280, 30}, TaskbarEdge::Top},
      {{60, 0, 1220, 1024}, {0, 0, 60, 1024}, TaskbarEdge::Left},
      {{0, 0, 1200, 1024}, {1200, 0, 80, 1024}, TaskbarEdge::Right},
  };
  for (const auto& c : cases) {
    const Rect bar = TaskbarFromDisplay(display, c.usable);
    EXPECT_EQ(bar, c.bar) << c.usable.x << "," << c.usable.y << " " << c.usable.w;
    // The edge is told from the bar and the display width alone. A bar as wide as the display is
    // at the top or bottom, a narrower one at the left or right, and its corner settles which.
    EXPECT_EQ(EdgeOf(bar, 1280), c.edge);
  }
}

// The frame is centred in the area beside the bar, with odd remainders rounded down. Bottom: (1280
// - 641) / 2 = 319 and (1024 - 40 - 481) / 2 = 251. Top adds the bar's 40 to y, giving 291. Left:
// 60 + (1220 - 641) / 2 = 349, and y uses the full height, (1024 - 481) / 2 = 271. Right: (1200 -
// 641) / 2 = 279.
TEST(WindowRules, CentringLeavesTheTaskbarOut) {
  WindowState state;
  state.screenSize = {1280, 1024};
  state.frameSize = {641, 481};
  const struct {
    TaskbarEdge edge;
    Rect bar;
    Point pos;
  } cases[] = {
      {TaskbarEdge::Bottom, {0, 984, 1280, 40}, {319, 251}},
      {TaskbarEdge::Top, {0, 0, 1280, 40}, {319, 291}},
      {TaskbarEdge::Left, {0, 0, 60, 1024}, {349, 271}},
      {TaskbarEdge::Right, {1200, 0, 80, 1024}, {279, 271}},
  };
  for (const auto& c : cases) {
    state.taskbarEdge = c.edge;
    state.taskbar = c.bar;
    EXPECT_EQ(CenteredPos(state), c.pos) << static_cast<int>(c.edge);
  }
  // state.taskbar still holds the right-hand bar of the last case, but that does not matter here:
  // an oversized frame gives negative offsets, such as (1280 - 1500) / 2 = -110, and these are
  // raised to 0 so the title bar corner stays reachable on the screen.
  state.frameSize = {1500, 1100};  // larger than the screen
  state.taskbarEdge = TaskbarEdge::Bottom;
  EXPECT_EQ(CenteredPos(state), (Point{0, 0}));
}

// The smallest client area is what remains of a 20 by 80 frame. Width loses the border twice, 20 -
// 2 * 4 = 12; height loses the title bar and one border, 80 - 30 - 4 = 46. The last case would
// give -10 and -14, so both are held at 1 and the client area never becomes empty.
TEST(WindowRules, MinimumClientSizeKeepsTheFrameAt20By80) {
  WindowState state;
  EXPECT_EQ(MinimumClientSize(state), (Point{20, 80}));
  state.borderWidth = 4;
  state.borderHeight = 4;
  state.titleBarHeight = 30;
  EXPECT_EQ(MinimumClientSize(state), (Point{12, 46}));
  state.borderWidth = 15;
  state.titleBarHeight = 90;
  EXPECT_EQ(MinimumClientSize(state), (Point{1, 1}));
}

// Colour channels are scaled by alpha and written in the order blue, green, red, alpha. With alpha
// 128, blue 50 becomes 50 * 128 / 255 = 25, green 100 becomes 50 and red 200 becomes 100. Opaque
// white stays as it is, and transparent white turns into four zero bytes.
TEST(WindowRules, IconBytesArePremultipliedBlueGreenRedAlpha) {
  std::vector<Color> pixels(32 * 32, Color(200, 100, 50, 128));
  pixels[1] = Color(255, 255, 255, 255);
  pixels[2] = Color(255, 255, 255, 0);
  // IconBytes gets a bare pointer with no length, so the caller must supply the full 32 by 32
  // pixels.
  const std::vector<uint8_t> bytes = IconBytes(pixels.data());
  ASSERT_EQ(bytes.size(), 32u * 32 * 4);
  EXPECT_THAT(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 12),
              ElementsAre(25, 50, 100, 128, 255, 255, 255, 255, 0, 0, 0, 0));
}

// Starts the engine on the fake window system for the tests that need a running window. GoogleTest
// builds a new fixture for each test, so a change to the fake's snapshot or failure switches does
// not leak into the next one.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settle times must be zero before any style change, or the tests that change the type of
    // a shown window would really wait.
    p.window().setStyleSettleTimes(0, 0);
    ASSERT_TRUE(p.start());
    // Start-up writes its own messages. Dropping them lets a test compare the whole log with just
    // what its own calls produced.
    p.logger().clear();
  }
  test::FakeWindowSystem& os() { return p.os(); }
  CWindow& window() { return p.window(); }

  PlatformEngine p;
};

// Runs init alone, without the fixture, so the creation values and the start-up log can be seen.
// The panel takes 40 from the height, so the 640 by 480 frame lands at (1280 - 640) / 2 = 320 and
// (984 - 480) / 2 = 252.
TEST(WindowStart, CreatesTheHiddenDefaultWindowCentred) {
  PlatformEngine p;
  p.os().snap.usableBounds = {0, 0, 1280, 984};  // a panel of 40 along the bottom
  ASSERT_TRUE(p.window().init());
  EXPECT_EQ(p.os().title, "Quillon App");
  EXPECT_EQ(p.os().createdFrame.w, 640);
  EXPECT_EQ(p.os().createdFrame.h, 480);
  EXPECT_FALSE(p.os().snap.shown);
  const WindowState& s = p.window().getState();
  EXPECT_EQ(s.clientSize, (Point{640, 480}));
  EXPECT_EQ(s.windowType, WindowType::Fixed);
  EXPECT_EQ(s.taskbar, (Rect{0, 984, 1280, 40}));
  EXPECT_EQ(s.taskbarEdge, TaskbarEdge::Bottom);
  EXPECT_EQ(s.pos, (Point{320, 252}));
  EXPECT_EQ(p.os().snap.frame.x, 320);
  EXPECT_EQ(p.os().snap.frame.y, 252);
  EXPECT_DOUBLE_EQ(s.dpiScale, 1.0);
  EXPECT_EQ(p.os().minimum, (std::pair<int32_t, int32_t>{20, 80}));
  EXPECT_FALSE(p.os().instanceName.empty());
  EXPECT_THAT(p.logger().utf8Texts(), ElementsAre("ウィンドウクラスを登録しました。"));
}

// A failed class registration stops init before a window is created, and a failed creation is
// logged after the successful registration. A second running instance is no error: init logs it
// first and carries on.
TEST(WindowStart, FailuresAndASecondInstanceAreLogged) {
  {
    PlatformEngine p;
    p.os().startOk = false;
    EXPECT_FALSE(p.window().init());
    EXPECT_EQ(p.os().createCalls, 0);
    EXPECT_THAT(p.logger().utf8Texts(), ElementsAre("ウィンドウクラスの登録に失敗しました。"));
  }
  {
    PlatformEngine p;
    p.os().createOk = false;
    EXPECT_FALSE(p.window().init());
    EXPECT_THAT(p.logger().utf8Texts(), ElementsAre("ウィンドウクラスを登録しました。",
                                                    "ウィンドウの作成時にエラーが発生しました。"));
  }
  {
    PlatformEngine p;
    p.os().otherInstance = true;
    EXPECT_TRUE(p.window().init());
    EXPECT_THAT(p.logger().utf8Texts(), ElementsAre("アプリケーションを複数同時起動しています。",
                                                    "ウィンドウクラスを登録しました。"));
  }
}

// The second destroy is not filtered out by the component. It reaches the window system again,
// fails there, and that failure is what gets logged.
TEST(WindowStart, DestroyingTwiceReportsTheSecondAsFailed) {
  PlatformEngine p;
  ASSERT_TRUE(p.window().init());
  p.window().destroy();
  EXPECT_FALSE(p.logger().contains(u"ウィンドウの破棄に失敗しました。"));
  p.window().destroy();
  EXPECT_EQ(p.os().destroyCalls, 2);
  EXPECT_TRUE(p.logger().contains(u"ウィンドウの破棄に失敗しました。"));
}

// A zero width, a negative height and the current size are each dropped before the frame or the
// viewport is touched, so neither list grows.
TEST_F(WindowTest, ResizeIgnoresBadAndEqualSizes) {
  const size_t before = os().frames.size();
  window().resize({0, 480});
  window().resize({640, -1});
  window().resize({640, 480});
  EXPECT_EQ(os().frames.size(), before);
  EXPECT_TRUE(p.forward().viewports.empty());
}

// The frame is the client size plus the extents on both sides: 768 + 2 + 2 = 772 wide and 480 + 24
// + 2 = 506 high. Centring uses this outer size, while the viewport uses the client size.
TEST_F(WindowTest, ResizeSizesTheFrameRecentresAndSetsTheViewport) {
  os().extents = {2, 24, 2, 2};
  window().resize({768, 480});
  EXPECT_EQ(window().getState().clientSize, (Point{768, 480}));
  EXPECT_EQ(window().getState().frameSize, (Point{772, 506}));
  ASSERT_GE(os().frames.size(), 1u);
  EXPECT_TRUE(os().frames.back().move);
  EXPECT_EQ(window().getState().pos, (Point{(1280 - 772) / 2, (1024 - 506) / 2}));
  EXPECT_EQ(os().snap.frame.x, (1280 - 772) / 2);
  EXPECT_THAT(p.forward().viewports, ElementsAre(Rect{0, 0, 768, 480}));
}

// The message itself only marks the window as resized; the next update reads the new client size,
// resizes the buffers and clears the mark. Without the clearing, the buffers would be rebuilt in
// each frame.
TEST_F(WindowTest, SizeMessageResizesTheBuffersOnceInTheNextUpdate) {
  os().place({10, 10, 800, 600});
  os().send(os::WindowMessage::Size);
  EXPECT_TRUE(window().update());
  EXPECT_THAT(p.graphics().resizes, ElementsAre(Point{800, 600}));
  EXPECT_EQ(window().getState().clientSize, (Point{800, 600}));
  EXPECT_FALSE(window().getState().resized);
  EXPECT_TRUE(window().update());
  EXPECT_EQ(p.graphics().resizes.size(), 1u);

  // The window has kept its size since the last update, yet the message alone is enough to try the
  // resize again. A failure there makes update return false.
  p.graphics().resizeOk = false;
  os().send(os::WindowMessage::Size);
  EXPECT_FALSE(window().update());
  EXPECT_TRUE(p.logger().contains(u"QuillonEngine::GetGraphics()->resizeBuffers"));
}

// The flag is published by the update after the message and taken back by the one after that, so
// code that reads the state once per frame sees a display change exactly once.
TEST_F(WindowTest, DisplayChangeReadsTrueForExactlyOneFrame) {
  os().send(os::WindowMessage::DisplayChange);
  window().update();
  EXPECT_TRUE(window().getState().displayChanged);
  window().update();
  EXPECT_FALSE(window().getState().displayChanged);
}

TEST_F(WindowTest, UpdateMirrorsFocusPlacementAndThePointer) {
  os().snap.focused = true;
  os().snap.maximized = true;
  os().pointAt(10, 10);
  window().update();
  const WindowState& s = window().getState();
  EXPECT_TRUE(s.focused);
  EXPECT_TRUE(s.maximized);
  EXPECT_TRUE(s.cursorInClient);
  EXPECT_TRUE(s.cursorOverWindow);
  // The client area is 640 wide, so x runs from 0 to 639 and 640 is already outside.
  os().pointAt(640, 0);  // just right of the client area: half-open
  window().update();
  EXPECT_FALSE(window().getState().cursorInClient);
  // The conversion subtracts the client origin and does not clamp, so a point above the client
  // area gets a negative y.
  EXPECT_EQ(window().screenToClient({os().snap.client.x + 5, os().snap.client.y - 3}),
            (Point{5, -3}));
}

// The first title equals the one set at start-up, so the window system is not called. Setting the
// new title twice costs one call.
TEST_F(WindowTest, TitleChangesOnlyWhenTheTextDiffers) {
  window().setTitle(u"Quillon App");
  EXPECT_EQ(os().titleCalls, 0);
  window().setTitle(u"Stavelark ver1.02");
  window().setTitle(u"Stavelark ver1.02");
  EXPECT_EQ(os().titleCalls, 1);
  EXPECT_EQ(os().title, "Stavelark ver1.02");
}

// A position equal to the current one sends nothing. In fullscreen other positions are ignored as
// well, but the origin still gets through, as a move that leaves the size alone.
TEST_F(WindowTest, PositionIsKeptInFullscreenExceptTheOrigin) {
  const size_t before = os().frames.size();
  window().setPos(window().getState().pos);
  EXPECT_EQ(os().frames.size(), before);
  window().setFullscreenFlag(true);
  window().setPos({5, 5});
  EXPECT_EQ(os().frames.size(), before);
  window().setPos({0, 0});
  ASSERT_EQ(os().frames.size(), before + 1);
  EXPECT_EQ(os().frames.back().frame.x, 0);
  EXPECT_FALSE(os().frames.back().size);
}

// The second refused call adds no message, so code that calls maximize in each frame does not
// flood the log. Neither refused call reaches the window system.
TEST_F(WindowTest, MaximizeNeedsASizeableWindowAndSaysSoOnce) {
  window().maximize();
  window().maximize();
  EXPECT_TRUE(os().calls.empty());
  EXPECT_THAT(p.logger().utf8Texts(),
              ElementsAre("ウィンドウを最大化するには、ウィドウタイプが WindowType::Sizeable "
                          "でなければいけません。"));
  window().setWindowType(WindowType::Sizeable);
  window().maximize();
  EXPECT_THAT(os().calls, ElementsAre("maximize"));
}

TEST_F(WindowTest, WindowTypeChangesDecorationAndKeepsTheCorner) {
  const Point corner = window().getState().pos;
  window().setWindowType(WindowType::Fixed);  // the current type: nothing
  EXPECT_TRUE(os().decorations.empty());
  window().setWindowType(WindowType::Sizeable);
  EXPECT_THAT(os().decorations, ElementsAre(std::pair{true, true}));
  EXPECT_EQ(window().getState().windowType, WindowType::Sizeable);
  EXPECT_TRUE(os().snap.shown) << "the style change shows the window, as ShowWindow does";
  EXPECT_FALSE(os().frames.back().wait) << "on the screen the manager is given time instead";
  EXPECT_FALSE(os().frames.back().move);
  EXPECT_EQ(window().getState().pos, corner);
  window().setWindowType(WindowType::Frameless);
  EXPECT_EQ(os().decorations.back(), (std::pair{false, false}));
  EXPECT_FALSE(Window::HasFrame());
  // In fullscreen a type change leaves the decoration alone, so the count stays at the two changes
  // made while windowed.
  window().setFullscreenFlag(true);
  window().setWindowType(WindowType::Fixed);
  EXPECT_EQ(os().decorations.size(), 2u);
}

// While shows are held, requests are remembered instead of carried out. Both the type change and
// show ask for one here, and releaseShow turns them into a single call.
TEST_F(WindowTest, AHeldShowWaitsForTheFirstDrawnFrame) {
  window().holdShowUntilDrawn();
  window().setWindowType(WindowType::Sizeable);
  window().show();
  EXPECT_EQ(os().showCalls, 0) << "neither the style change nor show maps the window yet";
  EXPECT_THAT(os().decorations, ElementsAre(std::pair{true, true}))
      << "the style change itself is applied";
  ASSERT_FALSE(os().frames.empty());
  EXPECT_TRUE(os().frames.back().wait)
      << "off the screen the new frame is made before the state is read, with no settling";
  window().releaseShow();
  EXPECT_EQ(os().showCalls, 1) << "the shows asked for while held map the window once";
  // The first release used up the remembered request and ended the hold, so a second release has
  // nothing to do.
  window().releaseShow();
  EXPECT_EQ(os().showCalls, 1);
  window().show();
  EXPECT_EQ(os().showCalls, 2) << "after the first frame show is immediate again";
}

// Releasing maps the window just when a show was asked for in the meantime. It still ends the
// hold, so the later type change shows the window at once.
TEST_F(WindowTest, AReleasedHoldWithoutAShowLeavesTheWindowHidden) {
  window().holdShowUntilDrawn();
  window().releaseShow();
  EXPECT_FALSE(os().snap.shown);
  window().setWindowType(WindowType::Sizeable);
  EXPECT_TRUE(os().snap.shown);
}

TEST_F(WindowTest, WindowTypeRestoresAMaximizedWindowFirst) {
  window().setWindowType(WindowType::Sizeable);
  // No update runs after this flag is set, so the type change itself has to find out that the
  // window is maximized.
  os().snap.maximized = true;
  window().setWindowType(WindowType::Fixed);
  EXPECT_THAT(os().calls, ElementsAre("restore"));
  EXPECT_EQ(os().decorations.back(), (std::pair{true, false}));
  // An unknown type keeps the style word but is stored.
  window().setWindowType(static_cast<WindowType>(5));
  EXPECT_EQ(os().decorations.back(), (std::pair{true, false}));
  EXPECT_EQ(window().getState().windowType, static_cast<WindowType>(5));
}

// An empty image is refused before the window system is reached. Other sizes become 32 by 32: even
// a single transparent white pixel gives 32 * 32 * 4 bytes, all zero after premultiplying. Solid
// red reads 0, 0, 255, 255 in blue, green, red, alpha order.
TEST_F(WindowTest, IconFromAnImage) {
  EXPECT_FALSE(window().setIcon(Image()));
  EXPECT_TRUE(os().icon.empty());
  ASSERT_TRUE(window().setIcon(Image(1, 1, Color(255, 255, 255, 0))));
  EXPECT_EQ(os().icon, std::vector<uint8_t>(32 * 32 * 4, 0));
  EXPECT_TRUE(window().setIcon(Image(64, 64, Color(255, 0, 0, 255))));
  EXPECT_THAT(std::vector<uint8_t>(os().icon.begin(), os().icon.begin() + 4),
              ElementsAre(0, 0, 255, 255));
  os().iconOk = false;
  EXPECT_FALSE(window().setIcon(Image(8, 8, Color(1, 2, 3, 4))));
  EXPECT_TRUE(p.logger().contains(u"アイコンの作成に失敗しました。"));
}

// An empty argument asks for the original mode back. After a refused change there is nothing to
// undo, so it succeeds without a call. After an accepted change the first such request restores
// the mode and the second again finds nothing to do.
TEST_F(WindowTest, DisplayModeRefusedLeavesNothingToRestore) {
  EXPECT_FALSE(window().setDisplayMode(Point{800, 600}));
  EXPECT_TRUE(window().setDisplayMode({}));
  EXPECT_THAT(os().calls, ElementsAre("setDisplayMode 800x600"));
  EXPECT_TRUE(window().setDisplayMode(Point{1280, 1024}));
  EXPECT_TRUE(window().setDisplayMode({}));
  EXPECT_TRUE(window().setDisplayMode({}));
  EXPECT_THAT(os().calls, ElementsAre("setDisplayMode 800x600", "setDisplayMode 1280x1024",
                                      "restoreDisplayMode"));
}

// The clip is applied by update according to the fullscreen flag. A windowed frame must leave the
// pointer free.
TEST_F(WindowTest, FullscreenClipsThePointerToTheClientArea) {
  window().update();
  EXPECT_FALSE(os().clip.has_value());
  window().setFullscreenFlag(true);
  window().update();
  ASSERT_TRUE(os().clip.has_value());
  EXPECT_EQ(*os().clip, (os::WindowRect{0, 0, 640, 480}));
}

// Eleven messages give seven events, because some report nothing. Key 0x1B reports 0x22 in one
// call, which is the 0x20 of the other keys together with 0x02. Key 0x08 is the lowest code that
// still reports.
TEST_F(WindowTest, ProcedureReportsTheExitEvents) {
  using os::WindowMessage;
  os().send(WindowMessage::KeyDown, 0x1B);
  os().send(WindowMessage::KeyDown, 0x41);
  os().send(WindowMessage::KeyDown, 0x08);
  os().send(WindowMessage::KeyDown, 0x07);  // below 8: the mouse-button codes report nothing
  os().send(WindowMessage::KeyDown, 0x01);
  os().send(WindowMessage::ButtonDown, 1);
  os().send(WindowMessage::ButtonDown, 2);
  os().send(WindowMessage::ButtonDown, 4);
  os().send(WindowMessage::ButtonUp, 1);
  os().send(WindowMessage::KillFocus);
  os().send(WindowMessage::Close);
  EXPECT_THAT(p.system().events, ElementsAre(0x22u, 0x20u, 0x20u, 0x4u, 0x8u, 0x10u, 0x1u));
}

TEST_F(WindowTest, ProcedureHandsMessagesToTheirComponents) {
  using os::WindowMessage;
  os::WindowEvent drop;
  drop.message = WindowMessage::DropFiles;
  drop.drop.paths = {"/tmp/a.csv", "/tmp/b.csv"};
  drop.drop.clientX = 7;
  // The event goes straight to the procedure, because the send helper is used here with just a
  // message and a number and a drop carries paths and a position.
  os().procedure(drop);
  ASSERT_EQ(p.dragdrop().drops.size(), 1u);
  EXPECT_THAT(p.dragdrop().drops[0].paths, ElementsAre("/tmp/a.csv", "/tmp/b.csv"));
  EXPECT_EQ(p.dragdrop().drops[0].clientX, 7);
  os().send(WindowMessage::AppEvent, 42);
  EXPECT_THAT(p.player().events, ElementsAre(42));
  os().send(WindowMessage::ImeStartComposition);
  EXPECT_THAT(os().compositionPoints, ElementsAre(std::pair{0, 0}));
  os().send(WindowMessage::SetCursor);
  EXPECT_THAT(os().shapes, ElementsAre(os::CursorShape::Arrow));
}

// The static functions act on the same window component that window() returns. The odd size shows
// the rounding of the centre: 767 / 2 = 383 and 481 / 2 = 240.
TEST_F(WindowTest, PublicFunctionsReadTheState) {
  window().resize({767, 481});
  EXPECT_EQ(Window::Size(), (Point{767, 481}));
  EXPECT_EQ(Window::Center(), (Point{383, 240}));
  EXPECT_EQ(Window::ClientRect(), (Rect{0, 0, 767, 481}));
  EXPECT_DOUBLE_EQ(Window::AspectRatio(), 767.0 / 481.0);
  EXPECT_TRUE(Window::IsWindowed());
  EXPECT_TRUE(Window::HasFrame());
  EXPECT_FALSE(Window::IsSizeable());
  Window::SetStyle(WindowType::Sizeable);
  EXPECT_TRUE(Window::IsSizeable());
  Window::SetTitle(u"Stavelark ver1.02");
  EXPECT_EQ(os().title, "Stavelark ver1.02");
  Window::SetPos(3, 4);
  EXPECT_EQ(window().getState().pos, (Point{3, 4}));
  // SetPos has just moved the window away from the centre, so this comparison cannot pass unless
  // the call really moves it back.
  Window::CenterOnScreen();
  EXPECT_EQ(window().getState().pos, CenteredPos(window().getState()));
}

}  // namespace
}  // namespace qil
