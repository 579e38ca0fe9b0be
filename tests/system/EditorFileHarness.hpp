// What the editor's file, playing and page-screenshot system tests share: a private Xvfb, the
// real editor started in a scratch directory, xdotool for keys and clicks, the screen's
// pixels through Xlib, and an XDND source that drops a file on the editor's window the way a
// file manager does. Test code only; one thread.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/PrivateXServer.hpp"
#include "support/TestFiles.hpp"

namespace editor_test {

using Clock = std::chrono::steady_clock;
using qil::test::PrivateXServer;
using qil::test::ReadFile;
using qil::test::Shell;
using qil::test::Sleep;
using qil::test::WaitFor;
using qil::test::WriteFile;

// A scratch directory of the editor's file tests.
class TempDirectory : public qil::test::TempDirectory {
 public:
  TempDirectory() : qil::test::TempDirectory("/tmp/qil-editorfile") {}
};

struct Rgb {
  int r = 0, g = 0, b = 0;
  int brightness() const { return (r + g + b) / 3; }
};

// The editor running in a scratch directory on a private X server.
class Editor {
 public:
  explicit Editor(std::map<std::string, std::string> env = {}) {
    if (x_.display().empty()) return;
    env["DISPLAY"] = x_.display();
    env["QIL_MIDI_CAPTURE"] = dir_.file("midi.txt");
    env_ = env;
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(dir_.path().c_str()) != 0) _exit(121);
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      if (!freopen("out.txt", "w", stdout) || !freopen("err.txt", "w", stderr)) _exit(122);
      const std::string program = std::string(QIL_BINARY_DIR) + "/app/stavelark";
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(123);
    }
    display_ = XOpenDisplay(x_.display().c_str());
  }
  ~Editor() {
    if (display_) XCloseDisplay(display_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  const TempDirectory& dir() const { return dir_; }
  std::string file(const std::string& name) const { return dir_.file(name); }
  std::string err() const { return ReadFile(dir_.file("err.txt")); }
  std::string xdotool(const std::string& args) const {
    return Shell("DISPLAY=" + x_.display() + " xdotool " + args + " 2>/dev/null");
  }

  // Waits for the editor's window and its first frames; then focuses it.
  bool start() {
    if (!display_) return false;
    const bool found = WaitFor(
        [&] {
          window_ = xdotool("search --pid " + std::to_string(pid_) + " --name Stavelark");
          const size_t eol = window_.find('\n');
          if (eol != std::string::npos) window_ = window_.substr(0, eol);
          return !window_.empty();
        },
        20000);
    if (!found) return false;
    Sleep(1500);
    focus();
    return true;
  }
  void focus() {
    xdotool("windowactivate --sync " + window_);
    xdotool("windowfocus --sync " + window_);
    Sleep(150);
  }
  std::string title() const { return xdotool("getwindowname " + window_); }
  // The client area's top-left corner on the screen.
  void origin(int& x, int& y) const {
    x = y = 0;
    const std::string geometry = xdotool("getwindowgeometry --shell " + window_);
    sscanf(geometry.c_str() + geometry.find("X="), "X=%d", &x);
    sscanf(geometry.c_str() + geometry.find("Y="), "Y=%d", &y);
  }
  // Keys go to the focused window (no --window: SDL ignores synthetic events sent to it).
  void key(const std::string& keys, int settleMs = 120) {
    xdotool("key --delay 60 " + keys);
    Sleep(settleMs);
  }
  // A left click at client coordinates.
  void click(int x, int y) {
    int ox = 0, oy = 0;
    origin(ox, oy);
    xdotool("mousemove " + std::to_string(ox + x) + " " + std::to_string(oy + y));
    Sleep(120);
    xdotool("mousedown 1");
    Sleep(120);
    xdotool("mouseup 1");
    Sleep(200);
  }
  // A pixel of the client area as the screen shows it.
  Rgb pixel(int x, int y) const {
    int ox = 0, oy = 0;
    origin(ox, oy);
    XImage* image =
        XGetImage(display_, DefaultRootWindow(display_), ox + x, oy + y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return Rgb{-1, -1, -1};
    const unsigned long value = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return Rgb{int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF)};
  }
  // A visible window named exactly `name`, other than the editor's, within `ms` (names are
  // compared here: xdotool's name search does not match every UTF-8 title).
  std::string waitForWindow(const std::string& name, int ms) {
    std::string found;
    WaitFor(
        [&] {
          const std::string ids = xdotool("search --onlyvisible --name ''");
          size_t start = 0;
          while (start < ids.size()) {
            size_t end = ids.find('\n', start);
            if (end == std::string::npos) end = ids.size();
            const std::string id = ids.substr(start, end - start);
            start = end + 1;
            if (id.empty() || id == window_) continue;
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
  // Clicks down the column `x` from `fromY`, `step` pixels apart, until `done`: finds a button
  // of a modal window whose height follows the font, where clicks beside it are ignored.
  bool clickDown(int x, int fromY, int toY, int step, const std::function<bool()>& done) {
    for (int y = fromY; y <= toY; y += step) {
      click(x, y);
      if (WaitFor(done, 150)) return true;
    }
    return false;
  }
  // Clicks the points of the grid [x0, x1] x [y0, y1] (steps dx, dy), nearest to (cx, cy)
  // first, until `done`: finds a button whose place follows the font's metrics.
  bool clickNear(int cx, int cy, int x0, int x1, int dx, int y0, int y1, int dy,
                 const std::function<bool()>& done) {
    std::vector<std::pair<int, int>> points;
    for (int y = y0; y <= y1; y += dy) {
      for (int x = x0; x <= x1; x += dx) points.push_back({x, y});
    }
    std::stable_sort(points.begin(), points.end(), [&](const auto& a, const auto& b) {
      const auto d = [&](const std::pair<int, int>& p) {
        return (p.first - cx) * (p.first - cx) + (p.second - cy) * (p.second - cy);
      };
      return d(a) < d(b);
    });
    for (const auto& [x, y] : points) {
      click(x, y);
      if (done()) return true;
    }
    return false;
  }
  // The whole screen as a PNG, for looking at a failure (xwd and ImageMagick).
  void snapshot(const std::string& path) const {
    Shell("xwd -root -silent -display " + x_.display() + " | convert xwd:- png:'" + path + "'");
  }
  bool running() {
    int status = 0;
    return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
  }

  // The editor's GUI windows centred on the client area: the bottom of the light window
  // under the centre column `x`, searched downward from the centre row.
  int lightWindowBottom(int x, int fromY, int toY) const {
    int bottom = -1;
    for (int y = fromY; y < toY; ++y) {
      if (pixel(x, y).brightness() > 200) bottom = y;
    }
    return bottom;
  }

  // Drops `path` on the client point (x, y) through XDND, as a file manager does.
  bool drop(const std::string& path, int x, int y) {
    Display* d = display_;
    const Window target = std::stoul(window_);
    const Atom aware = XInternAtom(d, "XdndAware", False);
    const Atom enter = XInternAtom(d, "XdndEnter", False);
    const Atom position = XInternAtom(d, "XdndPosition", False);
    const Atom status = XInternAtom(d, "XdndStatus", False);
    const Atom dropAtom = XInternAtom(d, "XdndDrop", False);
    const Atom finished = XInternAtom(d, "XdndFinished", False);
    const Atom selection = XInternAtom(d, "XdndSelection", False);
    const Atom copy = XInternAtom(d, "XdndActionCopy", False);
    const Atom uriList = XInternAtom(d, "text/uri-list", False);
    // The window that advertises XDND: the client window or one of its parents.
    Window dest = target;
    for (int depth = 0; depth < 4; ++depth) {
      Atom type;
      int format;
      unsigned long items, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, dest, aware, 0, 1, False, AnyPropertyType, &type, &format, &items,
                             &after, &data) == Success &&
          data) {
        XFree(data);
        break;
      }
      Window root, parent, *children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(d, dest, &root, &parent, &children, &count)) return false;
      if (children) XFree(children);
      if (parent == root) break;
      dest = parent;
    }
    const Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, selection, source, CurrentTime);
    const auto send = [&](Atom type, long l1, long l2, long l3, long l4) {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.display = d;
      event.xclient.window = dest;
      event.xclient.message_type = type;
      event.xclient.format = 32;
      event.xclient.data.l[0] = static_cast<long>(source);
      event.xclient.data.l[1] = l1;
      event.xclient.data.l[2] = l2;
      event.xclient.data.l[3] = l3;
      event.xclient.data.l[4] = l4;
      XSendEvent(d, dest, False, NoEventMask, &event);
      XFlush(d);
    };
    int ox = 0, oy = 0;
    origin(ox, oy);
    send(enter, 5L << 24, static_cast<long>(uriList), 0, 0);
    send(position, 0, ((ox + x) << 16) | (oy + y), CurrentTime, static_cast<long>(copy));
    const std::string uri = "file://" + path + "\r\n";
    bool dropped = false;
    bool done = false;
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (!done && Clock::now() < end) {
      while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type == ClientMessage && event.xclient.message_type == status && !dropped) {
          send(dropAtom, 0, CurrentTime, 0, 0);
          dropped = true;
        } else if (event.type == SelectionRequest) {
          XSelectionRequestEvent& request = event.xselectionrequest;
          XChangeProperty(d, request.requestor, request.property, request.target, 8,
                          PropModeReplace, reinterpret_cast<const unsigned char*>(uri.data()),
                          static_cast<int>(uri.size()));
          XEvent reply{};
          reply.xselection.type = SelectionNotify;
          reply.xselection.display = d;
          reply.xselection.requestor = request.requestor;
          reply.xselection.selection = request.selection;
          reply.xselection.target = request.target;
          reply.xselection.property = request.property;
          reply.xselection.time = request.time;
          XSendEvent(d, request.requestor, False, NoEventMask, &reply);
          XFlush(d);
        } else if (event.type == ClientMessage && event.xclient.message_type == finished) {
          done = true;
        }
      }
      Sleep(10);
    }
    XDestroyWindow(d, source);
    XFlush(d);
    return done;
  }

 private:
  PrivateXServer x_;
  TempDirectory dir_;
  std::map<std::string, std::string> env_;
  pid_t pid_ = -1;
  Display* display_ = nullptr;
  std::string window_;
};

// One line of the MIDI capture: the time in ms and the bytes in hex.
struct MidiLine {
  long long ms = 0;
  std::string bytes;
};

inline std::vector<MidiLine> ReadMidi(const std::string& path) {
  std::vector<MidiLine> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    lines.push_back({std::stoll(line.substr(0, space)), line.substr(space + 1)});
  }
  return lines;
}

// Every field quoted, CR LF at the end.
inline std::string CsvRow(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) line += ",";
    line += "\"" + fields[i] + "\"";
  }
  return line + "\r\n";
}

}  // namespace editor_test
