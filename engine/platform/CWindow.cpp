// The window component: defaults, creation, per-frame state, frame style, size, position,
// title, icon, display mode, and the window procedure.
#include "platform/CWindow.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/Logger.hpp"
#include "base/QuillonEngine.hpp"
#include "core/ExitEvent.hpp"
#include "core/IQuillonSystem.hpp"
#include "image/Image.hpp"
#include "io/FileSystem.hpp"
#include "os/window/KeyMap.hpp"
#include "platform/IQuillonCursor.hpp"
#include "platform/IQuillonDragdrop.hpp"
#include "platform/IQuillonIME.hpp"
#include "platform/IQuillonInput.hpp"

namespace qil {

namespace window_rules {

// Keeps a WindowState as the picture of the window and drives the window system from it. init
// starts video, fills in the defaults, installs the window procedure, creates the window and
// centres it. From then on update reads a snapshot into the state, while calls such as resize and
// setWindowType change the state and the system together. The window procedure merely flags size
// and display changes for the next update to collect, and routes other messages to components or
// hooks. The pure rules at the top turn frame and taskbar measures into sizes and positions.
std::optional<uint32_t> StyleWord(WindowType type) {
  switch (type) {
    case WindowType::Frameless:
      return kStyleFrameless;
    case WindowType::Fixed:
      return kStyleFixed;
    case WindowType::Sizeable:
      return kStyleSizeable;
  }
  return std::nullopt;
}

bool HasFrame(WindowType type) {
  // Tests bit 1 of the type's value: 3 and 7 have it, 1 does not.
  return ((static_cast<int32_t>(type) >> 1) & 1) == 1;
}

bool IsSizeable(WindowType type) {
  // Tests bit 2, which of the values 1, 3 and 7 is set in 7 alone.
  return ((static_cast<int32_t>(type) >> 2) & 1) == 1;
}

Rect TaskbarFromDisplay(const os::WindowRect& bounds, const os::WindowRect& usable) {
  // An empty usable area counts as no information, not as a bar that covers the whole display.
  if (bounds == usable || usable.w <= 0 || usable.h <= 0) return Rect{};
  if (usable.y > bounds.y) return Rect{bounds.x, bounds.y, bounds.w, usable.y - bounds.y};
  if (usable.x > bounds.x) return Rect{bounds.x, bounds.y, usable.x - bounds.x, bounds.h};
  const int32_t usableRight = usable.x + usable.w;
  const int32_t boundsRight = bounds.x + bounds.w;
  if (usableRight < boundsRight)
    return Rect{usableRight, bounds.y, boundsRight - usableRight, bounds.h};
  const int32_t usableBottom = usable.y + usable.h;
  const int32_t boundsBottom = bounds.y + bounds.h;
  // With bounds 0, 0, 1920 x 1080 and a usable height of 1040, the earlier tests fail and 1040 <
  // 1080 gives the strip 0, 1040, 1920 x 40.
  if (usableBottom < boundsBottom) {
    return Rect{bounds.x, usableBottom, bounds.w, boundsBottom - usableBottom};
  }
  return Rect{};
}

TaskbarEdge EdgeOf(const Rect& taskbar, int32_t screenWidth) {
  // The empty rectangle of a display without a bar also comes out as Left, since 0 < screenWidth
  // and 0 < 1. Its width of 0 then shifts nothing in CenteredPos.
  if (taskbar.w < screenWidth) return taskbar.x < 1 ? TaskbarEdge::Left : TaskbarEdge::Right;
  return taskbar.y < 1 ? TaskbarEdge::Top : TaskbarEdge::Bottom;
}

Point CenteredPos(const WindowState& state) {
  const bool vertical =
      state.taskbarEdge == TaskbarEdge::Left || state.taskbarEdge == TaskbarEdge::Right;
  const int32_t barWidth = vertical ? state.taskbar.w : 0;
  const int32_t barHeight = vertical ? 0 : state.taskbar.h;
  // Centres in the space the bar leaves, then moves past a bar at the left or top. On 1920 x 1080
  // with a 60 wide left bar, a 646 wide frame gets (1920 - 60 - 646) / 2 = 607, then 667.
  int32_t x = (state.screenSize.x - barWidth - state.frameSize.x) / 2;
  int32_t y = (state.screenSize.y - barHeight - state.frameSize.y) / 2;
  if (state.taskbarEdge == TaskbarEdge::Left) x += state.taskbar.w;
  if (state.taskbarEdge == TaskbarEdge::Top) y += state.taskbar.h;
  // A frame larger than the free space would get a negative corner; the clamp keeps its top-left
  // corner at 0 or beyond.
  return Point{std::max(x, 0), std::max(y, 0)};
}

Point FrameSizeFor(const Point& client, const os::FrameExtents& frame) {
  return Point{client.x + frame.left + frame.right, client.y + frame.top + frame.bottom};
}

Point MinimumClientSize(const WindowState& state) {
  // Borders of 3 and a title bar of 26 give 20 - 6 = 14 by 80 - 26 - 3 = 51. The floor of 1 holds
  // when the frame alone exceeds the minimum.
  return Point{std::max(1, kMinimumFrame.x - 2 * state.borderWidth),
               std::max(1, kMinimumFrame.y - state.titleBarHeight - state.borderHeight)};
}

std::vector<uint8_t> IconBytes(const Color* pixels) {
  // `pixels` must point to at least 1024 colours, as the loop reads that many without a check.
  std::vector<uint8_t> bytes(32 * 32 * 4);
  for (size_t i = 0; i < 32 * 32; ++i) {
    const Color& c = pixels[i];
    // Multiplies before dividing so that the fraction survives until the end: a value of 200 at
    // alpha 128 gives 25600 / 255 = 100.
    bytes[i * 4 + 0] = static_cast<uint8_t>(c.b * c.a / 255);
    bytes[i * 4 + 1] = static_cast<uint8_t>(c.g * c.a / 255);
    bytes[i * 4 + 2] = static_cast<uint8_t>(c.r * c.a / 255);
    bytes[i * 4 + 3] = c.a;
  }
  return bytes;
}

}  // namespace window_rules

namespace {

using namespace window_rules;

constexpr Point kDefaultClientSize{640, 480};

// The component in `I`'s slot while the engine exists; null otherwise (the window procedure
// may run before start-up has filled every slot and after teardown has begun).
void ReportEvent(uint32_t bits) {
  if (auto* system = QuillonEngine::Find<IQuillonSystem>()) system->reportEvent(bits);
}

void Sleep(int32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

CWindow::CWindow() : system_(os::WindowSystem()) {}

CWindow::CWindow(os::IWindowSystem& system) : system_(system) {}

CWindow::~CWindow() {
  // The display mode and the cursor clip are undone while the video system is still up; stopVideo
  // comes last.
  if (displayModeSet_) system_.restoreDisplayMode();
  system_.clipCursor(std::nullopt);
  if (videoStarted_) {
    system_.stopVideo();
    if (created_) Logger::Write(LogLevel::Info, u"ウィンドウクラスの登録を解除しました。");
  }
}

void CWindow::setDefaults() {
  className_ = FileSystem::ModulePath();
  // A second instance only earns a warning; start-up goes on.
  if (system_.otherInstanceRunning(ToUTF8(className_))) {
    Logger::Write(LogLevel::Warning, u"アプリケーションを複数同時起動しています。");
  }
  const os::WindowSnapshot snapshot = system_.snapshot();
  state_.clientSize = kDefaultClientSize;
  state_.screenSize = Point{snapshot.screenWidth, snapshot.screenHeight};
  state_.windowType = WindowType::Fixed;
  title_ = u"Quillon App";
  // This word lacks the popup bit, so resize treats the window as framed until setWindowType picks
  // another word.
  styleWord_ = kStyleCreation;
  const os::FrameExtents frame = system_.frameExtents(true);
  // The client size and the frame extents must be known by now: the frame size derives from them,
  // and the position from the frame size. The taskbar is not considered yet; init centres again
  // once it is known.
  state_.frameSize = FrameSizeFor(state_.clientSize, frame);
  state_.pos = Point{(state_.screenSize.x - state_.frameSize.x) / 2,
                     (state_.screenSize.y - state_.frameSize.y) / 2};
  applyBorders(frame);
  // No desktop setting names an applied DPI here: the default 96 holds.
  state_.dpiScale = 96 / 96.0;
}

void CWindow::applyBorders(const os::FrameExtents& frame) {
  // The left extent stands for both sides: MinimumClientSize counts it twice.
  state_.borderWidth = frame.left;
  state_.borderHeight = frame.bottom;
  state_.titleBarHeight = frame.top;
}

bool CWindow::init() {
  std::string reason;
  videoStarted_ = system_.startVideo(&reason);
  // Runs even when video failed to start, so the state holds defaults before init returns false.
  setDefaults();
  if (!videoStarted_) {
    Logger::Write(LogLevel::Error, u"ウィンドウクラスの登録に失敗しました。");
    return false;
  }
  Logger::Write(LogLevel::Info, u"ウィンドウクラスを登録しました。");
  // Installed before the window is created, so that messages sent during creation already reach
  // windowProc.
  system_.setProcedure([this](const os::WindowEvent& event) { windowProc(event); });
  const os::WindowRect frame{state_.pos.x, state_.pos.y, state_.frameSize.x, state_.frameSize.y};
  if (!system_.createWindow(ToUTF8(title_), frame, &reason)) {
    Logger::Write(LogLevel::Error, u"ウィンドウの作成時にエラーが発生しました。");
    return false;
  }
  created_ = true;
  // Relies on the border sizes that setDefaults stored through applyBorders.
  const Point minimum = MinimumClientSize(state_);
  system_.setMinimumClientSize(minimum.x, minimum.y);
  // Must precede centerOnScreen, which reads the taskbar rectangle and edge set here.
  updateTaskbarInfo();
  centerOnScreen();
  return true;
}

void CWindow::show() {
  showWindow();
}

void CWindow::showWindow() {
  // While the show is held, a request is only remembered; releaseShow carries it out. Several
  // requests end in a single show.
  if (holdShow_) {
    showWanted_ = true;
    return;
  }
  system_.show();
}

void CWindow::holdShowUntilDrawn() {
  holdShow_ = true;
}

void CWindow::releaseShow() {
  if (!holdShow_) return;
  holdShow_ = false;
  // Without a request during the hold the window stays as it is; ending the hold does not by
  // itself show anything.
  if (showWanted_) system_.show();
  showWanted_ = false;
}

bool CWindow::update() {
  // The exchange reads and clears in one step, so a notice from the window thread is seen now or
  // at the next update, never lost between a read and a separate clear. Several notices before one
  // update count as one.
  state_.resized = pendingResize_.exchange(false);
  state_.displayChanged = pendingDisplayChange_.exchange(false);
  if (state_.fullscreen) {
    // Applied anew at each update while fullscreen. The origin is 0, 0 because setPos lets a
    // fullscreen window sit nowhere else.
    system_.clipCursor(os::WindowRect{0, 0, state_.clientSize.x, state_.clientSize.y});
  }
  return refreshState();
}

void CWindow::updateTaskbarInfo() {
  // Comes before the snapshot so that the display bounds read from it are current. EdgeOf still
  // uses the screen size of the last refresh.
  system_.refreshDisplayInfo();
  const os::WindowSnapshot snapshot = system_.snapshot();
  state_.taskbar = TaskbarFromDisplay(snapshot.displayBounds, snapshot.usableBounds);
  state_.taskbarEdge = EdgeOf(state_.taskbar, state_.screenSize.x);
}

bool CWindow::refreshState() {
  const os::WindowSnapshot snapshot = system_.snapshot();
  state_.minimized = snapshot.minimized;
  state_.maximized = snapshot.maximized;
  state_.screenSize = Point{snapshot.screenWidth, snapshot.screenHeight};
  state_.focused = snapshot.focused;
  state_.pos = Point{snapshot.frame.x, snapshot.frame.y};
  const Point cursor{snapshot.cursorX, snapshot.cursorY};
  state_.cursorOverWindow =
      Rect{snapshot.frame.x, snapshot.frame.y, snapshot.frame.w, snapshot.frame.h}.contains(cursor);
  // The cursor arrives in screen coordinates; subtracting the client origin allows a test against
  // a rectangle at 0, 0.
  const Point inClient{cursor.x - snapshot.client.x, cursor.y - snapshot.client.y};
  state_.cursorInClient = Rect{0, 0, state_.clientSize.x, state_.clientSize.y}.contains(inClient);
  // Only update raises this flag, so the refreshes from setWindowType end here and leave the sizes
  // and the hook alone.
  if (!state_.resized) return true;
  state_.resized = false;
  state_.frameSize = Point{snapshot.frame.w, snapshot.frame.h};
  // The window system reports the client area itself; the frame around it is the window
  // manager's and may differ from the metrics kept for the style.
  state_.clientSize = Point{snapshot.client.w, snapshot.client.h};
  // The hook's answer becomes update's result; with no hook set, the resize counts as handled.
  return !hooks_.clientResized || hooks_.clientResized(state_.clientSize);
}

void CWindow::setTitle(const String& title) {
  if (title == title_) return;
  title_ = title;
  system_.setTitle(ToUTF8(title_));
}

bool CWindow::setIcon(const Image& image) {
  if (image.isEmpty()) return false;
  Image icon;
  image.scaleTo(icon, 32, 32);
  // IconBytes reads exactly 32 x 32 pixels, so a scaled image of any other size must not get
  // through.
  if (icon.width() != 32 || icon.height() != 32) {
    Logger::Write(LogLevel::Error, u"アイコンの作成に失敗しました。");
    return false;
  }
  if (!system_.setIcon(IconBytes(icon.data()))) {
    Logger::Write(LogLevel::Error, u"アイコンの作成に失敗しました。");
    return false;
  }
  return true;
}

void CWindow::setPos(const Point& pos) {
  // A fullscreen window may only be placed at the origin.
  if (state_.fullscreen && pos != Point{0, 0}) return;
  if (pos == state_.pos) return;
  state_.pos = pos;
  system_.setFrame(os::WindowRect{pos.x, pos.y, state_.frameSize.x, state_.frameSize.y}, true,
                   false, true);
}

Point CWindow::screenToClient(const Point& screen) const {
  const os::WindowSnapshot snapshot = system_.snapshot();
  return Point{screen.x - snapshot.client.x, screen.y - snapshot.client.y};
}

void CWindow::minimize() {
  system_.minimize();
}

void CWindow::restore() {
  system_.restore();
}

void CWindow::maximize() {
  if (!state_.fullscreen && IsSizeable(state_.windowType)) {
    system_.maximize();
    return;
  }
  Logger::WriteOnce(LogLevel::Fail, 0,
                    u"ウィンドウを最大化するには、ウィドウタイプが WindowType::Sizeable でなければ"
                    u"いけません。");
}

void CWindow::setWindowType(WindowType type) {
  if (type == state_.windowType || state_.fullscreen) return;
  // Brings the screen size up to date for the taskbar edge, and the maximized flag for the test
  // below.
  refreshState();
  updateTaskbarInfo();
  if (state_.maximized) {
    system_.restore();
    // Polls at most 20 times, 800 ms at the default 40 ms, and then carries on even if the window
    // still reports itself maximized.
    for (int i = 0; i < 20; ++i) {
      Sleep(restorePollMs_);
      if (!system_.snapshot().maximized) break;
    }
  }
  // A value without a style word leaves the previous word in force, and the frame is worked out
  // from that.
  if (const std::optional<uint32_t> word = StyleWord(type)) styleWord_ = *word;
  const bool framed = (styleWord_ & kStylePopup) == 0;
  const bool sizeable = styleWord_ == kStyleSizeable;
  showWindow();
  system_.setDecoration(framed, sizeable);
  state_.windowType = type;
  const os::FrameExtents frame = system_.frameExtents(framed);
  // The client area keeps its size and the frame changes around it: 640 x 480 with extents 3, 3,
  // 26 and 3 makes 646 x 509, and without a frame 640 x 480.
  state_.frameSize = FrameSizeFor(state_.clientSize, frame);
  applyBorders(frame);
  const Point minimum = MinimumClientSize(state_);
  system_.setMinimumClientSize(minimum.x, minimum.y);
  // A window whose show waits for its first frame is not on the screen yet, so no window
  // manager has a say in the change: it is applied once the window thread has made it, with
  // nothing to wait for. A window on the screen gets the manager's time to settle.
  const bool offScreen = holdShow_;
  system_.setFrame(
      os::WindowRect{state_.pos.x, state_.pos.y, state_.frameSize.x, state_.frameSize.y}, false,
      true, offScreen);
  if (!offScreen) Sleep(settleMs_);
  // Takes over the position the window has actually ended up with.
  refreshState();
}

void CWindow::resize(const Point& clientSize) {
  if (clientSize == state_.clientSize || clientSize.x < 1 || clientSize.y < 1) return;
  const bool framed = (styleWord_ & kStylePopup) == 0;
  state_.frameSize = FrameSizeFor(clientSize, system_.frameExtents(framed));
  // Both sizes are stored before the calls below, because centerOnScreen computes the position
  // from the new frame size.
  state_.clientSize = clientSize;
  system_.setFrame(
      os::WindowRect{state_.pos.x, state_.pos.y, state_.frameSize.x, state_.frameSize.y}, true,
      true, true);
  centerOnScreen();
  // Reports a size set through this call; sizes that update discovers go to clientResized instead.
  if (hooks_.clientSizeSet) hooks_.clientSizeSet(clientSize);
}

void CWindow::centerOnScreen() {
  if (state_.fullscreen) return;
  setPos(CenteredPos(state_));
}

void CWindow::destroy() {
  if (!system_.destroyWindow()) Logger::Write(LogLevel::Fail, u"ウィンドウの破棄に失敗しました。");
}

bool CWindow::setDisplayMode(const Optional<Point>& size) {
  if (size) {
    // On failure displayModeSet_ keeps its value, so a mode set earlier can still be restored.
    if (!system_.setDisplayMode(size.value().x, size.value().y)) return false;
    displayModeSet_ = true;
    return true;
  }
  // An empty size undoes only a mode set through this component; otherwise it succeeds without
  // touching the display.
  if (displayModeSet_) {
    system_.restoreDisplayMode();
    displayModeSet_ = false;
  }
  return true;
}

void CWindow::windowProc(const os::WindowEvent& event) {
  using os::WindowMessage;
  switch (event.message) {
    case WindowMessage::Size:
      // Only sets an atomic flag, since this runs on the window thread; the sizes are read by the
      // next update.
      notifyResized();
      break;
    case WindowMessage::KillFocus:
      ReportEvent(ExitEvent::Unfocus);
      break;
    case WindowMessage::Close:
      ReportEvent(ExitEvent::CloseButton);
      break;
    case WindowMessage::SetCursor:
      if (auto* cursor = QuillonEngine::Find<IQuillonCursor>()) cursor->onSetCursor();
      break;
    case WindowMessage::DisplayChange:
      notifyDisplayChanged();
      break;
    case WindowMessage::KeyDown:
      if (event.code == os::kVkEscape) {
        // Escape counts as any key too, so both bits go out in one report. Other keys report
        // AnyKey from code 8 up, and lower codes report nothing.
        ReportEvent(ExitEvent::EscapeKey | ExitEvent::AnyKey);
      } else if (event.code >= 8) {
        ReportEvent(ExitEvent::AnyKey);
      }
      break;
    case WindowMessage::Char:
      if (auto* input = QuillonEngine::Find<IQuillonInput>())
        input->onChar(static_cast<char16_t>(event.code));
      break;
    case WindowMessage::ImeStartComposition:
      if (auto* ime = QuillonEngine::Find<IQuillonIME>()) ime->onStartComposition();
      break;
    case WindowMessage::ButtonDown:
      if (event.code == os::kVkLButton) ReportEvent(ExitEvent::LeftClick);
      if (event.code == os::kVkRButton) ReportEvent(ExitEvent::RightClick);
      break;
    case WindowMessage::ButtonUp:
      break;  // the window system releases its pointer capture by itself
    case WindowMessage::MouseWheel:
      // Only the sign counts, one step per message: a code of -120 adds +1 here, while the
      // horizontal wheel below turns it into -1.
      if (auto* input = QuillonEngine::Find<IQuillonInput>())
        input->addWheel(event.code < 0 ? +1 : -1);
      break;
    case WindowMessage::MouseHWheel:
      if (auto* input = QuillonEngine::Find<IQuillonInput>())
        input->addWheelH(event.code < 0 ? -1 : +1);
      break;
    case WindowMessage::DeviceChange:
      if (auto* input = QuillonEngine::Find<IQuillonInput>()) input->onDeviceChange();
      break;
    case WindowMessage::DropFiles:
      if (auto* dragdrop = QuillonEngine::Find<IQuillonDragdrop>())
        dragdrop->onDropFiles(event.drop);
      break;
    case WindowMessage::Touch:
      if (auto* input = QuillonEngine::Find<IQuillonInput>()) {
        // Hands over a pointer into the event's own array, with its count.
        input->onTouch(event.touches.data(), event.touches.size());
      }
      break;
    case WindowMessage::AppEvent:
      // Without a hook the application event is dropped.
      if (hooks_.appEvent) hooks_.appEvent(event.code);
      break;
  }
}

}  // namespace qil
