// The editor's speed figures beside their goals: the score file written and read in the
// process, the views' layout and drawing per frame, for scores of 1, 5,000 and 100,000
// columns made here (and the views alone for 1,000,000); the synthesiser opened as the
// editor opens it, with the time its soundfont takes to load and the memory it adds; and,
// given the editor's executable and a display, the editor started as a user would run it,
// on its default score and on each generated score, which it opens through File > Open and
// the open dialog (xdotool), in rounds with each score's median kept: its CPU while idle
// (core-seconds per second and CPU per drawn frame), its frames per second, the time from
// exec to its first drawn frame (read from the frame log the engine writes with
// QIL_FRAME_LOG) and its resident and anonymous memory; then the rows of EditorTimingRows (a
// score playing, a screen recording, the window's first look and the start).
//
//   editor_speed_benchmark [--editor PATH] [--quick] [--timing-only] [--stress]
//
// QIL_SPEED_BENCH_SECONDS sets how long the idle editor is measured (default 3); --quick
// leaves out the 100,000- and 1,000,000-column scores, and the editor's run on the one-column
// score, and measures for a fifth of a second (what CTest runs), and shortens the timing rows;
// --timing-only runs the timing rows alone; --stress runs the editor's idle row on its default
// score, the long scores and the timing rows beside stress-ng --cpu <cores> (skipped, with a
// note, when stress-ng is not installed). The run ends with the speed goals' table: each
// measure, its figure in this run and its goal.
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
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "EditorBench.hpp"
#include "EditorTimingRows.hpp"
#include "LongScoreBench.hpp"
#include "model/LkPitchTable.hpp"
#include "model/LkScore.hpp"
#include "model/LkScoreFile.hpp"
#include "model/LkSettings.hpp"
#include "os/midi/MidiOut.hpp"
#include "support/TempDirectory.hpp"
#include "text/String.hpp"
#include "view/LkCanvas.hpp"
#include "view/LkStaffView.hpp"
#include "view/LkTabView.hpp"

namespace {

using namespace qil;
using namespace qil::test;

// Counts the shapes and texts it is sent, with the editor's 768 x 480 client area and the
// pointer outside it, as in the editor's idle rows.
class CountingCanvas : public LkCanvas {
 public:
  int32_t clientWidth() const override { return 768; }
  int32_t clientHeight() const override { return 480; }
  bool mouseOver(const Rect&) const override { return false; }
  bool mouseOverRows(int32_t, int32_t) const override { return false; }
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
  // The first frame, which lays the score out, and each frame after it.
  double firstFrameCpu = 0;
  double cpuPerFrame = 0;
  uint64_t shapesPerFrame = 0;
};

// The views drawing `score` frame after frame, as the idle editor draws it, for `seconds` of CPU
// or more after the first frame.
ViewFigures TimeViews(LkScore& score, double seconds) {
  LkSettings settings;
  LkPitchTable pitches;
  CountingCanvas canvas;
  LkStaffView staff(settings, score, pitches, canvas);
  LkTabView tab(settings, score, pitches, canvas);
  tab.init();
  ViewFigures figures;
  double cpu = CpuSeconds();
  staff.draw();
  tab.draw();
  figures.firstFrameCpu = CpuSeconds() - cpu;
  canvas.shapes = 0;
  cpu = CpuSeconds();
  int64_t frames = 0;
  double used = 0;
  // In rounds of frames, so that reading the clock costs the figure nothing.
  for (int64_t round = 1; used < seconds; round = std::min<int64_t>(round * 2, 4096)) {
    for (int64_t i = 0; i < round; ++i) {
      staff.draw();
      tab.draw();
    }
    frames += round;
    used = CpuSeconds() - cpu;
  }
  figures.cpuPerFrame = used / static_cast<double>(frames);
  figures.shapesPerFrame = canvas.shapes / static_cast<uint64_t>(frames);
  return figures;
}

struct SynthFigures {
  bool ran = false;
  double openMs = 0, readyMs = 0;
  long rssKb = 0, anonKb = 0;
  std::string soundfont;
};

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

struct EditorFigures {
  bool ran = false;
  bool opened = false;
  double firstFrameMs = -1;
  double framesPerSecond = 0;
  double idleCoreSecondsPerSecond = 0;
  double cpuPerFrameMs = 0;
  long rssKb = -1, anonKb = -1;
  AnonymousKb anonByOwner;
};

// Starts the editor in a fresh working folder `work`, opens `score` through File > Open when
// one is given, lets it settle, then measures it while idle for `seconds`.
EditorFigures MeasureEditor(const std::string& editor, const std::filesystem::path& work,
                            const std::filesystem::path& score, double seconds) {
  EditorFigures figures;
  const long long execMs = EpochMs();
  const EditorChild child = StartEditor(editor, work);
  const pid_t pid = child.pid();
  if (pid < 0) return figures;
  // Start-up is over a second after the first drawn frame.
  child.waitFor([&] { return child.frames().lines > 0; }, kStateSeconds);
  bool ready = child.frames().lines > 0;
  if (ready && !score.empty()) {
    const std::string window = FindEditorWindow(child, kStateSeconds);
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
    figures.anonByOwner = AnonymousByOwner(pid);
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

// The speed goals' rows of the editor idle on a score of `columns` columns (0: the default
// score, beside what a bare wake costs), against the one-column score's frame when it was
// measured.
void AddEditorRows(int32_t columns, const EditorFigures& figures, const WakeFloor& floor) {
  if (columns == 0) {
    Shared().defaultFrameMs = figures.cpuPerFrameMs;
    AddSummaryRow("idle CPU, default score",
                  Text("%.4f core-s/s (%.2f ms CPU a frame)", figures.idleCoreSecondsPerSecond,
                       figures.cpuPerFrameMs),
                  "<= 0.0032 core-s/s quiet, <= 0.0118 core-s/s under stress");
    AddSummaryRow("where an idle frame goes",
                  Text("%.1f frames drawn a second while nothing changes, %.2f ms CPU each; a "
                       "thread that only wakes as often costs %.4f core-s/s here (%.3f ms a wake)",
                       figures.framesPerSecond, figures.cpuPerFrameMs, floor.coreSecondsPerSecond,
                       floor.msPerWake),
                  "nothing drawn when nothing changes");
  }
  if (columns == 1) Shared().oneColumnFrameMs = figures.cpuPerFrameMs;
  if (columns > 1) {
    // Against the one-column score, or the default score in a quick run, which has none.
    const std::string ratio = FrameRatioText(figures.cpuPerFrameMs);
    AddSummaryRow(Text("CPU per frame, %d columns", columns),
                  ratio.empty() ? "not measured" : ratio,
                  "<= 1.3x the 1-column frame at 100,000 columns, <= 2x at 10^6");
  }
}

// The name of the score of `columns` columns in the editor's rows (0: the default score).
std::string ScoreName(int32_t columns) {
  return columns == 0 ? "default" : std::to_string(columns);
}

// The table's row of the editor idle on the score of `columns` columns, against the one-column
// score's frame when it was measured.
void PrintEditorRow(int32_t columns, const EditorFigures& figures) {
  const std::string name = ScoreName(columns);
  const double oneColumnFrame = Shared().oneColumnFrameMs;
  char ratio[32] = "";
  if (columns > 1 && oneColumnFrame > 0) {
    std::snprintf(ratio, sizeof ratio, "%.1fx", figures.cpuPerFrameMs / oneColumnFrame);
  }
  const AnonymousKb& owners = figures.anonByOwner;
  char byOwner[48];
  std::snprintf(byOwner, sizeof byOwner, "%.1f/%.1f/%.1f", static_cast<double>(owners.heap) / 1024,
                static_cast<double>(owners.libraries) / 1024,
                static_cast<double>(owners.other) / 1024);
  std::printf("%-9s %9.3f %11.2f %9.1f %12.0f %12.1f %9.1f %19s %9s\n", name.c_str(),
              figures.idleCoreSecondsPerSecond, figures.cpuPerFrameMs, figures.framesPerSecond,
              figures.firstFrameMs, static_cast<double>(figures.rssKb) / 1024,
              static_cast<double>(figures.anonKb) / 1024, byOwner, ratio);
}

// The editor idle on its default score, then on each generated score opened through the menu
// (the sizes of `sizes`; a quick run, which has no 100,000 columns, leaves out the one-column
// score too), one row each with the goals under them. A full run takes every score in turn
// kEditorRounds times and keeps each score's round of median CPU a frame, so that a slow
// stretch of the machine does not land on one score alone. False when a score could not be
// measured in some round.
constexpr int kEditorRounds = 3;

bool MeasureEditors(const std::string& editor, const std::filesystem::path& dir,
                    const std::vector<int32_t>& sizes, double seconds, bool quick) {
  // The same conditions as the editor's rounds: a machine that makes a wake dear makes every
  // frame dear.
  const WakeFloor floor = MeasureWakeFloor(std::min(seconds, 3.0));
  std::printf("a thread waking 60 times a second: %.4f core-s/s, %.3f ms CPU a wake\n",
              floor.coreSecondsPerSecond, floor.msPerWake);
  const int rounds = quick ? 1 : kEditorRounds;
  const std::string median = rounds > 1 ? Text("; the median of %d rounds", rounds) : "";
  std::printf(
      "editor under Xvfb, idle (each generated score opened through File > Open%s):\n"
      "%-9s %9s %11s %9s %12s %12s %9s %19s %9s\n",
      median.c_str(), "score", "core-s/s", "CPU ms/frm", "frames/s", "1st frame ms", "resident MB",
      "anon MB", "heap/libs/other MB", "vs 1 col");
  std::vector<int32_t> runs = {0};
  for (const int32_t columns : sizes) {
    if (!quick || columns != 1) runs.push_back(columns);
  }
  // Each score's figures, a round at a time; a round that was not measured stops the score.
  std::vector<std::vector<EditorFigures>> measured(runs.size());
  std::vector<bool> failed(runs.size(), false);
  for (int round = 0; round < rounds; ++round) {
    for (size_t k = 0; k < runs.size(); ++k) {
      if (failed[k]) continue;
      const int32_t columns = runs[k];
      const std::string name = ScoreName(columns);
      const std::filesystem::path score = columns == 0 ? "" : ScorePath(dir, columns);
      // A fresh working folder each round: the frame log and the settings start empty.
      const std::filesystem::path work = dir / Text("editor-%s-%d", name.c_str(), round);
      const EditorFigures figures = MeasureEditor(editor, work, score, seconds);
      if (!figures.ran) {
        std::printf("%-9s %s\n", name.c_str(),
                    !score.empty() && !figures.opened
                        ? "not measured: the score did not open through File > Open"
                        : "not measured: the editor ended or drew no frame");
        failed[k] = true;
        continue;
      }
      measured[k].push_back(figures);
    }
  }
  bool ok = true;
  for (size_t k = 0; k < runs.size(); ++k) {
    const int32_t columns = runs[k];
    if (failed[k]) {
      if (columns == 0) {
        AddSummaryRow("idle CPU, default score", "not measured",
                      "<= 0.0032 core-s/s quiet, <= 0.0118 core-s/s under stress");
      }
      ok = false;
      continue;
    }
    std::vector<EditorFigures>& figures = measured[k];
    std::sort(figures.begin(), figures.end(), [](const EditorFigures& a, const EditorFigures& b) {
      return a.cpuPerFrameMs < b.cpuPerFrameMs;
    });
    const EditorFigures& middle = figures[figures.size() / 2];
    AddEditorRows(columns, middle, floor);
    PrintEditorRow(columns, middle);
  }
  std::printf(
      "goals: idle <= 0.03 core-s/s on the default score; CPU per frame within 2x of 1 column\n"
      "       at 5,000 and within 3x at 100,000; first frame <= 300 ms after exec;\n"
      "       <= 120 MB resident, <= 40 MB anonymous (heap: the allocator's main heap; libs:\n"
      "       libraries' written data; other: thread arenas, large blocks, drivers, stacks)\n");
  return ok;
}

// The playback, recording and start rows.
bool MeasureTiming(const TimingRun& run) {
  bool ok = MeasurePlayback(run);
  ok = MeasureRecording(run) && ok;
  return MeasureStart(run) && ok;
}

// The load averages over 1, 5 and 15 minutes, as /proc/loadavg gives them.
std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// stress-ng loading every core while the rows run, as a child of the benchmark; stopped and
// waited for when it goes.
class Stress {
 public:
  explicit Stress(int cores) {
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
      }
      const std::string count = std::to_string(cores);
      execlp("stress-ng", "stress-ng", "--cpu", count.c_str(), "--quiet",
             static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Stress() {
    if (pid_ <= 0) return;
    // stress-ng ends its workers when it is interrupted.
    kill(pid_, SIGINT);
    for (int i = 0; i < 100 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Stress(const Stress&) = delete;
  Stress& operator=(const Stress&) = delete;
  // False when it could not be started or ended at once (not installed).
  bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
};

// The score files and the views in this process; false when a score did not round-trip. The
// views also draw a score of `viewsOnly` columns when it is not 0, without its file.
bool MeasureViewsAndFiles(const std::filesystem::path& dir, const std::vector<int32_t>& sizes,
                          int32_t viewsOnly, double seconds) {
  bool ok = true;
  double oneColumnFrame = 0, fullWindowFrame = 0;
  std::printf("%-9s %13s %11s %11s %11s %11s %11s %10s %10s\n", "columns", "views ms/frm",
              "1st frm ms", "shapes/frm", "file MB", "write ms", "read ms", "vs 1 col", "vs 5000");
  std::vector<int32_t> runs = sizes;
  if (viewsOnly > 0) runs.push_back(viewsOnly);
  for (const int32_t columns : runs) {
    LkScore score;
    MakeScore(score, columns);
    const ViewFigures views = TimeViews(score, seconds);
    const bool withFile = columns != viewsOnly;
    const FileFigures file =
        withFile ? TimeScoreFile(score, ScorePath(dir, columns)) : FileFigures{};
    ok = ok && (file.ok || !withFile);
    if (columns == 1) oneColumnFrame = views.cpuPerFrame;
    // The smallest score here whose lines fill the window: longer ones show as much.
    if (columns == 5000) fullWindowFrame = views.cpuPerFrame;
    const auto ratio = [&](double base) {
      return base > 0 ? Text("%.2fx", views.cpuPerFrame / base) : std::string("-");
    };
    const std::string fileColumns =
        withFile ? Text("%11.2f %11.1f %11.1f", static_cast<double>(file.bytes) / 1e6,
                        file.writeCpu * 1e3, file.readCpu * 1e3)
                 : Text("%11s %11s %11s", "-", "-", "-");
    std::printf("%-9d %13.4f %11.2f %11llu %s %10s %10s%s\n", columns, views.cpuPerFrame * 1e3,
                views.firstFrameCpu * 1e3, static_cast<unsigned long long>(views.shapesPerFrame),
                fileColumns.c_str(), ratio(oneColumnFrame).c_str(), ratio(fullWindowFrame).c_str(),
                withFile && !file.ok ? "  (score file did not round-trip)" : "");
  }
  std::printf(
      "goals: views per frame within 1.3x at 100,000 columns and 2x at 10^6 of a score whose\n"
      "       lines fill the window as theirs do (5,000 columns; the 1-column score draws one\n"
      "       column of one line); the first frame lays the score out, as a frame after each\n"
      "       change does; write and read of the 100,000-column score <= 150 ms each (CPU ms)\n");
  return ok;
}

// The synthesiser's open; false when the soundfont did not load.
bool MeasureSynthOpen() {
  bool ok = true;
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

  return ok;
}

// The rows measured in this process.
bool MeasureInProcess(const std::filesystem::path& dir, const std::vector<int32_t>& sizes,
                      int32_t viewsOnly, double seconds) {
  const bool ok = MeasureViewsAndFiles(dir, sizes, viewsOnly, seconds);
  return MeasureSynthOpen() && ok;
}

// The command line; false when it is not understood.
struct Options {
  std::string editor;
  bool quick = false;
  bool timingOnly = false;
  bool stress = false;
};

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--editor") == 0 && i + 1 < argc) {
      // The editor runs in a folder of its own.
      options.editor = std::filesystem::absolute(argv[++i]).string();
    } else if (std::strcmp(argv[i], "--quick") == 0) {
      options.quick = true;
    } else if (std::strcmp(argv[i], "--timing-only") == 0) {
      options.timingOnly = true;
    } else if (std::strcmp(argv[i], "--stress") == 0) {
      options.stress = true;
    } else {
      std::fprintf(stderr, "usage: %s [--editor PATH] [--quick] [--timing-only] [--stress]\n",
                   argv[0]);
      return false;
    }
  }
  return true;
}

// Starts stress-ng in `stressing` beside the rows when it is installed; `conditions` then says
// so, and otherwise `stressing` stays empty.
void StartStress(std::optional<Stress>& stressing, std::string& conditions) {
  const int cores = static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
  stressing.emplace(cores);
  // A stress-ng that is not installed ends at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  if (stressing->running()) {
    conditions = "beside stress-ng --cpu " + std::to_string(cores) + ", " + conditions;
    std::printf("stress: stress-ng --cpu %d runs beside the editor rows\n", cores);
    return;
  }
  stressing.reset();
  std::printf(
      "stress: stress-ng is not installed; --stress is skipped and the rows run as they "
      "are\n");
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) return 2;
  const std::string& editor = options.editor;
  const bool quick = options.quick;
  double seconds = quick ? 0.2 : 3.0;
  if (const char* value = std::getenv("QIL_SPEED_BENCH_SECONDS")) {
    const double parsed = std::strtod(value, nullptr);
    if (parsed > 0) seconds = parsed;
  }

  // Every editor row starts editors on the display, one after another.
  std::optional<HeldDisplay> display;
  const bool editorRows = !editor.empty() && std::getenv("DISPLAY") != nullptr;
  if (editorRows) display.emplace();

  const test::TempDirectory folder("editor-speed");
  if (folder.path().empty()) {
    std::fprintf(stderr, "cannot make a scratch folder in %s\n", test::TemporaryFolder().c_str());
    return 1;
  }
  const std::filesystem::path dir = folder.path();

  std::string conditions = "load average " + LoadAverage() + " at the start";
  std::optional<Stress> stressing;
  if (options.stress) StartStress(stressing, conditions);
  const bool stress = stressing.has_value();

  bool ok = true;
  std::vector<int32_t> sizes = {1, 5000};
  if (!quick) sizes.push_back(100000);
  if (options.timingOnly) {
    const bool measured = editorRows && MeasureTiming({editor, dir, quick});
    PrintSummary(conditions);
    return measured ? 0 : 1;
  }
  if (!stress) ok = MeasureInProcess(dir, sizes, quick ? 0 : 1000000, quick ? 0.02 : 0.2) && ok;
  if (!editor.empty()) {
    if (std::getenv("DISPLAY") == nullptr) {
      std::printf("editor: not measured (no DISPLAY; run under xvfb-run)\n");
    } else {
      // Beside the stress only the default score's idle row, the long scores and the timing
      // rows run: the others are CPU figures per frame, which the stress changes little.
      ok = MeasureEditors(editor, dir, stress ? std::vector<int32_t>{} : sizes, seconds, quick) &&
           ok;
      ok = test::MeasureLongScores(editor, dir, quick) && ok;
      ok = MeasureTiming({editor, dir, quick}) && ok;
    }
  }
  stressing.reset();
  PrintSummary(conditions + ", " + LoadAverage() + " at the end");
  return ok ? 0 : 1;
}
