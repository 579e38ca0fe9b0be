// The shared harness of the tests that drive real programs: child processes, private homes,
// the editor on its own X server, its frame log, MIDI capture, pixels and an XDND source.
#include "system/EditorHarness.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace qil::test {
namespace {

using Clock = std::chrono::steady_clock;

// Generous for a loaded machine running sanitized builds: a state that holds is reached far
// sooner, and a wait only runs this long when something is wrong.
constexpr int kStartMs = kStateMs;
// The longest one waitFrames call lasts; key, pointTo, button and focus each run it after every
// step, so a program that stops drawing costs this much per step.
constexpr int kFramesMs = kStateMs / 2;
// Frames drawn after a stroke, a click step or a pointer move: the window thread takes the
// event, the next frame samples it, the one after shows what it did.
constexpr uint32_t kEffectFrames = 3;

// Empty parts are dropped, so "12\n\n34\n" split at line ends gives just "12" and "34", and an
// empty text gives no parts. Callers can walk window ids and strokes without an empty entry.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// `text` as an extended regular expression matching itself exactly.
std::string ExactPattern(const std::string& text) {
  // The anchors keep a longer caption that merely contains the text from matching: "a.b" becomes
  // ^a\.b$.
  std::string pattern = "^";
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
    // The pattern is put between single quotes in a shell command, so a quote closes the string,
    // adds an escaped quote and opens it again. The result is therefore right only inside single
    // quotes.
    if (c == '\'') {
      pattern += "'\\''";
      continue;
    }
    pattern += c;
  }
  return pattern + "$";
}

}  // namespace

// Builds the environment for a child and makes each folder it names; the test's own environment
// stays as it is. The folder name goes to the shell in single quotes, so it must not contain one.
Environment PrivateHome(const std::string& dir) {
  const std::string home = dir + "/home";
  Environment env = {{"HOME", home},
                     {"XDG_CONFIG_HOME", home + "/.config"},
                     {"XDG_DATA_HOME", home + "/.local/share"},
                     {"XDG_CACHE_HOME", home + "/.cache"},
                     {"XDG_STATE_HOME", home + "/.local/state"},
                     {"XDG_RUNTIME_DIR", dir + "/runtime"}};
  for (const auto& [name, path] : env) {
    (void)name;
    Shell("mkdir -p '" + path + "'");
  }
  // The XDG rules want the runtime folder open to its owner alone, while mkdir leaves the mode to
  // the umask.
  chmod((dir + "/runtime").c_str(), 0700);
  return env;
}

std::vector<MidiLine> ReadMidi(const std::string& path) {
  std::vector<MidiLine> lines;
  std::istringstream in(ReadFile(path));
  std::string line;
  while (std::getline(in, line)) {
    const size_t space = line.find(' ');
    // A line without a space has no bytes part and is skipped. "12 90 3C" gives ms 12 and bytes
    // "90 3C"; the text before the space must be a number, or stoll throws.
    if (space == std::string::npos) continue;
    lines.push_back({std::stoll(line.substr(0, space)), line.substr(space + 1)});
  }
  return lines;
}

// Reads pairs of numbers until one does not parse; whatever follows that point is left out. A file
// that cannot be read gives no frames.
std::vector<FrameLine> ReadFrames(const std::string& path) {
  std::vector<FrameLine> frames;
  std::istringstream in(ReadFile(path));
  FrameLine frame;
  while (in >> frame.count >> frame.ms) frames.push_back(frame);
  return frames;
}

long long LongestFrameGap(const std::vector<FrameLine>& frames, long long fromMs, long long toMs) {
  long long longest = 0;
  for (size_t i = 1; i < frames.size(); ++i) {
    // A gap counts in full when it touches the span at all. With frames at 0, 16, 100 and 116 and
    // a span of 50 to 110, the first pair ends too early, the second gives 84 and the third 16, so
    // the result is 84. Fewer than two frames give 0.
    if (frames[i].ms < fromMs || frames[i - 1].ms > toMs) continue;
    longest = std::max(longest, frames[i].ms - frames[i - 1].ms);
  }
  return longest;
}

std::string CsvRow(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) line += ",";
    // Fields are written as they are, so they must hold no quote themselves. {"a", ""} becomes
    // "a","" and an empty list gives a bare line end.
    line += "\"" + fields[i] + "\"";
  }
  return line + "\r\n";
}

// Reads a binary PPM: the text header token by token, then the pixels in one block, three bytes
// each.
bool Picture::load(const std::string& path) {
  std::istringstream in(ReadFile(path));
  // Header fields, each possibly after comment lines ("# ...", the window's name).
  auto field = [&in]() {
    std::string token;
    while (in >> token && token[0] == '#') {
      std::string rest;
      std::getline(in, rest);
    }
    return token;
  };
  const std::string magic = field();
  width_ = std::atoi(field().c_str());
  height_ = std::atoi(field().c_str());
  const int maxValue = std::atoi(field().c_str());
  // Exactly one whitespace byte parts the header from the pixels. Skipping more would swallow
  // leading pixel bytes that happen to have the value of a space or line end.
  in.get();
  if (magic != "P6" || maxValue != 255 || width_ <= 0 || height_ <= 0) return false;
  pixels_.resize(static_cast<size_t>(width_) * height_ * 3);
  in.read(reinterpret_cast<char*>(pixels_.data()), static_cast<std::streamsize>(pixels_.size()));
  // A file cut short gives fewer bytes than the header promised and counts as a failed load.
  return in.gcount() == static_cast<std::streamsize>(pixels_.size());
}

Rgb Picture::at(int x, int y) const {
  // Points outside the picture give the same -1 triple as a failed Editor::pixel, a value no real
  // pixel can have.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return Rgb{-1, -1, -1};
  // Rows lie one after the other from the top: in a picture 100 wide, (2, 1) starts at byte (1 *
  // 100 + 2) * 3 = 306.
  const size_t i = (static_cast<size_t>(y) * width_ + x) * 3;
  return Rgb{pixels_[i], pixels_[i + 1], pixels_[i + 2]};
}

Editor::Editor(const EditorSetup& setup) : dir_("qil-editor"), realDialogs_(setup.realDialogs) {
  // Without a server or a folder nothing is started; start() then reports the failure, so a test
  // has to check its result before going on.
  if (x_.display().empty() || dir_.path().empty()) return;
  Environment env = PrivateHome(dir_.path());
  env["DISPLAY"] = x_.display();
  env["SDL_AUDIODRIVER"] = "dummy";
  env["QIL_MIDI_AUDIO"] = "none";
  env["QIL_MIDI_CAPTURE"] = dir_.file("midi.txt");
  env["QIL_FRAME_LOG"] = dir_.file("frames.txt");
  // Scripted answers must be on disk before the child starts. The record file named here is the
  // one asked() reads.
  if (!setup.realDialogs) {
    WriteFile(dir_.file("answers.txt"), setup.answers);
    env["QIL_DIALOG_ANSWERS"] = dir_.file("answers.txt");
    env["QIL_DIALOG_RECORD"] = dir_.file("asked.txt");
  }
  // The test's own settings come last, so they replace the defaults above, and its files are
  // written before the program can look for them.
  for (const auto& [name, value] : setup.env) env[name] = value;
  for (const auto& [name, contents] : setup.files) WriteFile(dir_.file(name), contents);
  const std::string path =
      setup.program.empty() ? std::string(QIL_BINARY_DIR) + "/app/stavelark" : setup.program;
  child_ = std::make_unique<ChildProcess>(path, setup.args, dir_.path(), env);
  display_ = XOpenDisplay(x_.display().c_str());
}

Editor::~Editor() {
  if (display_) XCloseDisplay(display_);
  // Released here in the body, before the destructors of the members run, so the X server and the
  // scratch folder still exist while the child is being ended.
  child_.reset();
}

std::string Editor::xdotool(const std::string& args) const {
  // The time limit ends a --sync command whose window never reacts. Error text is dropped, so a
  // failed command usually looks like empty output, which the window searches take as "not found".
  // The arguments pass through the shell, so callers quote them.
  return Shell("DISPLAY=" + x_.display() + " timeout 120 xdotool " + args + " 2>/dev/null");
}

::testing::AssertionResult Editor::start(const std::string& caption) {
  if (!display_ || !child_) return ::testing::AssertionFailure() << err();
  // The full caption of a visible window: hidden helper windows of the process share a
  // part of the name.
  const bool shown = WaitFor(
      [&] {
        if (!child_->running()) return false;
        window_ = xdotool("search --onlyvisible --name '" + ExactPattern(caption) + "'");
        // The search prints one id per line and the first is kept; with no line end, find gives
        // npos and the whole text stays.
        window_ = window_.substr(0, window_.find('\n'));
        return !window_.empty();
      },
      kStartMs);
  const auto failure = [&](const std::string& what) {
    // -1 marks a program that is still running, so the message names an exit status only when
    // there is one.
    const int status = child_->running() ? -1 : child_->wait(0);
    return ::testing::AssertionFailure()
           << what << (status >= 0 ? ", ended with status " + std::to_string(status) : "") << "\n"
           << err();
  };
  if (!shown) return failure("no visible window named \"" + caption + "\"");
  // A window can be up before anything is drawn in it. The wait also stops when the program ends,
  // so the frame count is asked again to tell the two apart.
  if (!WaitFor([&] { return frames() > 0 || !child_->running(); }, kStartMs) || frames() == 0) {
    return failure("no frame drawn");
  }
  focus();
  return ::testing::AssertionSuccess();
}

void Editor::focus() {
  // key() names no window, so strokes land wherever the focus is. The first command asks the
  // window manager, the second sets the X input focus directly.
  xdotool("windowactivate --sync " + window_);
  xdotool("windowfocus --sync " + window_);
  waitFrames(kEffectFrames);
}

std::string Editor::title() const {
  return xdotool("getwindowname " + window_);
}

uint32_t Editor::frames() const {
  // The last line only: the log grows by one line per frame.
  std::ifstream in(dir_.file("frames.txt"), std::ios::binary | std::ios::ate);
  if (!in) return 0;
  const std::streamoff size = in.tellg();
  // 64 bytes are enough for the last lines, so the cost of a poll does not grow with the log.
  const std::streamoff tail = std::min<std::streamoff>(size, 64);
  in.seekg(size - tail);
  std::string text(static_cast<size_t>(tail), '\0');
  in.read(text.data(), tail);
  // A complete last line ends with a line end; the one before it starts after the previous.
  const size_t end = text.rfind('\n');
  if (end == std::string::npos) return 0;
  // With a tail of "41 690\n42 70" the last line is still being written: the last line end follows
  // 690, so reading starts at 41, and strtoul stops at the space. A line end at position 0 has
  // nothing before it to search.
  const size_t begin = end == 0 ? std::string::npos : text.rfind('\n', end - 1);
  const std::string line = text.substr(begin == std::string::npos ? 0 : begin + 1);
  return static_cast<uint32_t>(std::strtoul(line.c_str(), nullptr, 10));
}

// Counts from the frames already logged at the call, so it belongs after the action whose effect
// is awaited. True only if that many new frames were drawn.
bool Editor::waitFrames(uint32_t count) {
  const uint32_t target = frames() + count;
  const auto chooserUp = [&] {
    // Looking for a chooser runs xdotool once per visible window, so it is done only when real
    // dialogs can appear. A chooser ends the wait early, so a Ctrl+S that opens one does not use
    // up the whole time limit.
    if (!realDialogs_) return false;
    for (const std::string& id : Split(xdotool("search --onlyvisible --name ''"), '\n')) {
      if (id.empty() || id == window_) continue;
      const std::string name = xdotool("getwindowname " + id);
      if (name == kOpenChooserTitle || name == kSaveChooserTitle) return true;
    }
    return false;
  };
  return WaitFor([&] { return frames() >= target || !running() || chooserUp(); }, kFramesMs) &&
         frames() >= target;
}

void Editor::key(const std::string& strokes) {
  for (const std::string& stroke : Split(strokes, ' ')) {
    std::vector<std::string> parts = Split(stroke, '+');
    if (parts.empty()) continue;
    // The last part is the key and those before it are held: "ctrl+shift+s" holds "ctrl+shift" and
    // strikes "s". Since + is the separator, a plus sign has to be given by its key name.
    const std::string last = parts.back();
    parts.pop_back();
    std::string modifiers;
    for (const std::string& part : parts) modifiers += (modifiers.empty() ? "" : "+") + part;
    // Modifiers go down frames before the key and come up frames after it, so every frame
    // that may sample the key sees them held.
    if (!modifiers.empty()) {
      xdotool("keydown " + modifiers);
      waitFrames(2);
    }
    xdotool("key " + last);
    waitFrames(kEffectFrames);
    if (!modifiers.empty()) {
      xdotool("keyup " + modifiers);
      waitFrames(2);
    }
  }
}

void Editor::origin(int& x, int& y) const {
  x = y = 0;
  const std::string geometry = xdotool("getwindowgeometry --shell " + window_);
  const size_t px = geometry.find("X=");
  const size_t py = geometry.find("Y=");
  // When xdotool prints no geometry, the coordinates stay 0 instead of being parsed from a
  // position that was not found.
  if (px != std::string::npos) sscanf(geometry.c_str() + px, "X=%d", &x);
  if (py != std::string::npos) sscanf(geometry.c_str() + py, "Y=%d", &y);
}

void Editor::pointTo(int x, int y) {
  // With --window the coordinates count from the window's own corner, so origin() is not needed
  // here as it is in pixel().
  xdotool("mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y));
  waitFrames(kEffectFrames);
}

void Editor::button(const std::string& action, int which) {
  xdotool(action + " " + std::to_string(which));
  waitFrames(kEffectFrames);
}

void Editor::click(int x, int y) {
  pointTo(x, y);
  // Press and release are separate steps with frames between them, so a program that samples the
  // button once per frame sees it down.
  button("mousedown", 1);
  button("mouseup", 1);
}

Rgb Editor::pixel(int x, int y) const {
  int ox = 0, oy = 0;
  origin(ox, oy);
  // Read from the root window, so a dialog lying over the editor shows up here.
  XImage* image =
      XGetImage(display_, DefaultRootWindow(display_), ox + x, oy + y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return Rgb{-1, -1, -1};
  const unsigned long value = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  // Takes the value as 0xRRGGBB: 0x336699 gives 51, 102, 153.
  return Rgb{int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF)};
}

bool Editor::capture(Picture& picture, const std::string& keep) const {
  const std::string xwd = dir_.file("shot.xwd");
  const std::string ppm = dir_.file("shot.ppm");
  Shell("DISPLAY=" + x_.display() + " xwd -silent -id " + window_ + " -out " + xwd);
  Shell("convert " + xwd + " " + ppm);
  // The copy's format follows the extension of its name, as ImageMagick picks it.
  if (!keep.empty()) Shell("convert " + xwd + " '" + keep + "'");
  return picture.load(ppm);
}

std::string Editor::asked() const {
  return ReadFile(dir_.file("asked.txt"));
}

bool Editor::saveAsksForAName() {
  key("ctrl+s");
  // The whole record is searched, so a save question noted earlier counts as well.
  return asked().find("save") != std::string::npos;
}

std::string Editor::waitForWindow(const std::string& name, int ms) {
  // Names are compared here: xdotool's name search does not match every UTF-8 title.
  std::string found;
  // With ms 0 the windows are still checked once, which lets a caller ask whether a dialog has
  // gone.
  WaitFor(
      [&] {
        for (const std::string& id : Split(xdotool("search --onlyvisible --name ''"), '\n')) {
          if (id == window_) continue;
          if (xdotool("getwindowname " + id) == name) {
            found = id;
            return true;
          }
        }
        return false;
      },
      ms);
  return found;
}

bool Editor::clickDown(int x, int fromY, int toY, int step, const std::function<bool()>& done) {
  for (int y = fromY; y <= toY; y += step) {
    click(x, y);
    // Each click gets a short wait for its effect before the next one. From 244 to 330 in steps of
    // 3 this is 29 clicks at most, the last at 328.
    if (WaitFor(done, 150)) return true;
  }
  return false;
}

bool Editor::clickNear(int cx, int cy, int x0, int x1, int dx, int y0, int y1, int dy,
                       const std::function<bool()>& done) {
  std::vector<std::pair<int, int>> points;
  for (int y = y0; y <= y1; y += dy) {
    for (int x = x0; x <= x1; x += dx) points.push_back({x, y});
  }
  // Squared distances order the points just as true ones would, and the stable sort keeps equal
  // ones row by row. Around (264, 268) with x from 230 by 10 and y from 244 by 6, the first click
  // is (260, 268) at 16, the next (270, 268) at 36.
  std::stable_sort(points.begin(), points.end(), [&](const auto& a, const auto& b) {
    const auto d = [&](const std::pair<int, int>& p) {
      return (p.first - cx) * (p.first - cx) + (p.second - cy) * (p.second - cy);
    };
    return d(a) < d(b);
  });
  for (const auto& [x, y] : points) {
    click(x, y);
    // Asked once, without a wait, so `done` has to allow for any delay itself.
    if (done()) return true;
  }
  return false;
}

namespace {

// The atoms of the XDND messages, the selection and the data type of a drop.
struct XdndAtoms {
  // False makes the server create a name it does not know yet, so no atom depends on the editor
  // having used it first.
  explicit XdndAtoms(Display* d)
      : aware(XInternAtom(d, "XdndAware", False)),
        enter(XInternAtom(d, "XdndEnter", False)),
        position(XInternAtom(d, "XdndPosition", False)),
        status(XInternAtom(d, "XdndStatus", False)),
        drop(XInternAtom(d, "XdndDrop", False)),
        finished(XInternAtom(d, "XdndFinished", False)),
        selection(XInternAtom(d, "XdndSelection", False)),
        copy(XInternAtom(d, "XdndActionCopy", False)),
        uriList(XInternAtom(d, "text/uri-list", False)) {}
  Atom aware, enter, position, status, drop, finished, selection, copy, uriList;
};

// The window that advertises XDND: the client window or one of its parents, four at most.
// False when the window tree cannot be read.
bool XdndAwareWindow(Display* d, Window client, Atom aware, Window* dest) {
  *dest = client;
  // A window manager may put the client window inside a frame of its own, so the search climbs
  // towards the root. Only the presence of the property matters, not its value.
  for (int depth = 0; depth < 4; ++depth) {
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, *dest, aware, 0, 1, False, AnyPropertyType, &type, &format, &items,
                           &after, &data) == Success &&
        data) {
      XFree(data);
      break;
    }
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, *dest, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    // A top-level window has nothing above it but the root: dest stays there and the message goes
    // to it even if it advertises nothing.
    if (parent == root) break;
    *dest = parent;
  }
  return true;
}

// An XDND message of `type` from `source` to `dest`, with its other four fields, sent at once.
void SendXdnd(Display* d, Window dest, Window source, Atom type, long l1, long l2, long l3,
              long l4) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.display = d;
  event.xclient.window = dest;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  // The first field names the source window, which is where the target sends its status and
  // finished messages.
  event.xclient.data.l[0] = static_cast<long>(source);
  event.xclient.data.l[1] = l1;
  event.xclient.data.l[2] = l2;
  event.xclient.data.l[3] = l3;
  event.xclient.data.l[4] = l4;
  XSendEvent(d, dest, False, NoEventMask, &event);
  XFlush(d);
}

// The dropped file's URI list written where the requestor asked for the selection, and the
// requestor told that it is there.
void AnswerSelectionRequest(Display* d, const XSelectionRequestEvent& request,
                            const std::string& uri) {
  // The data must be in place before the notification below, because the requestor reads the
  // property as soon as it is told.
  XChangeProperty(d, request.requestor, request.property, request.target, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(uri.data()), static_cast<int>(uri.size()));
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = d;
  // The request's own fields are sent back so that the requestor can match the answer to what it
  // asked.
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.property = request.property;
  reply.xselection.time = request.time;
  XSendEvent(d, request.requestor, False, NoEventMask, &reply);
  XFlush(d);
}

}  // namespace

bool Editor::drop(const std::string& path, int x, int y) {
  Display* d = display_;
  // Needs the id found by start(); stoul throws on an empty one.
  const Window target = std::stoul(window_);
  const XdndAtoms atoms(d);
  Window dest;
  if (!XdndAwareWindow(d, target, atoms.aware, &dest)) return false;
  // Never mapped, so it is not seen on the screen; it exists to own the selection and receive the
  // target's messages.
  const Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  // Owned before the first message goes out, since the target may ask for the data from then on.
  XSetSelectionOwner(d, atoms.selection, source, CurrentTime);
  int ox = 0, oy = 0;
  origin(ox, oy);
  // The top byte carries protocol version 5. The low bit is clear, meaning there is no longer type
  // list to fetch, and the one type offered follows.
  SendXdnd(d, dest, source, atoms.enter, 5L << 24, static_cast<long>(atoms.uriList), 0, 0);
  // Screen coordinates packed into one field, x in the upper 16 bits: a window at (100, 50) and
  // the point (400, 300) give 500 << 16 | 350.
  SendXdnd(d, dest, source, atoms.position, 0, ((ox + x) << 16) | (oy + y), CurrentTime,
           static_cast<long>(atoms.copy));
  const std::string uri = "file://" + path + "\r\n";
  bool dropped = false;
  bool done = false;
  const auto end = Clock::now() + std::chrono::seconds(30);
  while (!done && Clock::now() < end) {
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      // A target may send several status messages; the flag makes only the first one trigger the
      // drop.
      if (event.type == ClientMessage && event.xclient.message_type == atoms.status && !dropped) {
        SendXdnd(d, dest, source, atoms.drop, 0, CurrentTime, 0, 0);
        dropped = true;
      } else if (event.type == SelectionRequest) {
        // Served whenever it arrives, before or after the drop message, and as often as it is
        // asked.
        AnswerSelectionRequest(d, event.xselectionrequest, uri);
      } else if (event.type == ClientMessage && event.xclient.message_type == atoms.finished) {
        done = true;
      }
    }
    Sleep(10);
  }
  // Only after the loop, as the target fetches the data through this window; destroying it also
  // gives up the selection.
  XDestroyWindow(d, source);
  XFlush(d);
  return done;
}

}  // namespace qil::test
