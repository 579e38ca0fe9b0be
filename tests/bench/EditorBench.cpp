// The editor benchmarks' shared helpers: CPU, memory, frame log, xdotool, the editor's process.
#include "EditorBench.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

namespace qil::test {

namespace {

double ClockSeconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

double CpuSeconds() {
  return ClockSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

// Time on a clock that is never set back; its start is arbitrary, so only differences between two
// calls mean anything.
double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// User and system time the process has used since its start, or -1 when it is gone, unreadable or
// a zombie, so callers must check the sign before subtracting two readings.
double ProcessCpu(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return -1;
  // The second field is the program's name in parentheses, and the name may itself hold spaces and
  // parentheses. Only the last ')' surely ends it, and the fields are counted from there.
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
  // The kernel gives both times in clock ticks: at 100 ticks a second, 250 ticks are 2.5 s.
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Adds up the run time of the threads that exist now, in nanoseconds and so finer than the ticks
// of ProcessCpu. The time of ended threads is missing, so two readings can be subtracted only when
// their thread lists are equal.
ThreadsCpu LiveThreadsCpu(pid_t pid) {
  ThreadsCpu cpu;
  std::error_code error;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    unsigned long long ns = 0;
    // A thread can end between the listing and the read; it is then left out of both the sum and
    // the list.
    if (!(schedstat >> ns)) continue;
    cpu.seconds += static_cast<double>(ns) * 1e-9;
    cpu.threads.push_back(task.path().filename().string());
  }
  // Sorted so that the lists of two readings can be compared directly.
  std::sort(cpu.threads.begin(), cpu.threads.end());
  return cpu;
}

// Takes the key without its colon; the colon is added so that a key does not match a longer one
// that begins with it. strtol skips the blanks before the number and stops at the unit. Gives -1
// when the process or the key is not there.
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

AnonymousKb AnonymousByOwner(pid_t pid) {
  AnonymousKb kb;
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  if (!smaps) return kb;
  // Set to zero only once the file is open, so an unreadable process keeps the struct's own
  // defaults and differs from one with no such memory.
  kb = AnonymousKb{0, 0, 0};
  std::string line;
  // Remembers the total for the mapping being read: its first line chooses the owner, and the
  // Anonymous line that follows adds to it. Attribute names begin with a capital, which is why a
  // hexadecimal digit alone, such as the A of "Anonymous:", does not mark a new mapping.
  long* owner = &kb.other;
  while (std::getline(smaps, line)) {
    // A mapping's first line starts with its address range, in lower-case hexadecimal; its
    // name, when it has one, is the sixth field.
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
        !std::isupper(static_cast<unsigned char>(line[0]))) {
      std::istringstream fields(line);
      std::string range, perms, offset, device, inode, name;
      fields >> range >> perms >> offset >> device >> inode >> name;
      // A file path counts as a library; unnamed mappings and bracketed names other than the heap,
      // such as the stack, go to the rest.
      owner = name == "[heap]"                  ? &kb.heap
              : !name.empty() && name[0] == '/' ? &kb.libraries
                                                : &kb.other;
    } else if (line.rfind("Anonymous:", 0) == 0) {
      *owner += std::strtol(line.c_str() + 10, nullptr, 10);
    }
  }
  return kb;
}

// Formats as printf does; a result longer than 511 characters is cut off.
std::string Text(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

namespace {
struct SummaryRow {
  std::string measure, figure, goal;
};
// The list is built on first use and lives until the process ends, so rows can be added from any
// test and are printed in the order they came.
std::vector<SummaryRow>& Summary() {
  static std::vector<SummaryRow> rows;
  return rows;
}
}  // namespace

void AddSummaryRow(const std::string& measure, const std::string& figure, const std::string& goal) {
  Summary().push_back({measure, figure, goal});
}

void PrintSummary(const std::string& conditions) {
  std::printf("\nthe speed goals (%s):\n", conditions.c_str());
  // The first column is as wide as the longest measure, and at least 7. The goal line pads an
  // empty string to the same width, which puts each goal under its figure.
  size_t measureWidth = 7;
  for (const SummaryRow& row : Summary()) measureWidth = std::max(measureWidth, row.measure.size());
  for (const SummaryRow& row : Summary()) {
    std::printf("  %-*s  %s\n  %-*s  goal: %s\n", int(measureWidth), row.measure.c_str(),
                row.figure.c_str(), int(measureWidth), "", row.goal.c_str());
  }
}

// Measures what merely waking 60 times a second costs, with no work done, as a base for reading
// the editor's idle figures.
WakeFloor MeasureWakeFloor(double seconds) {
  WakeFloor floor;
  // A thread of its own, so that the count is of the wakes alone.
  std::thread([&floor, seconds] {
    const auto period = std::chrono::nanoseconds(16'666'667);
    // Two seconds give 120 wakes. There is at least one, so that the divisions below have
    // something to divide by.
    const int wakes = std::max(1, static_cast<int>(seconds * 60));
    const double cpu0 = ClockSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double wall0 = WallSeconds();
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < wakes; ++i) {
      // Each deadline is set from the one before, not from the present time, so late wakes do not
      // add up and the rate stays at 60 a second.
      next += period;
      std::this_thread::sleep_until(next);
    }
    const double cpu = ClockSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
    floor.coreSecondsPerSecond = cpu / (WallSeconds() - wall0);
    floor.msPerWake = cpu * 1e3 / wakes;
  }).join();
  return floor;
}

SharedFigures& Shared() {
  static SharedFigures figures;
  return figures;
}

// Compares with the one-column score when that was measured, and otherwise with the default score.
// 6 ms against 4 ms gives "1.50x". The text is empty when either time is missing, that is, not
// above zero.
std::string FrameRatioText(double frameMs) {
  const bool oneColumn = Shared().oneColumnFrameMs > 0;
  const double base = oneColumn ? Shared().oneColumnFrameMs : Shared().defaultFrameMs;
  if (frameMs <= 0 || base <= 0) return std::string();
  return Text("%.2fx the %s score's (%.2f vs %.2f ms)", frameMs / base,
              oneColumn ? "1-column" : "default", frameMs, base);
}

// Takes a copy, as sorting would change the caller's order. An even count gives the mean of the
// middle two: 1, 2, 4, 9 gives 3. An empty list gives 0.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

long long EpochMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

FrameLog ReadFrameLog(const std::filesystem::path& path) {
  FrameLog log;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    long long frame = 0, ms = 0;
    // A line without two numbers, such as one still being written, is skipped and not counted;
    // firstMs comes from the first line that parses.
    if (std::sscanf(line.c_str(), "%lld %lld", &frame, &ms) != 2) continue;
    if (log.lines++ == 0) log.firstMs = ms;
  }
  return log;
}

// Returns what the command writes on stdout, without the line ends at its end. The exit status is
// dropped, so a command that fails silently looks like one with nothing to say.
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

std::string Xdotool(const std::string& args) {
  // The timeout ends a call that would wait forever, as a --sync step can when its window never
  // reacts. The arguments pass through the shell, so free text must go through Quoted first.
  return Output("timeout 30 xdotool " + args + " 2>/dev/null");
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string FindWindow(const std::string& title, const std::string& except) {
  std::istringstream ids(Xdotool("search --onlyvisible --name ''"));
  std::string id;
  while (std::getline(ids, id)) {
    // Titles are compared whole, where a search by name would also accept part of a title.
    if (!id.empty() && id != except && Xdotool("getwindowname " + id) == title) return id;
  }
  return "";
}

std::string FindEditorWindow(const EditorChild& editor, double seconds) {
  std::string window;
  editor.waitFor(
      [&] {
        window = Xdotool("search --onlyvisible --name '^Stavelark ver1\\.02$'");
        // The search may list several windows, one id a line; the first is taken. After a timeout
        // the result stays empty.
        window = window.substr(0, window.find('\n'));
        return !window.empty();
      },
      seconds);
  return window;
}

// Brings the editor's window forward and clicks File, then its Open item, a few frames apart.
void ClickFileOpen(const EditorChild& editor, const std::string& window) {
  Xdotool("windowactivate --sync " + window);
  Xdotool("windowfocus --sync " + window);
  editor.waitFrames(3);
  // Positions inside the window, in pixels from its corner, so they hold wherever the window
  // stands but depend on the menu's layout.
  for (const char* at : {"35 12", "89 39"}) {
    Xdotool("mousemove --window " + window + " " + at);
    // Move, press and release each get frames of their own, since a program that reads the mouse
    // once a frame could miss a press and release between two reads.
    editor.waitFrames(3);
    Xdotool("mousedown 1");
    editor.waitFrames(3);
    Xdotool("mouseup 1");
    editor.waitFrames(3);
  }
}

bool OpenThroughMenu(const EditorChild& editor, const std::string& window,
                     const std::filesystem::path& score) {
  // The title takes this form once the score is open, which is the only sign of success the
  // function accepts.
  const std::string named = std::string(kCaption) + " - " + score.filename().string();
  for (int attempt = 0; attempt < 3; ++attempt) {
    ClickFileOpen(editor, window);
    std::string dialog;
    // The main thread waits in the dialog, so no frame is drawn while it is up.
    const double end = WallSeconds() + kStateSeconds / 4;
    while (dialog.empty() && WallSeconds() < end && editor.alive()) {
      dialog = FindWindow(kOpenTitle, window);
      if (dialog.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (dialog.empty()) continue;
    // The chooser takes keys once it has the focus and its location entry is up, which the
    // keys after ctrl+l may outrun: the path is typed again (over what the entry holds) on a
    // short cycle until the dialog closes, and a chooser that takes none of it within a minute
    // is cancelled and opened again, so a missed path costs seconds, not the long wait below.
    bool closed = false;
    const double typingEnd = WallSeconds() + 60;
    // The waits grow as 1, 2, 4 and then 8 s, so a quick dialog is seen at once and a slow one is
    // not flooded with keys.
    for (double wait = 1; !closed && editor.alive() && WallSeconds() < typingEnd;
         wait = std::min(wait * 2, 8.0)) {
      Xdotool("windowfocus --sync " + dialog);
      Xdotool("key ctrl+l");
      Xdotool("key ctrl+a");
      Xdotool("type --delay 15 " + Quoted(score.string()));
      Xdotool("key Return");
      closed = editor.waitFor([&] { return FindWindow(kOpenTitle, window).empty(); }, wait);
    }
    if (!closed) {
      Xdotool("windowfocus --sync " + dialog);
      Xdotool("key Escape");
      // Waits for the dialog to go, so that the next attempt does not find the cancelled one and
      // type into it.
      editor.waitFor([&] { return FindWindow(kOpenTitle, window).empty(); }, 10);
      continue;
    }
    // Reading a long score takes its time once the dialog has closed.
    if (editor.waitFor([&] { return Xdotool("getwindowname " + window) == named; },
                       kStateSeconds)) {
      return true;
    }
  }
  return false;
}

bool OpenThroughAnsweredMenu(const EditorChild& editor, const std::string& window,
                             const std::filesystem::path& score) {
  const std::string named = std::string(kCaption) + " - " + score.filename().string();
  for (int attempt = 0; attempt < 3; ++attempt) {
    ClickFileOpen(editor, window);
    // The answer comes within the frame that opens the dialog; a click the menu did not see
    // leaves the title as it was.
    if (editor.waitFor([&] { return Xdotool("getwindowname " + window) == named; },
                       kStateSeconds / 8)) {
      return true;
    }
  }
  return false;
}

// Gives the calling process an empty home under the work directory, so that the user's settings
// cannot affect a run. StartEditor calls it in the child, which leaves the benchmark's own
// environment alone.
void PrivateHome(const std::filesystem::path& work) {
  const char* home = std::getenv("HOME");
  // Must come before HOME is changed: it pins the cache to the user's real one, unless a cache
  // directory is already set.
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

EditorChild StartEditor(const std::string& editor, const std::filesystem::path& work,
                        const std::vector<std::pair<std::string, std::string>>& environment) {
  std::error_code error;
  std::filesystem::create_directories(work, error);
  const std::filesystem::path frameLog = work / "frames.log";
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(work.c_str()) != 0) _exit(127);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    // Kept, so that a row the editor could not be measured for can say why.
    const int errors = open("editor.err", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (errors >= 0) dup2(errors, STDERR_FILENO);
    setenv("QIL_FRAME_LOG", frameLog.c_str(), 1);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    // Comes after the given variables, so a HOME among them is overridden, while an XDG_CACHE_HOME
    // among them is kept.
    PrivateHome(work);
    execl(editor.c_str(), editor.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit leaves out the exit handlers and the buffered output
    // copied from the parent, which would otherwise run or be written twice.
    _exit(127);
  }
  return EditorChild(pid, frameLog, work / "editor.err");
}

std::string EditorChild::whyStopped(const std::string& step) const {
  std::string why = "  why: " + step + "; the editor " + (alive() ? "still runs" : "has ended");
  std::ifstream in(errors_);
  std::vector<std::string> last;
  for (std::string line; std::getline(in, line);) {
    last.push_back(line);
    // Drops the oldest line, so that at most the last 12 remain.
    if (last.size() > 12) last.erase(last.begin());
  }
  if (!last.empty()) why += "; the last lines of its error stream:";
  for (const std::string& line : last) why += "\n    " + line;
  return why + "\n";
}

// Asks the process to end, looks for its end every 50 ms for about 5 s, and then kills it. The
// final wait blocks, so no zombie is left behind.
void Stop(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    // Zero means still running; the pid means it was collected here, and -1 that there is no such
    // child to wait for. Both of these end the wait.
    if (waitpid(pid, nullptr, WNOHANG) != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace qil::test
