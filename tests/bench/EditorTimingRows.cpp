// The editor's playback, screen-recording and start rows, measured on the real editor.
#include "EditorTimingRows.hpp"

// After our headers: Xlib defines macros (None, Status...) that clash with names.
#include <X11/Xlib.h>   // the first look: MapNotify on the root, XGetImage of the window
#include <X11/Xutil.h>  // XGetPixel
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "EditorBench.hpp"
#include "model/LkPitchTable.hpp"
#include "model/LkScore.hpp"
#include "model/LkScoreFile.hpp"
#include "model/LkSettings.hpp"
#include "text/String.hpp"

namespace qil::test {
namespace {

// One 60 Hz frame, in milliseconds.
constexpr double kFrameMs = 1000.0 / 60.0;

// The goals of the summary rows.
constexpr char kPlayingGoal[] = "<= 4x an idle frame, and <= 0.0256 core-s/s playing";
constexpr char kSpacingGoal[] = "mean <= 516.7 ms (quiet and under stress)";
constexpr char kRecordingGoal[] =
    "60 frames/s, 0 dropped (every present while recording in the file), no gap over 50 ms "
    "after the key";
constexpr char kStartGoal[] = "<= 300 ms and <= 0.3 s CPU on a quiet machine";

double Mean(const std::vector<double>& values) {
  double sum = 0;
  for (const double v : values) sum += v;
  return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

// The scheduler's run time of every live thread, by thread id, with its name.
struct ThreadTime {
  std::string name;
  double seconds = 0;
};
std::map<std::string, ThreadTime> ThreadTimes(pid_t pid) {
  std::map<std::string, ThreadTime> times;
  std::error_code error;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    std::ifstream comm(task.path() / "comm");
    unsigned long long ns = 0;
    ThreadTime time;
    if (!(schedstat >> ns) || !std::getline(comm, time.name)) continue;
    time.seconds = static_cast<double>(ns) * 1e-9;
    times[task.path().filename().string()] = time;
  }
  return times;
}

// CPU over a window of time: the whole process, and its main thread, the busiest thread that
// has the process's own name (the driver's threads and the sound thread are named), other than
// the first one, which runs the window.
struct CpuWindow {
  double process = 0, main = 0, wall = 0;
  long long frames = 0;
};
class CpuMeter {
 public:
  explicit CpuMeter(const EditorChild& editor) : editor_(editor) { restart(); }
  void restart() {
    threads_ = ThreadTimes(editor_.pid());
    process_ = ProcessCpu(editor_.pid());
    frames_ = editor_.frames().lines;
    wall_ = WallSeconds();
  }
  CpuWindow read() const {
    const auto threads = ThreadTimes(editor_.pid());
    CpuWindow w;
    w.wall = WallSeconds() - wall_;
    w.frames = editor_.frames().lines - frames_;
    double sum = 0;
    bool same = threads.size() == threads_.size();
    const std::string first = std::to_string(editor_.pid());
    for (const auto& [id, time] : threads) {
      const auto before = threads_.find(id);
      if (before == threads_.end()) {
        same = false;
        continue;
      }
      const double used = time.seconds - before->second.seconds;
      sum += used;
      if (id != first && time.name == threads.at(first).name) w.main = std::max(w.main, used);
    }
    // The threads' own counts when no thread came or went (an ended thread takes its count
    // with it), else the process's ticks.
    w.process = same ? sum : ProcessCpu(editor_.pid()) - process_;
    return w;
  }

 private:
  const EditorChild& editor_;
  std::map<std::string, ThreadTime> threads_;
  double process_ = 0;
  long long frames_ = 0;
  double wall_ = 0;
};

// The epoch times of the note-ons in a MIDI capture ("<ms> 90 3C 40" lines).
std::vector<long long> NoteOns(const std::filesystem::path& capture) {
  std::vector<long long> times;
  std::ifstream in(capture);
  std::string line;
  while (std::getline(in, line)) {
    long long ms = 0;
    unsigned status = 0;
    if (std::sscanf(line.c_str(), "%lld %x", &ms, &status) == 2 && status == 0x90) {
      times.push_back(ms);
    }
  }
  return times;
}

// The frame log's times, in epoch milliseconds.
std::vector<long long> FrameTimes(const std::filesystem::path& log) {
  std::vector<long long> times;
  std::ifstream in(log);
  long long frame = 0, ms = 0;
  while (in >> frame >> ms) times.push_back(ms);
  return times;
}

// The longest time between two frames drawn around [fromMs, toMs].
long long LongestGap(const std::vector<long long>& frames, long long fromMs, long long toMs) {
  long long longest = 0;
  for (size_t i = 1; i < frames.size(); ++i) {
    if (frames[i] < fromMs || frames[i - 1] > toMs) continue;
    longest = std::max(longest, frames[i] - frames[i - 1]);
  }
  return longest;
}

// The editor started, its window found and focused, the pointer off the window: ready for keys.
struct ReadyEditor {
  EditorChild child;
  std::string window;
  bool ready = false;
  // The step that did not come, while not ready.
  std::string step = "the start";
};
ReadyEditor StartReady(const TimingRun& run, const std::filesystem::path& work,
                       const std::filesystem::path& score) {
  std::vector<std::pair<std::string, std::string>> environment = {
      {"QIL_MIDI_CAPTURE", (work / "midi.txt").string()}};
  // The figures need no real open dialog: it is answered with the score.
  if (!score.empty()) {
    std::ofstream(work / "answers") << "open " << score.string() << "\n";
    environment.emplace_back("QIL_DIALOG_ANSWERS", (work / "answers").string());
  }
  ReadyEditor editor{StartEditor(run.editor, work, environment), "", false, "the start"};
  const EditorChild& child = editor.child;
  if (child.pid() < 0) return editor;
  editor.step = "its first frame";
  if (!child.waitFor([&] { return child.frames().lines > 0; }, kStateSeconds)) return editor;
  editor.step = "its window";
  editor.window = FindEditorWindow(child, kStateSeconds);
  if (editor.window.empty()) return editor;
  editor.step = "the score opened through File > Open";
  if (!score.empty() && !OpenThroughAnsweredMenu(child, editor.window, score)) return editor;
  Xdotool("windowactivate --sync " + editor.window);
  Xdotool("windowfocus --sync " + editor.window);
  Xdotool("mousemove 1279 1023");
  editor.step = "ten frames after the focus";
  editor.ready = child.waitFrames(10);
  return editor;
}

// A key with modifiers held frames before and after it, so every frame that samples the key
// sees them; returns the epoch time at which the key itself was sent.
long long Press(const EditorChild& editor, const std::string& modifiers, const std::string& key) {
  if (!modifiers.empty()) {
    Xdotool("keydown " + modifiers);
    editor.waitFrames(2);
  }
  const long long at = EpochMs();
  Xdotool("key " + key);
  editor.waitFrames(2);
  if (!modifiers.empty()) {
    Xdotool("keyup " + modifiers);
    editor.waitFrames(2);
  }
  return at;
}

// An MP4 file's bytes, read as boxes: each a size and a four-letter type, then its contents.
struct Mp4Boxes {
  std::string bytes;

  // The `n` bytes at `at` as a big-endian number.
  uint64_t be(size_t at, int n) const {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
    return v;
  }
  // Boxes of [begin, end): the one named `type`, as its contents' range.
  bool find(size_t begin, size_t end, const char* type, size_t* inner, size_t* innerEnd) const {
    size_t at = begin;
    while (at + 8 <= end) {
      uint64_t size = be(at, 4);
      size_t header = 8;
      if (size == 1 && at + 16 <= end) {
        size = be(at + 8, 8);
        header = 16;
      } else if (size == 0) {
        size = end - at;
      }
      if (size < header || size > end - at) return false;
      if (bytes.compare(at + 4, 4, type) == 0) {
        *inner = at + header;
        *innerEnd = at + size;
        return true;
      }
      at += size;
    }
    return false;
  }
  // The path of boxes from [begin, end), each inside the one before.
  bool within(size_t begin, size_t end, std::initializer_list<const char*> types, size_t* inner,
              size_t* innerEnd) const {
    for (const char* type : types) {
      if (!find(begin, end, type, &begin, &end)) return false;
    }
    *inner = begin;
    *innerEnd = end;
    return true;
  }
};

// The video track's frames in the movie box [moov, moovEnd): the sample sizes' count, one
// sample a frame; -1 when the track has no sample sizes.
long long FrameCount(const Mp4Boxes& mp4, size_t moov, size_t moovEnd) {
  size_t box = 0, boxEnd = 0;
  if (mp4.within(moov, moovEnd, {"trak", "mdia", "minf", "stbl", "stsz"}, &box, &boxEnd) &&
      box + 12 <= boxEnd) {
    return static_cast<long long>(mp4.be(box + 8, 4));
  }
  return -1;
}

// How long the video track waits before its first frame, in seconds: an edit list whose first
// entry has no media (media time -1) delays the first frame by its length, in the movie's time
// scale. 0 without such an entry.
double EmptyEditSeconds(const Mp4Boxes& mp4, size_t moov, size_t moovEnd, uint64_t scale) {
  size_t box = 0, boxEnd = 0;
  if (!mp4.within(moov, moovEnd, {"trak", "edts", "elst"}, &box, &boxEnd) || box + 8 > boxEnd ||
      mp4.be(box + 4, 4) == 0) {
    return 0;
  }
  const bool wideEdit = mp4.bytes[box] == 1;
  const size_t entry = box + 8;
  if (entry + (wideEdit ? 16 : 8) > boxEnd) return 0;
  const uint64_t length = wideEdit ? mp4.be(entry, 8) : mp4.be(entry, 4);
  const uint64_t media = wideEdit ? mp4.be(entry + 8, 8) : mp4.be(entry + 4, 4);
  const bool empty = wideEdit ? media == ~uint64_t{0} : media == 0xFFFFFFFFu;
  return empty ? static_cast<double>(length) / static_cast<double>(scale) : 0;
}

// What the movie header and the video track of an MP4 file say: its length in seconds
// (negative when the file has no complete header), its frames, and how long the track waits
// before its first frame (an empty edit at its start).
struct Mp4Facts {
  double seconds = -1;
  long long frames = -1;
  double startSeconds = 0;
};
Mp4Facts ReadMp4(const std::filesystem::path& path) {
  Mp4Facts facts;
  std::ifstream in(path, std::ios::binary);
  const Mp4Boxes mp4{
      std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())};
  size_t moov = 0, moovEnd = 0, mvhd = 0, mvhdEnd = 0;
  if (!mp4.find(0, mp4.bytes.size(), "moov", &moov, &moovEnd) ||
      !mp4.find(moov, moovEnd, "mvhd", &mvhd, &mvhdEnd) || mvhd + 32 > mvhdEnd) {
    return facts;
  }
  const bool wide = mp4.bytes[mvhd] == 1;
  const uint64_t scale = wide ? mp4.be(mvhd + 20, 4) : mp4.be(mvhd + 12, 4);
  const uint64_t duration = wide ? mp4.be(mvhd + 24, 8) : mp4.be(mvhd + 16, 4);
  if (scale == 0) return facts;
  facts.seconds = static_cast<double>(duration) / static_cast<double>(scale);
  facts.frames = FrameCount(mp4, moov, moovEnd);
  facts.startSeconds = EmptyEditSeconds(mp4, moov, moovEnd, scale);
  return facts;
}

// The 24-column score of quarter notes at 120 BPM, written where the editor opens it.
bool WriteQuarterNotes(const std::filesystem::path& path) {
  LkScore score;
  score.clear();
  score.setBpm(120);
  for (int32_t i = 0; i < 24; ++i) {
    score.addColumn(static_cast<uint8_t>(52 + (i * 5) % 24), 4, 0, kNoteSound);
  }
  LkSettings settings;
  LkPitchTable pitches;
  LkScoreFile file;
  return file.writeScoreFile(FromUTF8(path.string()), score, settings, pitches);
}

// The editor's CPU while idle and then while playing, and the note-ons it sent.
struct Playback {
  CpuWindow idle, playing;
  std::vector<long long> ons;
};

// The editor left idle a while, then Space pressed and its first `notes` note-ons waited for in
// the capture; false, with the step that did not come, when they did not come.
bool Play(const TimingRun& run, const EditorChild& child, const std::filesystem::path& capture,
          size_t notes, Playback* playback, std::string* step) {
  CpuMeter meter(child);
  std::this_thread::sleep_for(std::chrono::duration<double>(run.quick ? 0.3 : 1.5));
  playback->idle = meter.read();
  Press(child, "", "space");
  *step = "the first note-on after Space";
  bool ok = child.waitFor([&] { return !NoteOns(capture).empty(); }, kStateSeconds);
  meter.restart();
  if (ok) *step = "the note-ons that follow";
  ok = ok && child.waitFor([&] { return NoteOns(capture).size() >= notes; }, kStateSeconds);
  playback->playing = meter.read();
  playback->ons = NoteOns(capture);
  if (ok && (playback->idle.frames <= 0 || playback->playing.frames <= 0)) {
    *step = "frames while idle and playing";
  }
  return ok;
}

// The playback's rows: CPU per frame playing against idle, and the spacing of the first
// `notes` note-ons.
void ReportPlayback(const Playback& playback, size_t notes) {
  const CpuWindow& idle = playback.idle;
  const CpuWindow& playing = playback.playing;
  const std::vector<long long>& ons = playback.ons;
  std::vector<double> spacing;
  for (size_t i = 1; i < ons.size() && i < notes; ++i) {
    spacing.push_back(static_cast<double>(ons[i] - ons[i - 1]));
  }
  const double idleFrame = idle.process * 1e3 / static_cast<double>(idle.frames);
  const double playFrame = playing.process * 1e3 / static_cast<double>(playing.frames);
  std::printf(
      "  CPU per frame   idle %.2f ms, playing %.2f ms (%.1fx; main thread %.2f ms), "
      "%.1f frames/s\n"
      "      goal: a playing frame within 4x an idle one (idle 0.5-1.0 ms)\n",
      idleFrame, playFrame, idleFrame > 0 ? playFrame / idleFrame : 0,
      playing.main * 1e3 / static_cast<double>(playing.frames),
      static_cast<double>(playing.frames) / playing.wall);
  std::printf(
      "  note-on spacing mean %.1f ms, median %.1f, longest %.0f (%zu spacings)\n"
      "      goal: mean within 500 + one 60 Hz frame (%.1f ms)\n",
      Mean(spacing), Median(spacing), *std::max_element(spacing.begin(), spacing.end()),
      spacing.size(), 500 + kFrameMs);
  AddSummaryRow("playing frame vs idle",
                Text("%.2fx (%.2f vs %.2f ms a frame); playing %.4f core-s/s",
                     idleFrame > 0 ? playFrame / idleFrame : 0, playFrame, idleFrame,
                     playing.process / playing.wall),
                kPlayingGoal);
  AddSummaryRow(
      "note-on spacing, 120 BPM quarters",
      Text("mean %.1f ms (median %.1f, longest %.0f, %zu spacings)", Mean(spacing), Median(spacing),
           *std::max_element(spacing.begin(), spacing.end()), spacing.size()),
      kSpacingGoal);
}

// The times at which the keys that start and stop a screen recording were sent, and the
// editor's CPU between them.
struct Recording {
  long long start = 0, stop = 0;
  CpuWindow cpu;
};

// Ctrl+PrintScreen, some `seconds` of recording, and Ctrl+PrintScreen again; false when the
// editor has ended, with the step that did not come.
bool Record(const EditorChild& child, double seconds, Recording* recording, std::string* step) {
  recording->start = Press(child, "ctrl", "Print");
  CpuMeter meter(child);
  const double end = WallSeconds() + seconds - 0.2;
  while (WallSeconds() < end && child.alive()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  recording->cpu = meter.read();
  *step = recording->cpu.frames > 0 ? "the second Ctrl+PrintScreen" : "frames while recording";
  recording->stop = Press(child, "ctrl", "Print");
  return child.alive();
}

// The recording's .mp4 file under the working folder's Screenshot/, read once the editor has
// written its movie header, which completes the file; no length when that took over 30 s.
Mp4Facts WaitForMovie(const EditorChild& child, const std::filesystem::path& work) {
  Mp4Facts facts;
  std::filesystem::path file;
  child.waitFor(
      [&] {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(work / "Screenshot", error)) {
          if (entry.path().extension() == ".mp4") file = entry.path();
        }
        facts = file.empty() ? Mp4Facts{} : ReadMp4(file);
        return facts.seconds > 0;
      },
      30);
  return facts;
}

// The recording's rows: the frame rate and CPU while recording, the frame gap at the key, and
// the file against the frames drawn and the time recorded; false when there is no file.
bool ReportRecording(const Recording& recording, const std::vector<long long>& frames,
                     const Mp4Facts& facts) {
  const CpuWindow& cpu = recording.cpu;
  const long long start = recording.start, stop = recording.stop;
  const double recorded = static_cast<double>(stop - start) / 1e3;
  const double rate = static_cast<double>(cpu.frames) / cpu.wall;
  const long long gap = LongestGap(frames, start, start + 1000);
  // The frames drawn between the two keys: each key is seen a frame or two after it is sent,
  // at the start and at the stop alike, so this is the count of recorded presents to within a
  // frame or two.
  const long long presented = std::count_if(frames.begin(), frames.end(),
                                            [&](long long ms) { return ms >= start && ms < stop; });
  std::printf(
      "  while recording %.1f frames/s, main thread %.2f ms CPU a frame (process %.2f ms)\n"
      "      goal: frames keep their rate (60 frames/s)\n",
      rate, cpu.main * 1e3 / static_cast<double>(cpu.frames),
      cpu.process * 1e3 / static_cast<double>(cpu.frames));
  std::printf("  longest frame gap at the key %lld ms\n      goal: <= 50 ms\n", gap);
  if (facts.seconds <= 0) {
    std::printf("  recording: no complete .mp4 file under Screenshot/\n");
    AddSummaryRow("screen recording",
                  Text("%.1f frames/s, no complete file; gap at the key %lld ms", rate, gap),
                  kRecordingGoal);
    return false;
  }
  std::printf(
      "  frames drawn between the keys %lld (to within 2), in the file %lld; the file's first "
      "frame %.0f ms in\n      goal: every frame drawn while recording is in the file, from the "
      "first\n",
      presented, facts.frames, facts.startSeconds * 1e3);
  std::printf("  the file lasts %.2f s for %.2f s recorded (%+.1f %%)\n      goal: within 3 %%\n",
              facts.seconds, recorded, (facts.seconds / recorded - 1) * 100);
  AddSummaryRow("screen recording",
                Text("%.1f frames/s; %lld drawn (+-2), %lld in the file (%lld missing), first "
                     "frame %.0f ms in; longest gap after the key %lld ms",
                     rate, presented, facts.frames, std::max(0LL, presented - 2 - facts.frames),
                     facts.startSeconds * 1e3, gap),
                kRecordingGoal);
  return true;
}

}  // namespace

bool MeasurePlayback(const TimingRun& run) {
  const std::filesystem::path work = run.folder / "play";
  std::filesystem::create_directories(work);
  const std::filesystem::path score = work / "quarters.csv";
  std::printf("editor playing 24 quarter notes at 120 BPM (Space):\n");
  if (!WriteQuarterNotes(score)) {
    std::printf("  not measured: the score could not be written\n");
    return false;
  }
  ReadyEditor editor = StartReady(run, work, score);
  const EditorChild& child = editor.child;
  bool ok = editor.ready;
  std::string step = editor.step;
  Playback playback;
  // A quick run plays the first notes only.
  const size_t notes = run.quick ? 5 : 24;
  if (ok) ok = Play(run, child, work / "midi.txt", notes, &playback, &step);
  const std::string why = child.whyStopped(step);
  Stop(child.pid());
  if (!ok || playback.idle.frames <= 0 || playback.playing.frames <= 0 || playback.ons.size() < 2) {
    std::printf("  not measured: the editor did not play the score\n%s", why.c_str());
    AddSummaryRow("playing frame vs idle", "not measured", kPlayingGoal);
    AddSummaryRow("note-on spacing, 120 BPM quarters", "not measured", kSpacingGoal);
    return false;
  }
  ReportPlayback(playback, notes);
  return true;
}

bool MeasureRecording(const TimingRun& run) {
  const std::filesystem::path work = run.folder / "record";
  const double seconds = run.quick ? 1.0 : 5.0;
  std::printf("editor recording the screen for %.0f s (Ctrl+PrintScreen, default score):\n",
              seconds);
  ReadyEditor editor = StartReady(run, work, "");
  const EditorChild& child = editor.child;
  bool ok = editor.ready;
  std::string step = editor.step;
  Recording recording;
  if (ok) ok = Record(child, seconds, &recording, &step);
  const Mp4Facts facts = ok ? WaitForMovie(child, work) : Mp4Facts{};
  const std::vector<long long> frames = FrameTimes(child.frameLog());
  const std::string why = child.whyStopped(step);
  Stop(child.pid());
  if (!ok || recording.cpu.frames <= 0) {
    std::printf("  not measured: the editor did not record\n%s", why.c_str());
    AddSummaryRow("screen recording", "not measured", kRecordingGoal);
    return false;
  }
  return ReportRecording(recording, frames, facts);
}

namespace {

// What the window showed when it was first mapped and what it shows once drawn, and when.
struct Start {
  bool ran = false;
  double execToFrameMs = 0, mapToFrameMs = 0;
  // The editor's CPU from exec to the first frame (read within a few milliseconds of it).
  double cpuToFrameSeconds = -1;
  double blackShare = 0, drawnShare = 0, firstColourShare = 0;
};

// The pixels of a window as 0xRRGGBB, or none.
std::vector<uint32_t> WindowPixels(Display* display, ::Window window, int* width, int* height) {
  XWindowAttributes attributes;
  std::vector<uint32_t> pixels;
  if (!XGetWindowAttributes(display, window, &attributes)) return pixels;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return pixels;
  *width = attributes.width;
  *height = attributes.height;
  pixels.reserve(static_cast<size_t>(attributes.width) * attributes.height);
  for (int y = 0; y < attributes.height; ++y) {
    for (int x = 0; x < attributes.width; ++x) {
      pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
    }
  }
  XDestroyImage(image);
  return pixels;
}

// The X errors of the benchmark's own requests (a window gone before it was read), counted
// instead of ending the process.
int gXErrors = 0;
int CountXError(Display*, XErrorEvent*) {
  ++gXErrors;
  return 0;
}

// The editor's CPU read into `start` as soon as the frame log has its first line; whether it
// has been read.
bool ReadFirstFrameCpu(const EditorChild& child, Start* start) {
  if (start->cpuToFrameSeconds < 0 && child.frames().lines > 0) {
    start->cpuToFrameSeconds = ProcessCpu(child.pid());
  }
  return start->cpuToFrameSeconds >= 0;
}

// Waits up to 2 ms for the display's connection to have something to read.
void AwaitDisplay(Display* display) {
  fd_set fds;
  FD_ZERO(&fds);
  FD_SET(ConnectionNumber(display), &fds);
  timeval wait{0, 2000};
  select(ConnectionNumber(display) + 1, &fds, nullptr, nullptr, &wait);
}

// Whether the window is the editor's, not the splash or a dialog: its name is the editor's
// caption.
bool IsEditorWindow(Display* display, ::Window window) {
  char* name = nullptr;
  const bool editor =
      XFetchName(display, window, &name) && name && std::string(name).rfind(kCaption, 0) == 0;
  if (name) XFree(name);
  return editor;
}

// The editor's window as it was when mapped: its pixels (none when it was not seen mapped or
// could not be read), its size and when it was read.
struct FirstLook {
  ::Window window = 0;
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  long long mappedMs = 0;
};

// The root's children watched for the editor's window being mapped, its pixels read at once,
// for as long as any state is waited for: a sanitized editor on a machine busy on every core can
// take far longer than its usual second or two to map its window. The editor's CPU at its first
// frame is read into `start` on the way, on the loop's short cycle.
FirstLook WatchForMap(Display* display, const EditorChild& child, Start* start) {
  FirstLook look;
  const double end = WallSeconds() + kStateSeconds;
  while (look.pixels.empty() && WallSeconds() < end && child.alive()) {
    ReadFirstFrameCpu(child, start);
    if (XPending(display) == 0) {
      AwaitDisplay(display);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != MapNotify || event.xmap.override_redirect) continue;
    if (!IsEditorWindow(display, event.xmap.window)) continue;
    look.window = event.xmap.window;
    look.pixels = WindowPixels(display, look.window, &look.width, &look.height);
    look.mappedMs = EpochMs();
    if (look.pixels.empty()) {
      std::fprintf(stderr, "the window's pixels could not be read (%d X errors)\n", gXErrors);
    }
  }
  return look;
}

// The shares of the first look's pixels that are black, that the drawn frame shows alike, and
// that have the colour of its first pixel, into `start`.
void CompareLooks(const std::vector<uint32_t>& first, const std::vector<uint32_t>& drawn,
                  Start* start) {
  size_t black = 0, same = 0, firstColour = 0;
  for (size_t i = 0; i < first.size(); ++i) {
    black += first[i] == 0;
    same += first[i] == drawn[i];
    firstColour += first[i] == first[0];
  }
  const double count = static_cast<double>(first.size());
  start->blackShare = static_cast<double>(black) / count;
  start->drawnShare = static_cast<double>(same) / count;
  start->firstColourShare = static_cast<double>(firstColour) / count;
}

// The window read again once the editor has drawn its first frame and 20 more, compared with
// its first look, and the times from exec and from the map to the first frame, into `start`.
void MeasureDrawn(Display* display, const EditorChild& child, const FirstLook& first,
                  long long exec, Start* start) {
  child.waitFor([&] { return ReadFirstFrameCpu(child, start); }, kStateSeconds);
  child.waitFrames(20);
  int drawnWidth = 0, drawnHeight = 0;
  const std::vector<uint32_t> drawn =
      WindowPixels(display, first.window, &drawnWidth, &drawnHeight);
  const FrameLog log = child.frames();
  if (log.lines == 0) {
    std::fprintf(stderr, "a start not measured: no frame drawn after the map\n");
    return;
  }
  if (drawn.size() != first.pixels.size()) {
    std::fprintf(stderr, "a start not measured: the window was %dx%d at its map, %dx%d drawn\n",
                 first.width, first.height, drawnWidth, drawnHeight);
    return;
  }
  CompareLooks(first.pixels, drawn, start);
  start->execToFrameMs = static_cast<double>(log.firstMs - exec);
  start->mapToFrameMs = static_cast<double>(log.firstMs - first.mappedMs);
  start->ran = true;
}

// One start: the root's children watched for the editor's window being mapped, its pixels
// read at once, then again after its first drawn frame.
Start OneStart(const TimingRun& run, const std::filesystem::path& work) {
  Start start;
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "a start not measured: the display could not be opened\n");
    return start;
  }
  XSetErrorHandler(CountXError);
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  const long long exec = EpochMs();
  const EditorChild child = StartEditor(run.editor, work);
  const FirstLook first = WatchForMap(display, child, &start);
  if (first.pixels.empty()) {
    std::fprintf(stderr, "a start not measured: %s\n",
                 child.alive() ? "its window was not seen mapped" : "the editor ended first");
  } else {
    MeasureDrawn(display, child, first, exec, &start);
  }
  Stop(child.pid());
  XCloseDisplay(display);
  return start;
}

}  // namespace

HeldDisplay::HeldDisplay() {
  const double end = WallSeconds() + kStateSeconds;
  while ((display_ = XOpenDisplay(nullptr)) == nullptr && WallSeconds() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

HeldDisplay::~HeldDisplay() {
  if (display_) XCloseDisplay(display_);
}

bool MeasureStart(const TimingRun& run) {
  // The first start fills the shader cache when it is cold; the figures are of warm starts.
  const int starts = run.quick ? 1 : 7;
  std::printf("editor start (%d warm start%s after one to warm the caches):\n", starts,
              starts == 1 ? "" : "s");
  OneStart(run, run.folder / "start-warm");
  std::vector<double> exec, mapToFrame, cpu;
  int black = 0, drawn = 0, plain = 0, measured = 0;
  for (int i = 0; i < starts; ++i) {
    const Start start = OneStart(run, run.folder / ("start-" + std::to_string(i)));
    if (!start.ran) continue;
    ++measured;
    exec.push_back(start.execToFrameMs);
    mapToFrame.push_back(start.mapToFrameMs);
    if (start.cpuToFrameSeconds >= 0) cpu.push_back(start.cpuToFrameSeconds);
    if (start.blackShare > 0.9) {
      ++black;
    } else if (start.drawnShare > 0.99) {
      ++drawn;
    } else if (start.firstColourShare > 0.99) {
      ++plain;
    }
  }
  if (measured == 0) {
    std::printf("  not measured: the editor's window was not seen mapped\n");
    AddSummaryRow("exec to first frame", "not measured", kStartGoal);
    return false;
  }
  std::printf(
      "  first look: %d of %d the drawn frame, %d one colour, %d black "
      "(first frame logged %.0f ms after the map, median)\n"
      "      goal: the drawn frame, or at least the editor's background colour; never black\n",
      drawn, measured, plain, black, Median(mapToFrame));
  std::printf(
      "  exec to first drawn frame %.0f ms (median; fastest %.0f), %.2f s CPU (median)\n"
      "      goal: <= 300 ms and <= 0.3 s CPU on a quiet machine\n",
      Median(exec), *std::min_element(exec.begin(), exec.end()), Median(cpu));
  AddSummaryRow("exec to first frame",
                Text("%.0f ms (fastest %.0f), %.2f s CPU (medians of %d starts)", Median(exec),
                     *std::min_element(exec.begin(), exec.end()), Median(cpu), measured),
                kStartGoal);
  return true;
}

}  // namespace qil::test
