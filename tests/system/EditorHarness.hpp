// What every test that drives a real program shares: a child process in a scratch directory
// with a private HOME and XDG folders, and the editor on an X server of its own, driven with
// xdotool and judged by its frames (QIL_FRAME_LOG), its pixels, its MIDI capture and its files.
// Waits are on states and frame counts, never on the clock alone. Test code only; one thread.
#pragma once

// gtest first: Xlib defines macros such as None, Bool and Status.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/ChildProcess.hpp"
#include "support/PrivateXServer.hpp"
#include "support/TestFiles.hpp"

namespace qil::test {

// How long a test waits for a state that should come: a program's start, output or end, a
// window, a file, a sound. Generous for sanitized builds on a machine loaded on every core; a
// wait ends as soon as its state holds, so only a failing test waits this long.
constexpr int kStateSeconds = 240;
constexpr int kStateMs = kStateSeconds * 1000;

// The titles of the file choosers the editor opens.
constexpr char kOpenChooserTitle[] = "開く";
constexpr char kSaveChooserTitle[] = "名前を付けて保存";

// HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR under `dir`
// (made here), so a program under test touches nothing of the user's.
Environment PrivateHome(const std::string& dir);

// One line of the MIDI capture: the time in ms since the epoch and the bytes in hex.
struct MidiLine {
  long long ms = 0;
  std::string bytes;
};
std::vector<MidiLine> ReadMidi(const std::string& path);

// One line of the frame log: the engine's frame count and the time in ms since the epoch.
struct FrameLine {
  uint32_t count = 0;
  long long ms = 0;
};
std::vector<FrameLine> ReadFrames(const std::string& path);
// The longest gap between two frames drawn in [fromMs, toMs] (or touching it).
long long LongestFrameGap(const std::vector<FrameLine>& frames, long long fromMs, long long toMs);

// Every field quoted, CR LF at the end.
std::string CsvRow(const std::vector<std::string>& fields);

struct Rgb {
  int r = 0, g = 0, b = 0;
  int brightness() const { return (r + g + b) / 3; }
};

// A binary PPM (P6) as ImageMagick writes it.
class Picture {
 public:
  bool load(const std::string& path);
  Rgb at(int x, int y) const;
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> pixels_;
};

// The editor's caption at start.
inline constexpr char kEditorCaption[] = "Stavelark ver1.02";

// How a test starts a program on the engine: what it adds to the harness's environment (and
// may override), which program with which arguments, the files written into its working
// directory before it starts (settings, a score) and how its dialogs are answered.
struct EditorSetup {
  Environment env{};
  std::string program{};  // empty: the editor
  std::vector<std::string> args{};
  // Name in the working directory -> contents.
  std::map<std::string, std::string> files{};
  // The dialog answers, one a line (README, QIL_DIALOG_ANSWERS): no dialog or message box is
  // shown, each takes the next line (none left: cancel) and records what it was asked (asked()).
  std::string answers{};
  // The real dialogs instead of the answers.
  bool realDialogs = false;
};

// The editor (or another program on the engine) running in a scratch directory on a private
// X server, with its MIDI capture and frame log there and audio off. It starts at once;
// start() waits for its window and first frame.
class Editor {
 public:
  explicit Editor(const EditorSetup& setup = {});
  ~Editor();
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  const TempDirectory& dir() const { return dir_; }
  std::string file(const std::string& name) const { return dir_.file(name); }
  std::string err() const { return child_ ? child_->err() : "Xvfb could not be started"; }
  std::string out() const { return child_ ? child_->out() : ""; }
  ChildProcess& process() { return *child_; }
  const std::string& display() const { return x_.display(); }
  const std::string& window() const { return window_; }
  // xdotool on the editor's display; its output without the last line end.
  std::string xdotool(const std::string& args) const;

  // Waits for the visible window with the full caption `caption` and the first frame drawn
  // after it; then focuses it. A failure says which never came and holds the program's
  // stderr.
  ::testing::AssertionResult start(const std::string& caption = kEditorCaption);
  // Focuses the window and waits for frames, so the focus has reached the engine's input.
  void focus();
  std::string title() const;

  // The frame count of the last frame drawn; 0 before the first.
  uint32_t frames() const;
  // Waits until `count` more frames are drawn; false when the editor stops drawing or, with
  // the real dialogs, a file chooser comes up (it holds the editor's frames until it closes).
  bool waitFrames(uint32_t count);

  // Space-separated strokes ("3 Right shift+Left"), one at a time: each is a tap, its
  // modifiers held down over frames around it, and frames drawn after it for its effect.
  void key(const std::string& strokes);
  // A left click at client coordinates, each step frames apart.
  void click(int x, int y);
  // The pointer to client coordinates, then frames.
  void pointTo(int x, int y);
  // xdotool's mousedown or mouseup of `button`, then frames.
  void button(const std::string& action, int which);
  // A pixel of the client area as the screen shows it.
  Rgb pixel(int x, int y) const;
  // The client area through xwd and ImageMagick (a copy is kept in the build tree, `keep`).
  bool capture(Picture& picture, const std::string& keep = "") const;
  // The client area's top-left corner on the screen.
  void origin(int& x, int& y) const;
  // A visible window named exactly `name`, other than the editor's, within `ms`.
  std::string waitForWindow(const std::string& name, int ms);
  // Clicks down the column `x` from `fromY` to `toY`, `step` apart, until `done`.
  bool clickDown(int x, int fromY, int toY, int step, const std::function<bool()>& done);
  // Clicks the grid [x0, x1] x [y0, y1] (steps dx, dy), nearest to (cx, cy) first, until `done`.
  bool clickNear(int cx, int cy, int x0, int x1, int dx, int y0, int y1, int dy,
                 const std::function<bool()>& done);
  // Drops `path` on the client point (x, y) through XDND, as a file manager does.
  bool drop(const std::string& path, int x, int y);
  // What the dialogs were asked, one line each (QIL_DIALOG_RECORD).
  std::string asked() const;
  // Ctrl+S, then whether the save dialog was asked for: an unsaved score asks for a name
  // whenever no modal window holds the editor's lock.
  bool saveAsksForAName();
  bool running() { return child_ && child_->running(); }
  int wait(int seconds) { return child_ ? child_->wait(seconds) : -1; }

 private:
  PrivateXServer x_;
  TempDirectory dir_;
  std::unique_ptr<ChildProcess> child_;
  Display* display_ = nullptr;
  std::string window_;
  bool realDialogs_ = false;
};

}  // namespace qil::test
