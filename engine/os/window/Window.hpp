// The main window as the engine's window procedure sees it: one top-level window owned by
// the window thread (the thread that called startVideo), its messages translated into the
// Windows-shaped messages below, and the keyboard state those messages leave behind.
// Any thread may call IWindowSystem: calls that act on the window are queued to the window
// thread and served by PumpWindowMessage; state queries read a mirror kept by that thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qil::os {

// The native window behind the engine window (an SDL_Window* in the SDL back end), for
// the GPU layer, which creates its GL context on it. Null until the window exists.
using NativeWindow = void*;

struct WindowRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;
  bool operator==(const WindowRect&) const = default;
};

// Thickness of the window manager's frame on each side; all 0 without a window manager.
struct FrameExtents {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool operator==(const FrameExtents&) const = default;
};

// What the window thread last saw of the window, the desktop and the pointer.
struct WindowSnapshot {
  bool created = false;
  WindowRect frame;   // the whole window, frame included, in screen pixels
  WindowRect client;  // the client area, in screen pixels
  FrameExtents borders;
  bool shown = false;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;     // the window has keyboard focus
  int32_t screenWidth = 0;  // desktop mode of the first display
  int32_t screenHeight = 0;
  WindowRect displayBounds;  // the first display, and the part of it not taken by panels
  WindowRect usableBounds;
  int32_t cursorX = 0;  // pointer position on the screen
  int32_t cursorY = 0;
};

// One contact of a touch message: screen position in hundredths of a pixel.
struct TouchRecord {
  int32_t x = 0;
  int32_t y = 0;
  int32_t id = 0;
  bool up = false;  // the contact was lifted in this message
};

// The messages the window procedure receives, in the shape of the Windows messages they
// stand for. Only what the engine handles is delivered.
enum class WindowMessage : uint8_t {
  Size,                 // client size changed while restored or maximized (WM_SIZE)
  KillFocus,            // keyboard focus left the window
  Close,                // the close button, or a request to end the session
  SetCursor,            // the pointer entered the client area, or the cursor asks to be re-set
  DisplayChange,        // a display was added, removed, turned or changed its mode
  KeyDown,              // code: virtual key; not for keys Windows reports as system keys
  Char,                 // code: one UTF-16 unit of typed text
  ImeStartComposition,  // an input method began composing
  ButtonDown,           // code: 1 left, 2 right, 4 middle, 5 and 6 the extra buttons
  ButtonUp,
  MouseWheel,   // code: +120 turned away from the user, -120 toward the user
  MouseHWheel,  // code: +120 tilted right, -120 left
  DeviceChange,
  DropFiles,  // drop: the dropped files and the drop point
  Touch,      // touches: every active contact
  AppEvent,   // code: the parameter given to PostAppEvent
};

// The files of one drop (the drop handle of a DropFiles message).
struct DroppedFiles {
  std::vector<std::string> paths;  // UTF-8, as the source gave them, in drop order
  int32_t clientX = 0;             // where the pointer was when the drop completed
  int32_t clientY = 0;
};

struct WindowEvent {
  WindowMessage message = WindowMessage::Size;
  int32_t code = 0;
  DroppedFiles drop;
  std::vector<TouchRecord> touches;
};

// Runs on the window thread for every message; must not block for long.
using WindowProcedure = std::function<void(const WindowEvent&)>;

enum class CursorShape : uint8_t { Arrow, Hand, Hidden };

class IWindowSystem {
 public:
  virtual ~IWindowSystem() = default;

  // Window thread only. Starts the video system on the calling thread, which becomes the
  // window thread; false (with the reason in `error`) when there is no display.
  virtual bool startVideo(std::string* error) = 0;
  // Destroys what is left and stops the video system; later calls do nothing.
  virtual void stopVideo() = 0;
  // Takes the process-wide marker `name` (kept until the process ends); true when another
  // running process already holds it.
  virtual bool otherInstanceRunning(const std::string& name) = 0;
  // The hidden window, `frame` being the whole window; false with the reason in `error`.
  virtual bool createWindow(const std::string& title, const WindowRect& frame,
                            std::string* error) = 0;
  // Destroys the window; PumpWindowMessage then returns 0 once.
  virtual bool destroyWindow() = 0;
  virtual void setProcedure(WindowProcedure procedure) = 0;

  // Any thread; queued to the window thread. `wait` returns once the call has run.
  virtual void show() = 0;
  virtual void setTitle(const std::string& title) = 0;
  // Moves and/or sizes the whole window (frame included), as SetWindowPos does.
  virtual void setFrame(const WindowRect& frame, bool move, bool size, bool wait) = 0;
  virtual void setDecoration(bool framed, bool sizeable) = 0;
  virtual void setMinimumClientSize(int32_t w, int32_t h) = 0;
  virtual void minimize() = 0;
  virtual void restore() = 0;
  virtual void maximize() = 0;
  virtual void setAlwaysOnTop(bool on) = 0;
  // 32 x 32 pixels, 4 bytes each in the order blue, green, red, alpha.
  virtual bool setIcon(const std::vector<uint8_t>& bgra) = 0;
  // Switches the display to exactly w x h; false when no such mode exists or it is refused.
  virtual bool setDisplayMode(int32_t w, int32_t h) = 0;
  virtual void restoreDisplayMode() = 0;
  // Keeps the pointer inside the client rectangle, or frees it.
  virtual void clipCursor(const std::optional<WindowRect>& client) = 0;
  virtual void warpCursor(int32_t clientX, int32_t clientY) = 0;
  virtual void setCursorShape(CursorShape shape) = 0;
  // Asks for a SetCursor message on the window thread.
  virtual void requestSetCursor() = 0;
  // Where an input method shows its composition, in client pixels.
  virtual void setCompositionPoint(int32_t clientX, int32_t clientY) = 0;
  // Refreshes the display bounds and usable bounds before the call returns.
  virtual void refreshDisplayInfo() = 0;

  // Any thread; no window call.
  virtual WindowSnapshot snapshot() const = 0;
  // The frame the window manager adds to a window with or without a title bar.
  virtual FrameExtents frameExtents(bool framed) const = 0;
  // Bit 7 of byte i is set while virtual key i is down, as the window's messages left it;
  // bit 0 when it went down since the previous call (the frame's one reader takes it).
  virtual void keyboardState(uint8_t (&keys)[256]) const = 0;
  // Window thread.
  virtual int32_t touchDeviceCount() const = 0;
  virtual NativeWindow nativeWindow() const = 0;
};

// The process's window system (SDL). Created on first use; lives until the process ends.
IWindowSystem& WindowSystem();

// Call first in the process, before any thread or X connection exists: Xlib's locking, and a
// protocol error no library traps is reported on the error stream instead of ending the process.
void PrepareWindowThreads();

// Window thread: serves the queued calls, then handles at most one message.
// 0: the window was destroyed (the quit message); 1: a message was handled; 2: none waited.
int PumpWindowMessage();

// Window thread, with nothing left to pump: sleeps until a message arrives, a call is queued
// for the window thread or WakeWindowThread is called, or `ms` milliseconds have passed (up to
// a tenth of a second once nothing has happened for a second).
void WaitWindowMessage(int ms);

// Any thread: ends the window thread's wait at once, so that it serves a main-thread request
// or a call queued for GTK's thread without delay. Does nothing before the window system runs.
void WakeWindowThread();

// Any thread: delivers an AppEvent message with `code` to the window procedure.
bool PostAppEvent(int32_t code);

// The native window of WindowSystem(); null until the window exists.
NativeWindow MainNativeWindow();

// The last act of a thread other than the window thread that used the window system or its
// GL context (the main thread): frees what the video system keeps for that thread.
void EndThread();

// SIGINT and SIGTERM act as the window's close button while the window system runs. For a
// process that is ending without a frame loop (its start-up failed), this makes them end its
// message boxes and dialogs instead, the one being shown and every later one at once (see
// os/dialogs), and so the process; a signal that came before, and that no pump took, counts.
// From then on they never end the process by their default action. Any thread.
void EndDialogsOnCloseSignals();
// Whether EndDialogsOnCloseSignals was called.
bool DialogsEndOnCloseSignals();
// Whether, besides, such a signal has come (since, or before and unclaimed): every dialog is
// to end at once.
bool DialogsToEnd();

}  // namespace qil::os
