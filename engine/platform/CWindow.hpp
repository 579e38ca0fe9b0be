// The window component on the OS layer's window system, and the small pure rules it follows
// (style words, taskbar edge, centring, icon pixels), kept apart so they can be tested.
// Threads as in IQuillonWindow; the window procedure runs on the window thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/IQuillonWindow.hpp"

namespace qil {

namespace window_rules {

inline constexpr uint32_t kStyleFrameless = 0x96020000;
inline constexpr uint32_t kStyleFixed = 0x16CA0000;
inline constexpr uint32_t kStyleSizeable = 0x16CF0000;
inline constexpr uint32_t kStyleCreation = 0x06CA0000;  // Fixed without "visible"
inline constexpr uint32_t kStylePopup = 0x80000000;
inline constexpr Point kMinimumFrame{20, 80};

// The style word of 1, 3 or 7; none for any other value.
std::optional<uint32_t> StyleWord(WindowType type);
bool HasFrame(WindowType type);
bool IsSizeable(WindowType type);

// The taskbar as the display's bounds minus its usable part; (0, 0, 0, 0) when nothing is
// taken. A strip along the top, left, right or bottom edge, in that order of preference.
Rect TaskbarFromDisplay(const os::WindowRect& bounds, const os::WindowRect& usable);
// Vertical bars (narrower than the screen) are left (left < 1) or right; horizontal ones top
// (top < 1) or bottom.
TaskbarEdge EdgeOf(const Rect& taskbar, int32_t screenWidth);
// The top-left corner that centres the frame in the screen less the taskbar.
Point CenteredPos(const WindowState& state);
// The whole window around a client area of `client` with the given frame.
Point FrameSizeFor(const Point& client, const os::FrameExtents& frame);
// The smallest client area that keeps the whole window at least 20 x 80.
Point MinimumClientSize(const WindowState& state);
// 32 x 32 RGBA pixels to the icon's bytes: B*a/255, G*a/255, R*a/255, a (truncated).
std::vector<uint8_t> IconBytes(const Color* pixels);

}  // namespace window_rules

class CWindow final : public IQuillonWindow {
 public:
  // On the process's window system.
  CWindow();
  // On `system`, which must outlive the component (tests).
  explicit CWindow(os::IWindowSystem& system);
  ~CWindow() override;

  bool init() override;
  void show() override;
  bool update() override;
  void updateTaskbarInfo() override;
  const WindowState& getState() const override { return state_; }
  void setTitle(const String& title) override;
  bool setIcon(const Image& image) override;
  void setPos(const Point& pos) override;
  os::NativeWindow getHandle() const override { return system_.nativeWindow(); }
  Point screenToClient(const Point& screen) const override;
  void minimize() override;
  void restore() override;
  void maximize() override;
  void setWindowType(WindowType type) override;
  void resize(const Point& clientSize) override;
  void notifyResized() override { pendingResize_ = true; }
  void notifyDisplayChanged() override { pendingDisplayChange_ = true; }
  void destroy() override;
  bool setDisplayMode(const Optional<Point>& size) override;
  void setFullscreenFlag(bool fullscreen) override { state_.fullscreen = fullscreen; }
  void setHooks(WindowHooks hooks) override { hooks_ = std::move(hooks); }
  void holdShowUntilDrawn() override;
  void releaseShow() override;

  // The window procedure: hands one message to the component that consumes it.
  void windowProc(const os::WindowEvent& event);

  // Milliseconds setWindowType waits for the window manager; tests shorten it.
  void setStyleSettleTimes(int32_t settleMs, int32_t restorePollMs) {
    settleMs_ = settleMs;
    restorePollMs_ = restorePollMs;
  }

 private:
  void setDefaults();
  bool refreshState();
  void centerOnScreen();
  void applyBorders(const os::FrameExtents& frame);
  // Shows the window, or notes that it is to be shown while a show is held.
  void showWindow();

  os::IWindowSystem& system_;
  WindowHooks hooks_;
  bool videoStarted_ = false;
  bool created_ = false;
  String className_;
  WindowState state_{};
  String title_;
  std::atomic<bool> pendingResize_ = false;
  std::atomic<bool> pendingDisplayChange_ = false;
  bool displayModeSet_ = false;
  uint32_t styleWord_ = 0;
  // Set from the graphics' start-up (window thread) before the main thread exists; then read
  // and cleared on the main thread only.
  bool holdShow_ = false;
  bool showWanted_ = false;
  int32_t settleMs_ = 250;
  int32_t restorePollMs_ = 40;
};

}  // namespace qil
