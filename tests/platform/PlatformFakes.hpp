// Fakes for the platform components' tests: a window system that records what it is asked
// and reports a state the test sets, and recording stand-ins for the components the window
// procedure and the frame steps call. PlatformEngine puts the real window, input, cursor and
// IME components on the fake window system inside an engine with a capturing logger.
#pragma once

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/IQuillonSystem.hpp"
#include "engine/WindowHooks.hpp"
#include "os/window/Window.hpp"
#include "platform/CCursor.hpp"
#include "platform/CIME.hpp"
#include "platform/CInput.hpp"
#include "platform/CWindow.hpp"
#include "support/CapturingLogger.hpp"
#include "support/NullDragdrop.hpp"
#include "support/NullForwardRenderer.hpp"
#include "support/NullGraphics.hpp"
#include "support/NullMediaPlayer.hpp"
#include "video/IQuillonMediaPlayer.hpp"

namespace qil::test {

// Lets tests play the operating system for the real window components. Requests made to the fake
// are counted or listed, and those with a visible effect also change `snap`, which the components
// read back through snapshot. In the other direction a test edits `snap`, the keys or the clock,
// or calls send to pass a message to the installed procedure. PlatformEngine puts the fake and the
// recording components in an engine's slots; start must succeed before frame is used.
class FakeWindowSystem : public os::IWindowSystem {
 public:
  // The usable area equals the whole display, so nothing is reserved at the edges. The size
  // matches the one mode setDisplayMode accepts.
  FakeWindowSystem() {
    snap.screenWidth = 1280;
    snap.screenHeight = 1024;
    snap.displayBounds = {0, 0, 1280, 1024};
    snap.usableBounds = {0, 0, 1280, 1024};
  }

  // Counts failed starts too. The error text is written only on failure and only when the caller
  // passed a pointer.
  bool startVideo(std::string* error) override {
    ++startCalls;
    if (!startOk && error) *error = "no display";
    started = startOk;
    return startOk;
  }
  void stopVideo() override { ++stopCalls; }
  bool otherInstanceRunning(const std::string& name) override {
    instanceName = name;
    return otherInstance;
  }
  // A refused creation is counted but leaves the title, createdFrame and snap untouched, and
  // writes no error text.
  bool createWindow(const std::string& t, const os::WindowRect& frame, std::string*) override {
    ++createCalls;
    if (!createOk) return false;
    title = t;
    createdFrame = frame;
    snap.created = true;
    place(frame);
    return true;
  }
  // Returns whether a window existed, so a second call is counted but gives false.
  bool destroyWindow() override {
    ++destroyCalls;
    const bool had = snap.created;
    snap.created = false;
    return had;
  }
  void setProcedure(os::WindowProcedure p) override { procedure = std::move(p); }

  void show() override {
    ++showCalls;
    snap.shown = true;
    // With focusOnShow false, a test gets a window that is shown but has no focus.
    snap.focused = focusOnShow;
  }
  void setTitle(const std::string& t) override {
    title = t;
    ++titleCalls;
  }
  // Records the request as given, then applies position and size separately. With the window at
  // {10, 20, 300, 200}, a request of {0, 0, 400, 300} with only `size` set gives {10, 20, 400,
  // 300}.
  void setFrame(const os::WindowRect& frame, bool move, bool size, bool wait) override {
    frames.push_back({frame, move, size, wait});
    os::WindowRect placed = snap.frame;
    if (move) placed.x = frame.x, placed.y = frame.y;
    if (size) placed.w = frame.w, placed.h = frame.h;
    place(placed);
  }
  void setDecoration(bool f, bool s) override { decorations.push_back({f, s}); }
  void setMinimumClientSize(int32_t w, int32_t h) override { minimum = {w, h}; }
  void minimize() override { calls.push_back("minimize"); }
  void restore() override {
    calls.push_back("restore");
    snap.maximized = false;
  }
  // Only the request is recorded; a test that needs a maximized window sets snap.maximized itself.
  void maximize() override { calls.push_back("maximize"); }
  void setAlwaysOnTop(bool) override {}
  bool setIcon(const std::vector<uint8_t>& bgra) override {
    icon = bgra;
    return iconOk;
  }
  // Every request is listed, for example as "setDisplayMode 800x600", but only 1280x1024 succeeds.
  bool setDisplayMode(int32_t w, int32_t h) override {
    calls.push_back("setDisplayMode " + std::to_string(w) + "x" + std::to_string(h));
    return w == 1280 && h == 1024;
  }
  void restoreDisplayMode() override { calls.push_back("restoreDisplayMode"); }
  // Keeps the last request only; an empty optional replaces an earlier rectangle.
  void clipCursor(const std::optional<os::WindowRect>& client) override { clip = client; }
  // Doesn't move the pointer in snap; pointAt does that.
  void warpCursor(int32_t x, int32_t y) override { warps.push_back({x, y}); }
  void setCursorShape(os::CursorShape shape) override { shapes.push_back(shape); }
  void requestSetCursor() override { ++setCursorRequests; }
  void setCompositionPoint(int32_t x, int32_t y) override { compositionPoints.push_back({x, y}); }
  void refreshDisplayInfo() override {}

  os::WindowSnapshot snapshot() const override { return snap; }
  os::FrameExtents frameExtents(bool framed) const override {
    return framed ? extents : os::FrameExtents{};
  }
  void keyboardState(uint8_t (&out)[256]) const override {
    // The high bit means held and the low bit tapped: a held key reads 0x80, a tap already
    // released 0x01, both together 0x81.
    for (int i = 0; i < 256; ++i) out[i] = (keys[i] ? 0x80 : 0) | (tapped[i] ? 1 : 0);
    // One read uses up the taps, so the next call reports held keys only. This is why the array is
    // mutable.
    std::fill(std::begin(tapped), std::end(tapped), false);
  }
  int32_t touchDeviceCount() const override { return touchDevices; }
  os::NativeWindow nativeWindow() const override {
    // The fake's own address serves as a non-null handle while the window exists.
    return snap.created ? const_cast<FakeWindowSystem*>(this) : nullptr;
  }

  // Places the whole window; the client area sits inside the current extents.
  void place(const os::WindowRect& frame) {
    // The current extents are copied here, so a change to them shows only after the next
    // placement. With extents of 8 left, 30 top, 8 right and 8 bottom, a frame of {100, 80, 320,
    // 240} gives a client area of {108, 110, 304, 202}.
    snap.frame = frame;
    snap.borders = extents;
    snap.client = {frame.x + extents.left, frame.y + extents.top,
                   frame.w - extents.left - extents.right, frame.h - extents.top - extents.bottom};
  }
  // The pointer at a client position.
  void pointAt(int32_t clientX, int32_t clientY) {
    // The snapshot holds screen coordinates: with the client area at 108, 110, the client point
    // 40, 30 is stored as 148, 140.
    snap.cursorX = snap.client.x + clientX;
    snap.cursorY = snap.client.y + clientY;
  }
  // Runs the procedure directly on the calling thread, so its effects can be checked on return. A
  // procedure must have been set first.
  void send(os::WindowMessage message, int32_t code = 0) {
    os::WindowEvent event;
    event.message = message;
    event.code = code;
    procedure(event);
  }

  // Holds the arguments as asked; the resulting placement is in snap.frame.
  struct FrameCall {
    os::WindowRect frame;
    bool move;
    bool size;
    bool wait = false;  // the caller waited for the window thread to make the change
  };

  bool startOk = true;
  bool createOk = true;
  bool otherInstance = false;
  bool focusOnShow = true;
  bool iconOk = true;
  bool started = false;
  int startCalls = 0, stopCalls = 0, createCalls = 0, destroyCalls = 0, showCalls = 0;
  int titleCalls = 0, setCursorRequests = 0;
  std::string instanceName;
  std::string title;
  os::WindowRect createdFrame;
  os::WindowSnapshot snap;
  os::FrameExtents extents;
  // A key stays held across reads until the test clears it.
  bool keys[256] = {};
  // Went down since the last keyboardState call (a tap: set with keys[] still false); that
  // call takes it.
  mutable bool tapped[256] = {};
  int32_t touchDevices = 0;
  os::WindowProcedure procedure;
  std::vector<FrameCall> frames;
  std::vector<std::pair<bool, bool>> decorations;
  std::pair<int32_t, int32_t> minimum{0, 0};
  // Shared by the minimize, restore, maximize and display mode calls, so their order can be
  // checked too.
  std::vector<std::string> calls;
  std::vector<uint8_t> icon;
  std::optional<os::WindowRect> clip;
  std::vector<std::pair<int32_t, int32_t>> warps;
  std::vector<os::CursorShape> shapes;
  std::vector<std::pair<int32_t, int32_t>> compositionPoints;
};

// Keeps each reported event value in order, while the previous events and frame count read as 0.
class RecordingSystem : public IQuillonSystem {
 public:
  bool init() override { return true; }
  void exit() override {}
  bool update(bool) override { return true; }
  void reportEvent(uint32_t bits) override { events.push_back(bits); }
  void setExitEvent(uint32_t) override {}
  uint32_t getPreviousEvents() const override { return 0; }
  void onMainThreadEnd() override {}
  uint32_t getFrameCount() const override { return 0; }
  std::vector<uint32_t> events;
};

class RecordingGraphics : public NullGraphics {
 public:
  bool init() override { return true; }
  bool render() override { return true; }
  bool present() override { return true; }
  void clear() override {}
  // The size is recorded even when resizeOk makes the call fail.
  bool resizeBuffers(const Point& size) override {
    resizes.push_back(size);
    return resizeOk;
  }
  std::vector<Point> resizes;
  bool resizeOk = true;
};

class RecordingForwardRenderer : public NullForwardRenderer {
 public:
  void setViewport(const Rect& viewport) override { viewports.push_back(viewport); }
  std::vector<Rect> viewports;
};

class RecordingDragdrop : public NullDragdrop {
 public:
  bool init() override { return true; }
  // Stores a copy, so the drop can be examined after the caller's object is gone.
  void onDropFiles(const os::DroppedFiles& drop) override { drops.push_back(drop); }
  std::vector<os::DroppedFiles> drops;
};

class RecordingMediaPlayer : public NullMediaPlayer {
 public:
  bool init() override { return true; }
  bool isActive() override { return false; }
  bool update() override { return true; }
  void handleEvent(int32_t event) override { events.push_back(event); }
  std::vector<int32_t> events;
};

// The window, input, cursor and IME components on one fake window system, with recording
// system, graphics, forward renderer, drag-and-drop and media player components.
class PlatformEngine {
 public:
  // Passes `this` while engine_ is not yet built. The factories only keep the pointer, and os_ and
  // now_ already exist because they are declared earlier.
  PlatformEngine() : engine_(table(this)) {}

  // The concrete class named in each of these accessors must be the one table() puts in that slot.
  CWindow& window() { return engine_.component<CWindow, IQuillonWindow>(); }
  CInput& input() { return engine_.component<CInput, IQuillonInput>(); }
  CCursor& cursor() { return engine_.component<CCursor, IQuillonCursor>(); }
  CIME& ime() { return engine_.component<CIME, IQuillonIME>(); }
  RecordingSystem& system() { return engine_.component<RecordingSystem, IQuillonSystem>(); }
  RecordingGraphics& graphics() { return engine_.component<RecordingGraphics, IQuillonGraphics>(); }
  RecordingForwardRenderer& forward() {
    return engine_.component<RecordingForwardRenderer, IForwardRenderer>();
  }
  RecordingDragdrop& dragdrop() { return engine_.component<RecordingDragdrop, IQuillonDragdrop>(); }
  RecordingMediaPlayer& player() {
    return engine_.component<RecordingMediaPlayer, IQuillonMediaPlayer>();
  }
  CapturingLogger& logger() { return engine_.logger(); }
  FakeWindowSystem& os() { return os_; }
  // Returned by reference, so a test moves the clock by assigning to it.
  uint32_t& now() { return now_; }

  // Window init with the engine's hooks, then the input, cursor and IME inits, as start-up
  // runs them.
  bool start() {
    // Set before init, so that init already runs with the hooks in place.
    window().setHooks(EngineWindowHooks());
    // On failure the other three components are left without init. Their own results are not
    // checked.
    if (!window().init()) return false;
    ime().init();
    cursor().init();
    input().init();
    return true;
  }
  // The frame steps that concern input: the window's update, then the input's.
  bool frame() {
    const bool ok = window().update();
    // Runs even when the window's update returned false; only the window's result is passed on.
    input().update();
    return ok;
  }

 private:
  // Static because it runs before engine_ exists. The factories may use os_ and now_ through
  // `self`, but not engine_.
  static ComponentTable table(PlatformEngine* self) {
    ComponentTable t;
    auto put = [&t](ComponentSlot slot, ComponentFactory factory) {
      t[SlotIndex(slot)] = std::move(factory);
    };
    put(ComponentSlot::System, [] { return MakeComponent<RecordingSystem>(); });
    put(ComponentSlot::Window,
        [self] { return std::unique_ptr<IQuillonComponent>(new CWindow(self->os_)); });
    put(ComponentSlot::Dragdrop, [] { return MakeComponent<RecordingDragdrop>(); });
    put(ComponentSlot::IME,
        [self] { return std::unique_ptr<IQuillonComponent>(new CIME(self->os_)); });
    // The clock is passed as a function, so the input component sees the present now_ at each call
    // and not the value at its creation.
    put(ComponentSlot::Input, [self] {
      return std::unique_ptr<IQuillonComponent>(
          new CInput(self->os_, [self] { return self->now_; }));
    });
    put(ComponentSlot::MediaPlayer, [] { return MakeComponent<RecordingMediaPlayer>(); });
    put(ComponentSlot::Graphics, [] { return MakeComponent<RecordingGraphics>(); });
    put(ComponentSlot::Cursor,
        [self] { return std::unique_ptr<IQuillonComponent>(new CCursor(self->os_)); });
    put(ComponentSlot::ForwardRenderer, [] { return MakeComponent<RecordingForwardRenderer>(); });
    return t;
  }

  FakeWindowSystem os_;  // before the engine: the components hold it
  uint32_t now_ = 1000;
  // Declared last, so the components are destroyed while the window system and clock they refer to
  // still exist.
  LoggerEngine engine_;
};

}  // namespace qil::test
