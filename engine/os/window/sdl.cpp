// The window system on SDL2 (X11 under Linux). Implements: video start and stop with SDL's
// quit-on-close and signal handlers off (SIGINT and SIGTERM act as the close button), the
// hidden GL-capable window, the call queue from other threads, the state mirror, event
// translation into WindowMessage, the virtual-key state, cursors, the icon, display modes,
// the composition point and an instance marker.
// Leaves out: the system menu, WM_SIZING (a minimum client size stands in), screen savers.
#include <SDL2/SDL.h>
#include <signal.h>      // SIGINT and SIGTERM act as the close button
#include <sys/socket.h>  // the instance marker: an abstract-namespace socket
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "os/gpu/Gpu.hpp"
#include "os/window/KeyMap.hpp"
#include "os/window/KeyState.hpp"
#include "os/window/Window.hpp"
#include "os/window/X11Pointer.hpp"

namespace qil::os {
namespace {

// SIGINT and SIGTERM act as the close button, so that the editor ends through its own exit
// path (and its log page is complete) when the terminal or the session asks it to end. The
// handler only sets this flag; the window thread's pump turns it into a Close message.
std::atomic<bool> closeSignalled{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void MarkCloseSignal(int) {
  closeSignalled.store(true, std::memory_order_relaxed);
}

// Set once a process ends without a frame loop: the signals then end its dialogs, and they
// stay handled here until the process ends.
std::atomic<bool> dialogsEndOnSignals{false};

struct CloseSignals {
  struct sigaction previousInt {};
  struct sigaction previousTerm {};
  bool takenInt = false;
  bool takenTerm = false;

  static bool Take(int signal, struct sigaction& previous) {
    // A signal ignored by whoever started the process (nohup, a background job) stays so.
    if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) {
      return false;
    }
    struct sigaction action {};
    action.sa_handler = MarkCloseSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(signal, &action, nullptr) == 0;
  }
  void take() {
    closeSignalled = false;
    takenInt = Take(SIGINT, previousInt);
    takenTerm = Take(SIGTERM, previousTerm);
  }
  void giveBack() {
    if (dialogsEndOnSignals) return;
    if (takenInt) sigaction(SIGINT, &previousInt, nullptr);
    if (takenTerm) sigaction(SIGTERM, &previousTerm, nullptr);
    takenInt = takenTerm = false;
  }
};

// The pointer is re-read from the server at most this often while no motion arrives.
constexpr Uint64 kPointerRefreshMs = 4;
// A change of the desktop's mode (no event of its own) is looked for this often.
constexpr Uint64 kDesktopCheckMs = 250;
// Once nothing has happened for kQuietAfterMs (no message, no queued call, the pointer still),
// the wait for messages lasts up to kQuietWaitMs: a pointer moving outside the window is then
// seen that much later, and so are a close asked for by a signal and GTK's own events; queued
// calls, main-thread requests and messages end the wait at once.
constexpr Uint64 kQuietAfterMs = 1000;
constexpr int kQuietWaitMs = 100;

int32_t ToHundredths(float origin, float normalized, int32_t extent) {
  const double value = (static_cast<double>(origin) + normalized * extent) * 100.0;
  if (!std::isfinite(value)) return 0;
  return static_cast<int32_t>(std::clamp(value, -2.0e9, 2.0e9));
}

class SdlWindowSystem final : public IWindowSystem {
 public:
  bool startVideo(std::string* error) override;
  void stopVideo() override;
  bool otherInstanceRunning(const std::string& name) override;
  bool createWindow(const std::string& title, const WindowRect& frame, std::string* error) override;
  bool destroyWindow() override;
  void setProcedure(WindowProcedure procedure) override { procedure_ = std::move(procedure); }

  void show() override;
  void setTitle(const std::string& title) override;
  void setFrame(const WindowRect& frame, bool move, bool size, bool wait) override;
  void setDecoration(bool framed, bool sizeable) override;
  void setMinimumClientSize(int32_t w, int32_t h) override;
  void minimize() override;
  void restore() override;
  void maximize() override;
  void setAlwaysOnTop(bool on) override;
  bool setIcon(const std::vector<uint8_t>& bgra) override;
  bool setDisplayMode(int32_t w, int32_t h) override;
  void restoreDisplayMode() override;
  void clipCursor(const std::optional<WindowRect>& client) override;
  void warpCursor(int32_t clientX, int32_t clientY) override;
  void setCursorShape(CursorShape shape) override;
  void requestSetCursor() override;
  void setCompositionPoint(int32_t clientX, int32_t clientY) override;
  void refreshDisplayInfo() override;

  WindowSnapshot snapshot() const override;
  FrameExtents frameExtents(bool framed) const override;
  void keyboardState(uint8_t (&keys)[256]) const override { keys_.copy(keys); }
  int32_t touchDeviceCount() const override { return started_ ? SDL_GetNumTouchDevices() : 0; }
  NativeWindow nativeWindow() const override { return window_.load(); }

  int pump();
  void wait(int ms);
  void wake();
  bool postUser(Uint32 type, int32_t code);
  Uint32 appEventType() const { return appEvent_; }

 private:
  struct Call {
    std::function<void()> run;
    bool done = false;
  };

  // Runs `run` on the window thread: at once when called there, else through the queue.
  // False when the queue is closed (the video system is not running) and `run` never ran.
  bool call(std::function<void()> run, bool wait);
  void serveCalls();
  void closeCalls();

  void refreshWindowMirror();
  void refreshDisplayMirror();
  void refreshPointer();
  void checkDesktopMode();
  void dispatch(WindowEvent event);
  void dispatch(WindowMessage message, int32_t code = 0) {
    WindowEvent event;
    event.message = message;
    event.code = code;
    dispatch(std::move(event));
  }
  void handle(const SDL_Event& event);
  void handleWindowEvent(const SDL_WindowEvent& event);
  void handleKey(const SDL_KeyboardEvent& event, bool down);
  void handleText(const SDL_TextInputEvent& event);
  void handleEditing(const SDL_TextEditingEvent& event);
  void handleMotion(const SDL_MouseMotionEvent& event);
  void handleButton(const SDL_MouseButtonEvent& event, bool down);
  void handleWheel(const SDL_MouseWheelEvent& event);
  void handleDrop(const SDL_DropEvent& event);
  void handleFinger(const SDL_TouchFingerEvent& event, bool up);
  void handleUser(const SDL_UserEvent& event);

  std::atomic<bool> started_ = false;
  std::atomic<std::thread::id> windowThread_{};
  std::atomic<SDL_Window*> window_ = nullptr;
  // A destroyed window, hidden and kept until the video system stops: a GL context made on it
  // stays usable while the engine releases its GPU resources.
  SDL_Window* retired_ = nullptr;
  Uint32 quitEvent_ = 0;
  Uint32 appEvent_ = 0;
  Uint32 setCursorEvent_ = 0;
  // Pushed with a queued call, so that a window thread waiting for messages serves it at once.
  Uint32 wakeEvent_ = 0;
  WindowProcedure procedure_;

  std::mutex callMutex_;
  std::condition_variable callDone_;
  std::deque<std::shared_ptr<Call>> calls_;
  bool callsOpen_ = false;

  mutable std::mutex mirrorMutex_;
  WindowSnapshot mirror_;
  FrameExtents framedExtents_;
  bool framed_ = true;

  VirtualKeyState keys_;
  std::vector<std::string> drops_;
  bool composing_ = false;
  SDL_Cursor* arrow_ = nullptr;
  SDL_Cursor* hand_ = nullptr;
  Uint64 lastPointerRefresh_ = 0;
  Uint64 lastDesktopCheck_ = 0;
  Uint64 lastActivity_ = 0;  // window thread: the last message, queued call or pointer move
  bool displayModeSet_ = false;
  int instanceSocket_ = -1;
  CloseSignals closeSignals_;
};

bool SdlWindowSystem::startVideo(std::string* error) {
  if (started_) return true;
  // The close button and signals must not turn into SDL_QUIT: the engine decides on exit.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Touch and mouse stay apart, as Windows' touch messages and mouse messages do.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (error) *error = SDL_GetError();
    return false;
  }
  const Uint32 first = SDL_RegisterEvents(4);
  if (first == static_cast<Uint32>(-1)) {
    if (error) *error = "no user event types left";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  quitEvent_ = first;
  appEvent_ = first + 1;
  setCursorEvent_ = first + 2;
  wakeEvent_ = first + 3;
  windowThread_ = std::this_thread::get_id();
  {
    std::lock_guard lock(callMutex_);
    callsOpen_ = true;
  }
  started_ = true;
  closeSignals_.take();
  refreshDisplayMirror();
  return true;
}

void SdlWindowSystem::stopVideo() {
  if (!started_) return;
  closeSignals_.giveBack();
  closeCalls();
  if (window_) destroyWindow();
  if (retired_) SDL_DestroyWindow(retired_);
  retired_ = nullptr;
  displayModeSet_ = false;  // SDL gives the desktop its mode back with the window
  if (arrow_) SDL_FreeCursor(arrow_);
  if (hand_) SDL_FreeCursor(hand_);
  arrow_ = hand_ = nullptr;
  started_ = false;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // The last user of SDL also releases what SDL keeps beyond its subsystems (D-Bus).
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

bool SdlWindowSystem::otherInstanceRunning(const std::string& name) {
  if (instanceSocket_ >= 0) return false;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Abstract namespace: a leading zero byte; long paths keep their last bytes.
  const std::string marker = "quillon-app:" + name;
  const size_t room = sizeof(address.sun_path) - 1;
  const std::string kept = marker.size() > room ? marker.substr(marker.size() - room) : marker;
  std::memcpy(address.sun_path + 1, kept.data(), kept.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + kept.size());
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    const bool taken = errno == EADDRINUSE;
    close(fd);
    return taken;
  }
  instanceSocket_ = fd;
  return false;
}

bool SdlWindowSystem::createWindow(const std::string& title, const WindowRect& frame,
                                   std::string* error) {
  if (!started_) {
    if (error) *error = "video is not running";
    return false;
  }
  // The GPU layer creates an OpenGL 3.3 core context on this window.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_Window* window =
      SDL_CreateWindow(title.c_str(), frame.x, frame.y, std::max(1, frame.w), std::max(1, frame.h),
                       SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
  if (!window) {
    if (error) *error = SDL_GetError();
    return false;
  }
  // An OpenGL window has loaded the GL driver; it stays loaded once the window and video are
  // gone, as the GPU layer keeps it.
  os::gpu::KeepDriverLoaded();
  window_ = window;
  framed_ = true;
  if (!arrow_) arrow_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
  if (!hand_) hand_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
  if (arrow_) SDL_SetCursor(arrow_);
  SDL_StartTextInput();
  refreshWindowMirror();
  refreshDisplayMirror();
  return true;
}

bool SdlWindowSystem::destroyWindow() {
  SDL_Window* window = window_.exchange(nullptr);
  if (!window) return false;
  SDL_HideWindow(window);
  if (retired_) SDL_DestroyWindow(retired_);
  retired_ = window;
  {
    std::lock_guard lock(mirrorMutex_);
    mirror_.created = false;
    mirror_.shown = mirror_.focused = mirror_.minimized = mirror_.maximized = false;
  }
  postUser(quitEvent_, 0);
  return true;
}

bool SdlWindowSystem::call(std::function<void()> run, bool wait) {
  if (started_ && std::this_thread::get_id() == windowThread_.load()) {
    run();
    return true;
  }
  auto pending = std::make_shared<Call>();
  pending->run = std::move(run);
  std::unique_lock lock(callMutex_);
  if (!callsOpen_) return false;
  calls_.push_back(pending);
  lock.unlock();
  postUser(wakeEvent_, 0);
  if (!wait) return true;
  lock.lock();
  callDone_.wait(lock, [&] { return pending->done || !callsOpen_; });
  return pending->done;
}

void SdlWindowSystem::serveCalls() {
  std::deque<std::shared_ptr<Call>> batch;
  {
    std::lock_guard lock(callMutex_);
    batch.swap(calls_);
  }
  if (batch.empty()) return;
  lastActivity_ = SDL_GetTicks64();
  for (auto& pending : batch) pending->run();
  {
    std::lock_guard lock(callMutex_);
    for (auto& pending : batch) pending->done = true;
  }
  callDone_.notify_all();
}

void SdlWindowSystem::closeCalls() {
  serveCalls();
  {
    std::lock_guard lock(callMutex_);
    callsOpen_ = false;
    calls_.clear();
  }
  callDone_.notify_all();
}

void SdlWindowSystem::show() {
  call(
      [this] {
        SDL_Window* window = window_;
        if (!window) return;
        SDL_ShowWindow(window);
        SDL_RaiseWindow(window);
        // Without a window manager nobody else gives the window the keyboard.
        SDL_SetWindowInputFocus(window);
        refreshWindowMirror();
      },
      true);
}

void SdlWindowSystem::setTitle(const std::string& title) {
  call(
      [this, title] {
        if (SDL_Window* window = window_) SDL_SetWindowTitle(window, title.c_str());
      },
      true);
}

void SdlWindowSystem::setFrame(const WindowRect& frame, bool move, bool size, bool wait) {
  call(
      [this, frame, move, size] {
        SDL_Window* window = window_;
        if (!window) return;
        const FrameExtents b = snapshot().borders;
        // SDL places and sizes the client area; the frame is the window manager's.
        if (size) {
          SDL_SetWindowSize(window, std::max(1, frame.w - b.left - b.right),
                            std::max(1, frame.h - b.top - b.bottom));
        }
        if (move) SDL_SetWindowPosition(window, frame.x + b.left, frame.y + b.top);
        refreshWindowMirror();
      },
      wait);
}

void SdlWindowSystem::setDecoration(bool framed, bool sizeable) {
  call(
      [this, framed, sizeable] {
        SDL_Window* window = window_;
        if (!window) return;
        framed_ = framed;
        SDL_SetWindowBordered(window, framed ? SDL_TRUE : SDL_FALSE);
        SDL_SetWindowResizable(window, sizeable ? SDL_TRUE : SDL_FALSE);
        refreshWindowMirror();
      },
      true);
}

void SdlWindowSystem::setMinimumClientSize(int32_t w, int32_t h) {
  call(
      [this, w, h] {
        if (SDL_Window* window = window_)
          SDL_SetWindowMinimumSize(window, std::max(1, w), std::max(1, h));
      },
      true);
}

void SdlWindowSystem::minimize() {
  call(
      [this] {
        if (SDL_Window* window = window_) SDL_MinimizeWindow(window);
        refreshWindowMirror();
      },
      true);
}

void SdlWindowSystem::restore() {
  call(
      [this] {
        if (SDL_Window* window = window_) SDL_RestoreWindow(window);
        refreshWindowMirror();
      },
      true);
}

void SdlWindowSystem::maximize() {
  call(
      [this] {
        if (SDL_Window* window = window_) SDL_MaximizeWindow(window);
        refreshWindowMirror();
      },
      true);
}

void SdlWindowSystem::setAlwaysOnTop(bool on) {
  call(
      [this, on] {
        if (SDL_Window* window = window_)
          SDL_SetWindowAlwaysOnTop(window, on ? SDL_TRUE : SDL_FALSE);
      },
      true);
}

bool SdlWindowSystem::setIcon(const std::vector<uint8_t>& bgra) {
  if (bgra.size() != 32 * 32 * 4) return false;
  bool ok = false;
  call(
      [this, &bgra, &ok] {
        SDL_Window* window = window_;
        if (!window) return;
        // ARGB8888 is B, G, R, A in memory on a little-endian machine.
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<uint8_t*>(bgra.data()), 32, 32, 32, 32 * 4, SDL_PIXELFORMAT_ARGB8888);
        if (!surface) return;
        SDL_SetWindowIcon(window, surface);  // SDL keeps its own copy
        SDL_FreeSurface(surface);
        ok = true;
      },
      true);
  return ok;
}

bool SdlWindowSystem::setDisplayMode(int32_t w, int32_t h) {
  bool ok = false;
  call(
      [this, w, h, &ok] {
        SDL_Window* window = window_;
        if (!window) return;
        SDL_DisplayMode wanted{};
        wanted.w = w;
        wanted.h = h;
        SDL_DisplayMode closest{};
        if (!SDL_GetClosestDisplayMode(0, &wanted, &closest)) return;
        if (closest.w != w || closest.h != h) return;
        // A mode applies to a fullscreen window only.
        if (SDL_SetWindowDisplayMode(window, &closest) != 0) return;
        if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) != 0) return;
        displayModeSet_ = true;
        refreshWindowMirror();
        refreshDisplayMirror();
        ok = true;
      },
      true);
  return ok;
}

void SdlWindowSystem::restoreDisplayMode() {
  call(
      [this] {
        SDL_Window* window = window_;
        if (!window || !displayModeSet_) return;
        SDL_SetWindowFullscreen(window, 0);
        displayModeSet_ = false;
        refreshWindowMirror();
        refreshDisplayMirror();
      },
      true);
}

void SdlWindowSystem::clipCursor(const std::optional<WindowRect>& client) {
  call(
      [this, client] {
        SDL_Window* window = window_;
        if (!window) return;
        if (client) {
          const SDL_Rect rect{client->x, client->y, client->w, client->h};
          SDL_SetWindowMouseRect(window, &rect);
        } else {
          SDL_SetWindowMouseRect(window, nullptr);
        }
      },
      false);
}

void SdlWindowSystem::warpCursor(int32_t clientX, int32_t clientY) {
  call(
      [this, clientX, clientY] {
        if (SDL_Window* window = window_) SDL_WarpMouseInWindow(window, clientX, clientY);
      },
      false);
}

void SdlWindowSystem::setCursorShape(CursorShape shape) {
  call(
      [this, shape] {
        switch (shape) {
          case CursorShape::Arrow:
          case CursorShape::Hand:
            if (SDL_Cursor* cursor = shape == CursorShape::Arrow ? arrow_ : hand_)
              SDL_SetCursor(cursor);
            SDL_ShowCursor(SDL_ENABLE);
            break;
          case CursorShape::Hidden:
            SDL_ShowCursor(SDL_DISABLE);
            break;
        }
      },
      false);
}

void SdlWindowSystem::requestSetCursor() {
  postUser(setCursorEvent_, 0);
}

void SdlWindowSystem::setCompositionPoint(int32_t clientX, int32_t clientY) {
  call(
      [clientX, clientY] {
        SDL_Rect rect{clientX, clientY, 1, 1};
        SDL_SetTextInputRect(&rect);
      },
      false);
}

void SdlWindowSystem::refreshDisplayInfo() {
  call([this] { refreshDisplayMirror(); }, true);
}

WindowSnapshot SdlWindowSystem::snapshot() const {
  std::lock_guard lock(mirrorMutex_);
  return mirror_;
}

FrameExtents SdlWindowSystem::frameExtents(bool framed) const {
  if (!framed) return {};
  std::lock_guard lock(mirrorMutex_);
  return framedExtents_;
}

void SdlWindowSystem::refreshWindowMirror() {
  SDL_Window* window = window_;
  if (!window) return;
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(window, &x, &y);
  SDL_GetWindowSize(window, &w, &h);
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) {
    top = left = bottom = right = 0;
  }
  const Uint32 flags = SDL_GetWindowFlags(window);
  std::lock_guard lock(mirrorMutex_);
  mirror_.created = true;
  mirror_.client = {x, y, w, h};
  mirror_.borders = {left, top, right, bottom};
  mirror_.frame = {x - left, y - top, w + left + right, h + top + bottom};
  mirror_.shown = (flags & SDL_WINDOW_SHOWN) != 0;
  mirror_.minimized = (flags & SDL_WINDOW_MINIMIZED) != 0;
  mirror_.maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
  mirror_.focused = (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
  if (framed_ && (top | left | bottom | right) != 0) framedExtents_ = mirror_.borders;
}

void SdlWindowSystem::refreshDisplayMirror() {
  SDL_DisplayMode mode{};
  SDL_Rect bounds{}, usable{};
  const bool haveMode = SDL_GetDesktopDisplayMode(0, &mode) == 0;
  const bool haveBounds = SDL_GetDisplayBounds(0, &bounds) == 0;
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = bounds;
  std::lock_guard lock(mirrorMutex_);
  if (haveMode) {
    mirror_.screenWidth = mode.w;
    mirror_.screenHeight = mode.h;
  }
  if (haveBounds) {
    mirror_.displayBounds = {bounds.x, bounds.y, bounds.w, bounds.h};
    mirror_.usableBounds = {usable.x, usable.y, usable.w, usable.h};
  }
}

void SdlWindowSystem::refreshPointer() {
  const Uint64 now = SDL_GetTicks64();
  if (now - lastPointerRefresh_ < kPointerRefreshMs) return;
  lastPointerRefresh_ = now;
  int32_t x = 0, y = 0;
  if (!QueryGlobalPointer(window_.load(), &x, &y)) SDL_GetGlobalMouseState(&x, &y);
  std::lock_guard lock(mirrorMutex_);
  if (x != mirror_.cursorX || y != mirror_.cursorY) lastActivity_ = now;
  mirror_.cursorX = x;
  mirror_.cursorY = y;
}

void SdlWindowSystem::checkDesktopMode() {
  const Uint64 now = SDL_GetTicks64();
  if (now - lastDesktopCheck_ < kDesktopCheckMs) return;
  lastDesktopCheck_ = now;
  SDL_DisplayMode mode{};
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return;
  {
    std::lock_guard lock(mirrorMutex_);
    if (mode.w == mirror_.screenWidth && mode.h == mirror_.screenHeight) return;
  }
  refreshDisplayMirror();
  refreshWindowMirror();
  dispatch(WindowMessage::DisplayChange);
}

int SdlWindowSystem::pump() {
  if (!started_) return 2;
  serveCalls();
  if (window_) {
    refreshPointer();
    checkDesktopMode();
    // Kept while there is no window yet, so that a request during start-up still counts.
    if (!dialogsEndOnSignals && closeSignalled.exchange(false)) {
      dispatch(WindowMessage::Close);
      return 1;
    }
  }
  SDL_Event event;
  if (SDL_PollEvent(&event) == 0) return 2;
  if (event.type == quitEvent_) return 0;
  lastActivity_ = SDL_GetTicks64();
  handle(event);
  return 1;
}

void SdlWindowSystem::wait(int ms) {
  if (!started_) {
    SDL_Delay(1);
    return;
  }
  {
    std::lock_guard lock(callMutex_);
    if (!calls_.empty()) return;
  }
  const bool quiet = SDL_GetTicks64() - lastActivity_ >= kQuietAfterMs;
  // Blocks on the display connection until an event, a pushed event or the time-out; the
  // event stays queued for the next pump.
  SDL_WaitEventTimeout(nullptr, quiet ? std::max(ms, kQuietWaitMs) : ms);
}

void SdlWindowSystem::wake() {
  postUser(wakeEvent_, 0);
}

bool SdlWindowSystem::postUser(Uint32 type, int32_t code) {
  if (!started_ || type == 0) return false;
  SDL_Event event{};
  event.type = type;
  event.user.code = code;
  return SDL_PushEvent(&event) == 1;
}

void SdlWindowSystem::dispatch(WindowEvent event) {
  if (procedure_) procedure_(event);
}

void SdlWindowSystem::handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_WINDOWEVENT:
      handleWindowEvent(event.window);
      return;
    case SDL_DISPLAYEVENT:
      refreshDisplayMirror();
      refreshWindowMirror();
      dispatch(WindowMessage::DisplayChange);
      return;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      handleKey(event.key, event.type == SDL_KEYDOWN);
      return;
    case SDL_TEXTINPUT:
      handleText(event.text);
      return;
    case SDL_TEXTEDITING:
      handleEditing(event.edit);
      return;
    case SDL_MOUSEMOTION:
      handleMotion(event.motion);
      return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      handleButton(event.button, event.type == SDL_MOUSEBUTTONDOWN);
      return;
    case SDL_MOUSEWHEEL:
      handleWheel(event.wheel);
      return;
    case SDL_DROPBEGIN:
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPCOMPLETE:
      handleDrop(event.drop);
      return;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
      handleFinger(event.tfinger, event.type == SDL_FINGERUP);
      return;
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
      dispatch(WindowMessage::DeviceChange);
      return;
    case SDL_QUIT:
      dispatch(WindowMessage::Close);
      return;
    default:
      handleUser(event.user);
      return;
  }
}

void SdlWindowSystem::handleWindowEvent(const SDL_WindowEvent& event) {
  SDL_Window* window = window_;
  if (!window || event.windowID != SDL_GetWindowID(window)) return;
  refreshWindowMirror();
  switch (event.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      if ((SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) == 0) dispatch(WindowMessage::Size);
      break;
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
      dispatch(WindowMessage::Size);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      keys_.releaseKeys();
      dispatch(WindowMessage::KillFocus);
      break;
    case SDL_WINDOWEVENT_CLOSE:
      dispatch(WindowMessage::Close);
      break;
    case SDL_WINDOWEVENT_ENTER:
      dispatch(WindowMessage::SetCursor);
      break;
    default:
      break;
  }
}

void SdlWindowSystem::handleKey(const SDL_KeyboardEvent& event, bool down) {
  const bool numLock = (event.keysym.mod & KMOD_NUM) != 0;
  const uint8_t vk = VirtualKeyFromScancode(event.keysym.scancode, event.keysym.sym, numLock);
  if (vk == 0) return;
  if (!down) {
    keys_.setDown(vk, false);
    return;
  }
  const bool altDown = keys_.isDown(kVkMenu);
  const bool controlDown = keys_.isDown(kVkControl);
  keys_.setDown(vk, true);
  if (IsSystemKey(vk, altDown, controlDown)) return;
  dispatch(WindowMessage::KeyDown, vk);
  // SDL sends no text for these keys; Windows types them as characters.
  if (!controlDown) {
    if (const char16_t unit = ControlCharacterForKey(vk)) dispatch(WindowMessage::Char, unit);
  }
}

void SdlWindowSystem::handleText(const SDL_TextInputEvent& event) {
  composing_ = false;
  // Alt chords are system keys and type nothing; AltGr (the right Alt) stands for Ctrl+Alt as
  // it does on Windows and types its character.
  if (keys_.isDown(kVkLMenu) && !keys_.isDown(kVkControl)) return;
  for (char16_t unit : Utf8ToUtf16Units(event.text)) dispatch(WindowMessage::Char, unit);
}

void SdlWindowSystem::handleEditing(const SDL_TextEditingEvent& event) {
  if (event.text[0] == '\0') {
    composing_ = false;
  } else if (!composing_) {
    composing_ = true;
    dispatch(WindowMessage::ImeStartComposition);
  }
}

// The mouse events SDL makes of touch are left out: touch arrives as fingers.
void SdlWindowSystem::handleMotion(const SDL_MouseMotionEvent& event) {
  if (event.which == SDL_TOUCH_MOUSEID) return;
  std::lock_guard lock(mirrorMutex_);
  mirror_.cursorX = mirror_.client.x + event.x;
  mirror_.cursorY = mirror_.client.y + event.y;
}

void SdlWindowSystem::handleButton(const SDL_MouseButtonEvent& event, bool down) {
  if (event.which == SDL_TOUCH_MOUSEID) return;
  const uint8_t vk = VirtualKeyFromButton(event.button);
  if (vk == 0) return;
  keys_.setDown(vk, down);
  dispatch(down ? WindowMessage::ButtonDown : WindowMessage::ButtonUp, vk);
}

void SdlWindowSystem::handleWheel(const SDL_MouseWheelEvent& event) {
  if (event.which == SDL_TOUCH_MOUSEID) return;
  const bool flipped = event.direction == SDL_MOUSEWHEEL_FLIPPED;
  if (const int32_t delta = WheelDelta(static_cast<float>(event.y), flipped)) {
    dispatch(WindowMessage::MouseWheel, delta);
  }
  if (const int32_t delta = WheelDelta(static_cast<float>(event.x), flipped)) {
    dispatch(WindowMessage::MouseHWheel, delta);
  }
}

// The files of one drop are gathered and leave as one message, at the cursor, when it ends.
void SdlWindowSystem::handleDrop(const SDL_DropEvent& event) {
  switch (event.type) {
    case SDL_DROPBEGIN:
      drops_.clear();
      return;
    case SDL_DROPFILE:
      if (event.file) {
        drops_.emplace_back(event.file);
        SDL_free(event.file);
      }
      return;
    case SDL_DROPTEXT:
      SDL_free(event.file);
      return;
    default:
      break;
  }
  if (!drops_.empty()) {
    WindowEvent drop;
    drop.message = WindowMessage::DropFiles;
    drop.drop.paths.swap(drops_);
    const WindowSnapshot s = snapshot();
    drop.drop.clientX = s.cursorX - s.client.x;
    drop.drop.clientY = s.cursorY - s.client.y;
    dispatch(std::move(drop));
  }
  drops_.clear();
}

void SdlWindowSystem::handleFinger(const SDL_TouchFingerEvent& event, bool up) {
  WindowRect client;
  {
    std::lock_guard lock(mirrorMutex_);
    client = mirror_.client;
  }
  WindowEvent touch;
  touch.message = WindowMessage::Touch;
  auto record = [&](float x, float y, SDL_FingerID id, bool lifted) {
    TouchRecord r;
    r.x = ToHundredths(static_cast<float>(client.x), x, client.w);
    r.y = ToHundredths(static_cast<float>(client.y), y, client.h);
    r.id = static_cast<int32_t>(id);
    r.up = lifted;
    return r;
  };
  // SDL has already forgotten a lifted finger; it leads the message as Windows' would.
  if (up) touch.touches.push_back(record(event.x, event.y, event.fingerId, true));
  const int count = SDL_GetNumTouchFingers(event.touchId);
  for (int i = 0; i < count; ++i) {
    const SDL_Finger* finger = SDL_GetTouchFinger(event.touchId, i);
    if (!finger || (up && finger->id == event.fingerId)) continue;
    touch.touches.push_back(record(finger->x, finger->y, finger->id, false));
  }
  dispatch(std::move(touch));
}

// The events this system registered for itself; any other type is not ours.
void SdlWindowSystem::handleUser(const SDL_UserEvent& event) {
  if (event.type == appEvent_) {
    dispatch(WindowMessage::AppEvent, event.code);
  } else if (event.type == setCursorEvent_) {
    dispatch(WindowMessage::SetCursor);
  }
}

SdlWindowSystem& Sdl() {
  // Lives for the whole process: the window thread may pump until the very end.
  static SdlWindowSystem* const system = new SdlWindowSystem();
  return *system;
}

}  // namespace

// SDL's video start connects to D-Bus (input methods, screen saver); libdbus keeps the read
// buffers of those connections until the process ends. Weak, so that another library's
// list may take its place; that list must then name libdbus as well.
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}

IWindowSystem& WindowSystem() {
  return Sdl();
}

// SDL keeps per-thread data (the current GL context) for threads it did not start until told.
void EndThread() {
  SDL_TLSCleanup();
}

int PumpWindowMessage() {
  return Sdl().pump();
}

void WaitWindowMessage(int ms) {
  Sdl().wait(ms);
}

void WakeWindowThread() {
  Sdl().wake();
}

bool PostAppEvent(int32_t code) {
  return Sdl().postUser(Sdl().appEventType(), code);
}

NativeWindow MainNativeWindow() {
  return Sdl().nativeWindow();
}

void EndDialogsOnCloseSignals() {
  dialogsEndOnSignals = true;
  // Before the video system started, or once it stopped, the signals are not handled here.
  for (int signal : {SIGINT, SIGTERM}) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN ||
        current.sa_handler == MarkCloseSignal) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = MarkCloseSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
  }
}

bool DialogsEndOnCloseSignals() {
  return dialogsEndOnSignals;
}

bool DialogsToEnd() {
  return dialogsEndOnSignals && closeSignalled.load(std::memory_order_relaxed);
}

}  // namespace qil::os
