// What the editor's benchmarks share: process and thread CPU, memory figures, the frame log the
// engine writes with QIL_FRAME_LOG, xdotool on the benchmark's display, the editor started as a
// child in a working folder with a private home, and stopped. One thread (the benchmark's own);
// an EditorChild names a process its caller started and stops.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qil::test {

// This process's CPU time, and a steady wall clock, in seconds.
double CpuSeconds();
double WallSeconds();

// utime + stime of a process in seconds, or a negative value once it is gone.
double ProcessCpu(pid_t pid);

// The time every live thread of a process has run, in seconds, with the scheduler's nanosecond
// counts (/proc/<pid>/task/*/schedstat), and the ids of those threads. An idle editor runs a few
// milliseconds in a short window, below the 10 ms ticks of ProcessCpu.
struct ThreadsCpu {
  double seconds = 0;
  std::vector<std::string> threads;
};
ThreadsCpu LiveThreadsCpu(pid_t pid);

// A /proc/<pid>/status figure in kB ("VmRSS", "RssAnon"), or -1.
long StatusKb(pid_t pid, const char* key);
long SelfStatusKb(const char* key);

// A process's anonymous memory by owner, in kB, from /proc/<pid>/smaps: the pages of the
// allocator's main heap, the written pages of libraries' data (relocations, variables), and
// the other anonymous mappings (the allocator's thread arenas and large blocks, the drivers'
// own mappings, thread stacks). All -1 when the file cannot be read.
struct AnonymousKb {
  long heap = -1, libraries = -1, other = -1;
};
AnonymousKb AnonymousByOwner(pid_t pid);

// Milliseconds since the Unix epoch.
long long EpochMs();

// The middle value (the mean of the two middle ones for an even count); 0 for none.
double Median(std::vector<double> values);

// printf into a string.
std::string Text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The table the benchmark ends with: each speed goal's measure, what this run measured and the
// goal, in the order the rows add them. A row that could not be measured says so as its figure.
void AddSummaryRow(const std::string& measure, const std::string& figure, const std::string& goal);
void PrintSummary(const std::string& conditions);

// Figures one group of rows hands another: the idle editor's CPU per frame on the default and
// the one-column score (ms; negative until measured).
struct SharedFigures {
  double defaultFrameMs = -1;
  double oneColumnFrameMs = -1;
};
SharedFigures& Shared();
// A frame's CPU against the one-column score's frame, or the default score's where no one-column
// score was measured: "N.NNx the 1-column score's (a vs b ms)"; empty when either is unknown.
std::string FrameRatioText(double frameMs);

// What a thread that does nothing but wake once a 60 Hz period costs on this machine: the floor
// under any program that draws every display period.
struct WakeFloor {
  double coreSecondsPerSecond = 0;
  double msPerWake = 0;
};
WakeFloor MeasureWakeFloor(double seconds);

// The frame log's lines: how many, and the time of the first (0 while there is none).
struct FrameLog {
  long long lines = 0;
  long long firstMs = 0;
};
FrameLog ReadFrameLog(const std::filesystem::path& path);

// A command's standard output without its last line end.
std::string Output(const std::string& command);

// xdotool on the benchmark's display (DISPLAY).
std::string Xdotool(const std::string& args);

// `text` inside single quotes for the shell.
std::string Quoted(const std::string& text);

// The editor's caption before a score has a name, and the open dialog's title.
inline constexpr char kCaption[] = "Stavelark ver1.02";
inline constexpr char kOpenTitle[] = "開く";

// How long the benchmark waits for a state that should come: a start, a frame, a window, a
// title, a note. Generous for sanitized builds on a machine loaded on every core; a wait ends as
// soon as its state holds, so only a run that cannot be measured waits this long.
constexpr double kStateSeconds = 240;

// The editor as a child process with its frame log.
class EditorChild {
 public:
  EditorChild(pid_t pid, std::filesystem::path frameLog, std::filesystem::path errors)
      : pid_(pid), frameLog_(std::move(frameLog)), errors_(std::move(errors)) {}

  pid_t pid() const { return pid_; }
  bool alive() const { return ProcessCpu(pid_) >= 0; }
  FrameLog frames() const { return ReadFrameLog(frameLog_); }
  const std::filesystem::path& frameLog() const { return frameLog_; }
  // A line for a row that could not be measured: the `step` it stopped at, whether the editor
  // still runs, and the last lines of its error stream.
  std::string whyStopped(const std::string& step) const;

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
  bool waitFrames(long long count, double seconds = kStateSeconds) const {
    const long long target = frames().lines + count;
    return waitFor([&] { return frames().lines >= target; }, seconds);
  }

 private:
  pid_t pid_;
  std::filesystem::path frameLog_;
  std::filesystem::path errors_;
};

// A visible window titled exactly `title`, other than `except`, or "". xdotool's name search
// does not match every UTF-8 title, so the names are compared here.
std::string FindWindow(const std::string& title, const std::string& except);

// The editor's visible window before a score has a name, waited for up to `seconds`, or "".
std::string FindEditorWindow(const EditorChild& editor, double seconds);

// Opens `score` in the editor's window as a user does: the File menu's Open item, then the
// path typed into the open dialog's location entry. Each step waits for the frames that let
// the editor's input see it; a step that shows nothing is done again.
bool OpenThroughMenu(const EditorChild& editor, const std::string& window,
                     const std::filesystem::path& score);

// Opens `score` through the File menu's Open item in an editor started with QIL_DIALOG_ANSWERS
// naming it (the dialog is answered at once, for figures that need no real chooser); clicks
// that show nothing are done again.
bool OpenThroughAnsweredMenu(const EditorChild& editor, const std::string& window,
                             const std::filesystem::path& score);

// The score's folder `work`, where a private HOME keeps the dialogs' recent files and settings
// out of the user's; the caches stay where they were, so the shader and font caches are used
// as on the user's own start.
void PrivateHome(const std::filesystem::path& work);

// Starts `editor` in `work` (made if missing) with its frame log at work/frames.log, a private
// home, its output sent nowhere, its error stream to work/editor.err and `environment` (name,
// value) set; the pid is negative when fork failed.
EditorChild StartEditor(const std::string& editor, const std::filesystem::path& work,
                        const std::vector<std::pair<std::string, std::string>>& environment = {});

// Ends the editor the way Ctrl+C does, or kills it when it does not end within five seconds.
void Stop(pid_t pid);

}  // namespace qil::test
