// The window component (slot 17): the engine's one top-level window, its geometry and state
// record, frame style, title, icon and display mode, and the window procedure that hands the
// window's messages to other components. init, destroy and the notify calls run on the
// window thread; the rest on the main thread (getState, getHandle and screenToClient: any).
#pragma once

#include <cstdint>
#include <functional>

#include "base/Component.hpp"
#include "os/window/Window.hpp"
#include "text/Optional.hpp"
#include "text/String.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

class Image;

// Frame styles. Bit 1 (value 2): a frame and title bar; bit 2 (value 4): resizable by the user.
enum class WindowType : int32_t {
  Frameless = 1,
  Fixed = 3,
  Sizeable = 7,
};

// Where the taskbar (the desktop's panel) sits.
enum class TaskbarEdge : int32_t {
  Bottom = 0,
  Left = 1,
  Top = 2,
  Right = 3,
};

// The window's geometry and state, refreshed once per frame; field order is fixed.
struct WindowState {
  Point clientSize{};  // client width and height
  Point frameSize{};   // the whole window, frame and title bar included
  Point screenSize{};  // the desktop at the last refresh
  double dpiScale = 1.0;
  Point pos{};               // top-left corner of the whole window on the screen
  int32_t borderWidth = 0;   // the frame at the sides
  int32_t borderHeight = 0;  // the frame at the bottom
  int32_t titleBarHeight = 0;
  Rect taskbar{};
  TaskbarEdge taskbarEdge = TaskbarEdge::Bottom;
  WindowType windowType{};
  bool fullscreen = false;
  bool displayChanged = false;  // a display change arrived before this frame's update
  bool cursorInClient = false;
  bool cursorOverWindow = false;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;
  bool resized = false;  // internal; callers always read false
};

// What the window reports to components of the layers above it (graphics, the 3D renderers,
// video). The engine's top layer connects them; an unset hook is skipped.
struct WindowHooks {
  // Main thread, from update: the client area has a new size. False ends the frame loop.
  std::function<bool(const Point& clientSize)> clientResized;
  // Main thread, from resize: the program asked for a new client size.
  std::function<void(const Point& clientSize)> clientSizeSet;
  // Window thread: an application event posted to the window (the media session's).
  std::function<void(int32_t code)> appEvent;
};

class IQuillonWindow : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Window;

  // Window thread: defaults, the window system, the hidden window, the taskbar, centring.
  virtual bool init() = 0;
  virtual void show() = 0;
  // Once per frame; false only when the graphics buffers could not follow a resize.
  virtual bool update() = 0;
  virtual void updateTaskbarInfo() = 0;
  virtual const WindowState& getState() const = 0;
  // An equal text does nothing.
  virtual void setTitle(const String& title) = 0;
  virtual bool setIcon(const Image& image) = 0;
  // Top-left corner of the whole window.
  virtual void setPos(const Point& pos) = 0;
  virtual os::NativeWindow getHandle() const = 0;
  virtual Point screenToClient(const Point& screen) const = 0;
  virtual void minimize() = 0;
  virtual void restore() = 0;
  virtual void maximize() = 0;
  virtual void setWindowType(WindowType type) = 0;
  // Client size; sizes below 1 and the current size do nothing.
  virtual void resize(const Point& clientSize) = 0;
  // Window thread.
  virtual void notifyResized() = 0;
  virtual void notifyDisplayChanged() = 0;
  virtual void destroy() = 0;
  // A size switches the display to it; none restores the desktop's own mode.
  virtual bool setDisplayMode(const Optional<Point>& size) = 0;
  virtual void setFullscreenFlag(bool fullscreen) = 0;
  // Before init. Windows of tests that report nothing upwards ignore it.
  virtual void setHooks(WindowHooks hooks) { (void)hooks; }
  // Main or window thread, before the first show: the window is to be first shown with a
  // drawn picture. From here on show and a style change only note that the window is to be
  // shown, until releaseShow, which the graphics calls once the first frame is drawn and is
  // about to be presented, shows it if one was asked for. Windows without a picture to wait
  // for never hold.
  virtual void holdShowUntilDrawn() {}
  virtual void releaseShow() {}
};

}  // namespace qil
