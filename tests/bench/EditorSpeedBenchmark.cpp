// The editor's speed figures beside their goals: the score file written and read in the
// process, the views' layout and drawing per frame, for scores of 1, 5,000 and 100,000
// columns made here; the synthesiser opened as the editor opens it, with the time its
// soundfont takes to load and the memory it adds; and, given the editor's executable and a
// display, the editor started as a user would run it, once on its default score and once for
// each generated score, which it opens through File > Open and the open dialog (xdotool):
// its CPU while idle (core-seconds per second and CPU per drawn frame), its frames per second,
// the time from exec to its first drawn frame (read from the frame log the engine writes with
// QIL_FRAME_LOG) and its resident and anonymous memory.
//
//   editor_speed_benchmark [--editor PATH] [--quick]
//
// QIL_SPEED_BENCH_SECONDS sets how long the idle editor is measured (default 3); --quick
// leaves out the 100,000-column score, and the editor's run on the one-column score, and
// measures for a fifth of a second (what CTest runs).
// CPU figures are process CPU time, so a loaded machine changes them less than wall time.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "model/LkPitchTable.hpp"
#include "model/LkScore.hpp"
#include "model/LkScoreFile.hpp"
#include "model/LkSettings.hpp"
#include "os/midi/MidiOut.hpp"
#include "text/String.hpp"
#include "view/LkCanvas.hpp"
#include "view/LkStaffView.hpp"
#include "view/LkTabView.hpp"

namespace {

using namespace qil;

double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Counts the shapes and texts it is sent, with the editor's 768 x 480 client area.
class CountingCanvas : public LkCanvas {
 public:
  int32_t clientWidth() const override { return 768; }
  int32_t clientHeight() const override { return 480; }
  bool mouseOver(const Rect&) const override { return false; }
  void fillRect(const Rect&, const Color&) override { ++shapes; }
  void drawLine(const Vec2&, const Vec2&, double, const Color&) override { ++shapes; }
  void fillEllipse(const Vec2&, double, double, const Color&) override { ++shapes; }
  void fillCircle(const Vec2&, double, const Color&) override { ++shapes; }
  void drawText(const String&, const Point&, const Color&) override { ++shapes; }
  Point textSize(const String& text) const override {
    return Point{static_cast<int32_t>(text.size()) * 7, 12};
  }
  uint64_t shapes = 0;
};

// A score of `columns` columns with varied pitches, lengths, dots, rests and played strings.
void MakeScore(LkScore& score, int32_t columns) {
  score.clear();
  static const int32_t kLengths[] = {4, 8, 8, 16, 2, 4};
  for (int32_t i = 0; i < columns; ++i) {
    const uint8_t pitch = static_cast<uint8_t>(48 + (i * 7) % 36);
    const int32_t state = i % 17 == 16 ? kNoteRest : kNoteSound;
    score.addColumn(pitch, kLengths[i % 6], i % 11 == 10 ? 1 : 0, state);
    score.setStringMute(false, i, i % 6);
  }
}

struct FileFigures {
  double writeCpu = 0, writeWall = 0, readCpu = 0, readWall = 0;
  uintmax_t bytes = 0;
  bool ok = false;
};

// Writes the score to `path`, where it stays for the editor to open, and reads it back.
FileFigures TimeScoreFile(LkScore& score, const std::filesystem::path& path) {
  FileFigures figures;
  LkSettings settings;
  LkPitchTable pitches;
  LkScoreFile file;
  const String name = FromUTF8(path.string());
  double cpu = CpuSeconds(), wall = WallSeconds();
  const bool written = file.writeScoreFile(name, score, settings, pitches);
  figures.writeCpu = CpuSeconds() - cpu;
  figures.writeWall = WallSeconds() - wall;
  std::error_code error;
  figures.bytes = std::filesystem::file_size(path, error);
  LkScore back;
  cpu = CpuSeconds();
  wall = WallSeconds();
  const LkScoreReadResult read = file.readScoreFile(name, back, settings, pitches);
  figures.readCpu = CpuSeconds() - cpu;
  figures.readWall = WallSeconds() - wall;
  figures.ok =
      written && read == LkScoreReadResult::kScore && back.columnCount() == score.columnCount();
  return figures;
}

struct ViewFigures {
  double cpuPerFrame = 0;
  uint64_t shapesPerFrame = 0;
};

ViewFigures TimeViews(LkScore& score, int32_t frames) {
  LkSettings settings;
  LkPitchTable pitches;
  CountingCanvas canvas;
  LkStaffView staff(settings, score, pitches, canvas);
  LkTabView tab(settings, score, pitches, canvas);
  tab.init();
  staff.draw();
  tab.draw();
  canvas.shapes = 0;
  const double cpu = CpuSeconds();
  for (int32_t i = 0; i < frames; ++i) {
    staff.draw();
    tab.draw();
  }
  ViewFigures figures;
  figures.cpuPerFrame = (CpuSeconds() - cpu) / frames;
  figures.shapesPerFrame = canvas.shapes / static_cast<uint64_t>(frames);
  return figures;
}

struct SynthFigures {
  bool ran = false;
  double openMs = 0, readyMs = 0;
  long rssKb = 0, anonKb = 0;
  std::string soundfont;
};

long SelfStatusKb(const char* key);

// The synthesiser as the editor opens it before its first frame (program 26 on channel 0,
// then a note): how long open takes, when the soundfont is in on its own thread, and the
// memory it adds.
SynthFigures TimeSynthOpen() {
  SynthFigures figures;
  figures.soundfont = os::FindSoundfont();
  if (figures.soundfont.empty()) return figures;
  // Rendered nowhere, unless the caller chose an audio driver; the editor started later keeps
  // its own drivers.
  const bool chosenAudio = std::getenv("QIL_MIDI_AUDIO") != nullptr;
  if (!chosenAudio) setenv("QIL_MIDI_AUDIO", "none", 1);
  const long rss0 = SelfStatusKb("VmRSS"), anon0 = SelfStatusKb("RssAnon");
  const double wall0 = WallSeconds();
  auto system = os::CreateSynthMidiSystem();
  std::unique_ptr<os::MidiDevice> device;
  if (system->open(&device, nullptr) != os::kMidiNoError || !device) {
    if (!chosenAudio) unsetenv("QIL_MIDI_AUDIO");
    return figures;
  }
  device->shortMsg(0x1AC0);
  figures.openMs = (WallSeconds() - wall0) * 1e3;
  figures.ran = os::WaitForSynth(*device, 120);
  figures.readyMs = (WallSeconds() - wall0) * 1e3;
  device->shortMsg(0x403C90);
  figures.rssKb = SelfStatusKb("VmRSS") - rss0;
  figures.anonKb = SelfStatusKb("RssAnon") - anon0;
  if (!chosenAudio) unsetenv("QIL_MIDI_AUDIO");
  return figures;
}

// utime + stime of a process in seconds, or a negative value once it is gone.
double ProcessCpu(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return -1;
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  // An ended process that was not yet waited for.
  if (line.size() > close + 2 && line[close + 2] == 'Z') return -1;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // Fields after the name start at the state (field 3); utime and stime are fields 14, 15.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The time every live thread of a process has run, in seconds, with the scheduler's nanosecond
// counts (/proc/<pid>/task/*/schedstat), and the ids of those threads. An idle editor runs a few
// milliseconds in a short window, below the 10 ms ticks of ProcessCpu.
struct ThreadsCpu {
  double seconds = 0;
  std::vector<std::string> threads;
};
ThreadsCpu LiveThreadsCpu(pid_t pid) {
  ThreadsCpu cpu;
  std::error_code error;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    unsigned long long ns = 0;
    if (!(schedstat >> ns)) continue;
    cpu.seconds += static_cast<double>(ns) * 1e-9;
    cpu.threads.push_back(task.path().filename().string());
  }
  std::sort(cpu.threads.begin(), cpu.threads.end());
  return cpu;
}

// A /proc/<pid>/status figure in kB ("VmRSS", "RssAnon"), or -1.
long StatusKb(pid_t pid, const char* key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  }
  return -1;
}

long SelfStatusKb(const char* key) {
  return StatusKb(getpid(), key);
}

// Milliseconds since the Unix epoch.
long long EpochMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The frame log's lines: how many, and the time of the first (0 while there is none).
struct FrameLog {
  long long lines = 0;
  long long firstMs = 0;
};

FrameLog ReadFrameLog(const std::filesystem::path& path) {
  FrameLog log;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    long long frame = 0, ms = 0;
    if (std::sscanf(line.c_str(), "%lld %lld", &frame, &ms) != 2) continue;
    if (log.lines++ == 0) log.firstMs = ms;
  }
  return log;
}

// A command's standard output without its last line end.
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[512];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// xdotool on the benchmark's display (DISPLAY).
std::string Xdotool(const std::string& args) {
  return Output("timeout 30 xdotool " + args + " 2>/dev/null");
}

// `text` inside single quotes for the shell.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The editor's caption before a score has a name, and the open dialog's title.
constexpr char kCaption[] = "Stavelark ver1.02";
constexpr char kOpenTitle[] = "開く";

// The editor as a child process with its frame log.
class EditorChild {
 public:
  EditorChild(pid_t pid, std::filesystem::path frameLog)
      : pid_(pid), frameLog_(std::move(frameLog)) {}

  pid_t pid() const { return pid_; }
  bool alive() const { return ProcessCpu(pid_) >= 0; }
  FrameLog frames() const { return ReadFrameLog(frameLog_); }

  // True once `done` holds; false when the editor ends first or `seconds` pass.
  template <typename Done>
  bool waitFor(Done done, double seconds) const {
    const double end = WallSeconds() + seconds;
    while (true) {
      if (done()) return true;
      if (!alive() || WallSeconds() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Waits until `count` more frames are drawn.
  bool waitFrames(long long count, double seconds = 30) const {
    const long long target = frames().lines + count;
    return waitFor([&] { return frames().lines >= target; }, seconds);
  }

 private:
  pid_t pid_;
  std::filesystem::path frameLog_;
};

// A visible window titled exactly `title`, other than `except`, or "". xdotool's name search
// does not match every UTF-8 title, so the names are compared here.
std::string FindWindow(const std::string& title, const std::string& except) {
  std::istringstream ids(Xdotool("search --onlyvisible --name ''"));
  std::string id;
  while (std::getline(ids, id)) {
    if (!id.empty() && id != except && Xdotool("getwindowname " + id) == title) return id;
  }
  return "";
}

// Opens `score` in the editor's window as a user does: the File menu's Open item, then the
// path typed into the open dialog's location entry. Each step waits for the frames that let
// the editor's input see it; a step that shows nothing is done again.
bool OpenThroughMenu(const EditorChild& editor, const std::string& window,
                     const std::filesystem::path& score) {
  const std::string named = std::string(kCaption) + " - " + score.filename().string();
  for (int attempt = 0; attempt < 3; ++attempt) {
    Xdotool("windowactivate --sync " + window);
    Xdotool("windowfocus --sync " + window);
    editor.waitFrames(3);
    // File, then its Open item.
    for (const char* at : {"35 12", "89 39"}) {
      Xdotool("mousemove --window " + window + " " + at);
      editor.waitFrames(3);
      Xdotool("mousedown 1");
      editor.waitFrames(3);
      Xdotool("mouseup 1");
      editor.waitFrames(3);
    }
    std::string dialog;
    // The main thread waits in the dialog, so no frame is drawn while it is up.
    const double end = WallSeconds() + 10;
    while (dialog.empty() && WallSeconds() < end && editor.alive()) {
      dialog = FindWindow(kOpenTitle, window);
      if (dialog.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (dialog.empty()) continue;
    // The chooser takes keys once it has the focus and its location entry is up; until it
    // closes, the path is typed again.
    for (int typed = 0; typed < 5; ++typed) {
      Xdotool("windowfocus --sync " + dialog);
      Xdotool("key ctrl+l");
      Xdotool("type --delay 15 " + Quoted(score.string()));
      Xdotool("key Return");
      if (editor.waitFor([&] { return FindWindow(kOpenTitle, window).empty(); }, 10)) break;
    }
    if (editor.waitFor([&] { return Xdotool("getwindowname " + window) == named; }, 60)) {
      return true;
    }
  }
  return false;
}

struct EditorFigures {
  bool ran = false;
  bool opened = false;
  double firstFrameMs = -1;
  double framesPerSecond = 0;
  double idleCoreSecondsPerSecond = 0;
  double cpuPerFrameMs = 0;
  long rssKb = -1, anonKb = -1;
};

// The score's folder `work`, where a private HOME keeps the dialogs' recent files and settings
// out of the user's; the caches stay where they were, so the shader and font caches are used
// as on the user's own start.
void PrivateHome(const std::filesystem::path& work) {
  const char* home = std::getenv("HOME");
  if (std::getenv("XDG_CACHE_HOME") == nullptr && home != nullptr) {
    setenv("XDG_CACHE_HOME", (std::filesystem::path(home) / ".cache").c_str(), 1);
  }
  const std::filesystem::path mine = work / "home";
  std::error_code error;
  std::filesystem::create_directories(mine / ".config", error);
  std::filesystem::create_directories(mine / ".local" / "share", error);
  setenv("HOME", mine.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (mine / ".config").c_str(), 1);
  setenv("XDG_DATA_HOME", (mine / ".local" / "share").c_str(), 1);
}

// Ends the editor the way Ctrl+C does, or kills it when it does not end within five seconds.
void Stop(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Starts the editor in a fresh working folder `work`, opens `score` through File > Open when
// one is given, lets it settle, then measures it while idle for `seconds`.
EditorFigures MeasureEditor(const std::string& editor, const std::filesystem::path& work,
                            const std::filesystem::path& score, double seconds) {
  EditorFigures figures;
  std::filesystem::create_directories(work);
  const std::filesystem::path frameLog = work / "frames.log";
  const long long execMs = EpochMs();
  const pid_t pid = fork();
  if (pid < 0) return figures;
  if (pid == 0) {
    if (chdir(work.c_str()) != 0) _exit(127);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    setenv("QIL_FRAME_LOG", frameLog.c_str(), 1);
    PrivateHome(work);
    execl(editor.c_str(), editor.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const EditorChild child(pid, frameLog);
  // Start-up is over a second after the first drawn frame (20 seconds at most).
  child.waitFor([&] { return child.frames().lines > 0; }, 20);
  bool ready = child.frames().lines > 0;
  if (ready && !score.empty()) {
    std::string window;
    child.waitFor(
        [&] {
          window = Xdotool("search --onlyvisible --name '^Stavelark ver1\\.02$'");
          window = window.substr(0, window.find('\n'));
          return !window.empty();
        },
        20);
    figures.opened = !window.empty() && OpenThroughMenu(child, window, score);
    ready = figures.opened;
  }
  if (ready) {
    // The pointer rests outside the window, so every run is idle with no hover target.
    Xdotool("mousemove 1279 1023");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    child.waitFrames(5);
    const FrameLog log0 = child.frames();
    const double cpu0 = ProcessCpu(pid);
    const ThreadsCpu threads0 = LiveThreadsCpu(pid);
    const double wall0 = WallSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const ThreadsCpu threads1 = LiveThreadsCpu(pid);
    const double cpu1 = ProcessCpu(pid);
    const double wall1 = WallSeconds();
    // The threads' own counts when no thread came or went in the window (a thread that ended
    // takes its count with it), else the process's ticks, which keep an ended thread's time.
    const double used = threads0.threads == threads1.threads && !threads0.threads.empty()
                            ? threads1.seconds - threads0.seconds
                            : cpu1 - cpu0;
    const FrameLog log1 = child.frames();
    figures.firstFrameMs = static_cast<double>(log1.firstMs - execMs);
    const long long frames = log1.lines - log0.lines;
    figures.framesPerSecond = static_cast<double>(frames) / (wall1 - wall0);
    figures.rssKb = StatusKb(pid, "VmRSS");
    figures.anonKb = StatusKb(pid, "RssAnon");
    // A zombie still has its CPU figures: an editor that ended was not measured.
    figures.ran = child.alive() && cpu0 >= 0 && cpu1 >= 0 && frames > 0;
    if (figures.ran) {
      figures.idleCoreSecondsPerSecond = used / (wall1 - wall0);
      figures.cpuPerFrameMs = used * 1e3 / static_cast<double>(frames);
    }
  }
  Stop(pid);
  return figures;
}

// The generated score of `columns` columns, written by the file figures and opened by the
// editor.
std::filesystem::path ScorePath(const std::filesystem::path& dir, int32_t columns) {
  return dir / ("score-" + std::to_string(columns) + ".csv");
}

// The editor idle on its default score, then on each generated score opened through the menu
// (the sizes of `sizes`; a quick run, which has no 100,000 columns, leaves out the one-column
// score too), one row each with the goals under them. False when a run could not be measured.
bool MeasureEditors(const std::string& editor, const std::filesystem::path& dir,
                    const std::vector<int32_t>& sizes, double seconds, bool quick) {
  bool ok = true;
  std::printf(
      "editor under Xvfb, idle (each generated score opened through File > Open):\n"
      "%-9s %9s %11s %9s %12s %12s %9s %9s\n",
      "score", "core-s/s", "CPU ms/frm", "frames/s", "1st frame ms", "resident MB", "anon MB",
      "vs 1 col");
  double oneColumnFrame = 0;
  std::vector<int32_t> runs = {0};
  for (const int32_t columns : sizes) {
    if (!quick || columns != 1) runs.push_back(columns);
  }
  for (const int32_t columns : runs) {
    const std::string name = columns == 0 ? "default" : std::to_string(columns);
    const std::filesystem::path score = columns == 0 ? "" : ScorePath(dir, columns);
    const EditorFigures figures = MeasureEditor(editor, dir / ("editor-" + name), score, seconds);
    if (!figures.ran) {
      std::printf("%-9s %s\n", name.c_str(),
                  !score.empty() && !figures.opened
                      ? "not measured: the score did not open through File > Open"
                      : "not measured: the editor ended or drew no frame");
      ok = false;
      continue;
    }
    if (columns == 1) oneColumnFrame = figures.cpuPerFrameMs;
    char ratio[32] = "";
    if (columns > 1 && oneColumnFrame > 0) {
      std::snprintf(ratio, sizeof ratio, "%.1fx", figures.cpuPerFrameMs / oneColumnFrame);
    }
    std::printf("%-9s %9.3f %11.2f %9.1f %12.0f %12.1f %9.1f %9s\n", name.c_str(),
                figures.idleCoreSecondsPerSecond, figures.cpuPerFrameMs, figures.framesPerSecond,
                figures.firstFrameMs, static_cast<double>(figures.rssKb) / 1024,
                static_cast<double>(figures.anonKb) / 1024, ratio);
  }
  std::printf(
      "goals: idle <= 0.03 core-s/s on the default score; CPU per frame within 2x of 1 column\n"
      "       at 5,000 and within 3x at 100,000; first frame <= 300 ms after exec;\n"
      "       <= 120 MB resident, <= 40 MB anonymous\n");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::string editor;
  bool quick = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--editor") == 0 && i + 1 < argc) {
      // The editor runs in a folder of its own.
      editor = std::filesystem::absolute(argv[++i]).string();
    } else if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else {
      std::fprintf(stderr, "usage: %s [--editor PATH] [--quick]\n", argv[0]);
      return 2;
    }
  }
  double seconds = quick ? 0.2 : 3.0;
  if (const char* value = std::getenv("QIL_SPEED_BENCH_SECONDS")) {
    const double parsed = std::strtod(value, nullptr);
    if (parsed > 0) seconds = parsed;
  }

  std::error_code error;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("editor-speed-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir, error);
  if (error) {
    std::fprintf(stderr, "cannot make %s\n", dir.c_str());
    return 1;
  }

  bool ok = true;
  std::vector<int32_t> sizes = {1, 5000};
  if (!quick) sizes.push_back(100000);
  double oneColumnFrame = 0;
  std::printf("%-9s %13s %11s %11s %11s %11s %10s\n", "columns", "views ms/frm", "shapes/frm",
              "file MB", "write ms", "read ms", "vs 1 col");
  for (const int32_t columns : sizes) {
    LkScore score;
    MakeScore(score, columns);
    const int32_t frames = columns >= 100000 ? 30 : columns >= 5000 ? 200 : 2000;
    const ViewFigures views = TimeViews(score, frames);
    const FileFigures file = TimeScoreFile(score, ScorePath(dir, columns));
    ok = ok && file.ok;
    if (columns == 1) oneColumnFrame = views.cpuPerFrame;
    const double ratio = oneColumnFrame > 0 ? views.cpuPerFrame / oneColumnFrame : 0;
    std::printf("%-9d %13.4f %11llu %11.2f %11.1f %11.1f %9.1fx%s\n", columns,
                views.cpuPerFrame * 1e3, static_cast<unsigned long long>(views.shapesPerFrame),
                static_cast<double>(file.bytes) / 1e6, file.writeCpu * 1e3, file.readCpu * 1e3,
                ratio, file.ok ? "" : "  (score file did not round-trip)");
  }
  std::printf(
      "goals: views per frame within 2x of 1 column at 5,000 and within 3x at 100,000;\n"
      "       write and read of the 100,000-column score <= 150 ms each (CPU ms above)\n");

  const SynthFigures synth = TimeSynthOpen();
  if (synth.soundfont.empty()) {
    std::printf("MIDI synthesiser: no soundfont\n");
  } else if (!synth.ran) {
    std::printf("MIDI synthesiser: %s did not load\n", synth.soundfont.c_str());
    ok = false;
  } else {
    std::error_code sizeError;
    const double soundfontMb =
        static_cast<double>(std::filesystem::file_size(synth.soundfont, sizeError)) / 1e6;
    std::printf(
        "MIDI synthesiser: open returns in %.1f ms (what the first frame waits for);\n"
        "       its soundfont %s (%.0f MB) is in %.0f ms later, on its own thread,\n"
        "       adding %.1f MB resident, %.1f MB anonymous (the presets in use only)\n",
        synth.openMs, synth.soundfont.c_str(), soundfontMb, synth.readyMs - synth.openMs,
        static_cast<double>(synth.rssKb) / 1024, static_cast<double>(synth.anonKb) / 1024);
  }

  if (!editor.empty()) {
    if (std::getenv("DISPLAY") == nullptr) {
      std::printf("editor: not measured (no DISPLAY; run under xvfb-run)\n");
    } else {
      ok = MeasureEditors(editor, dir, sizes, seconds, quick) && ok;
    }
  }
  std::filesystem::remove_all(dir, error);
  return ok ? 0 : 1;
}
