// The long-score rows: open and save of 100,000 and 1,000,000 columns through the editor.
#include "LongScoreBench.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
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

// Rounds of each measure; the median is printed.
constexpr int kRounds = 3;

constexpr char kOpenSaveGoal[] = "<= 150 ms each, quiet and under stress";

// Writes a score of `columns` columns with varied pitches, lengths, dots, rests and played
// strings to `path`.
bool WriteLongScore(int32_t columns, const std::filesystem::path& path) {
  LkScore score;
  score.clear();
  score.columns.edit().reserve(static_cast<size_t>(columns));
  static const int32_t kLengths[] = {4, 8, 8, 16, 2, 4};
  for (int32_t i = 0; i < columns; ++i) {
    const uint8_t pitch = static_cast<uint8_t>(48 + (i * 7) % 36);
    score.addColumn(pitch, kLengths[i % 6], i % 11 == 10 ? 1 : 0,
                    i % 17 == 16 ? kNoteRest : kNoteSound);
    score.setStringMute(false, i, i % 6);
  }
  LkSettings settings;
  LkPitchTable pitches;
  return LkScoreFile().writeScoreFile(FromUTF8(path.string()), score, settings, pitches);
}

// The times of the frame log's lines, in epoch milliseconds.
std::vector<long long> FrameTimes(const std::filesystem::path& log) {
  std::vector<long long> times;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    long long frame = 0, ms = 0;
    if (std::sscanf(line.c_str(), "%lld %lld", &frame, &ms) == 2) times.push_back(ms);
  }
  return times;
}

// The frames after `t0`, read a dozen frames after the work was seen done, hold the one that did
// it (the editor opens or saves inside one frame's update, so no frame is drawn meanwhile): the
// one ending the longest stretch without a frame. Milliseconds from t0 to its end, and the
// stretch.
struct Stretch {
  double toFrameMs = -1;
  double longestMs = -1;
};
Stretch WorkFrame(const std::vector<long long>& times, long long t0) {
  Stretch best;
  const auto first = std::upper_bound(times.begin(), times.end(), t0);
  if (first == times.begin() || first == times.end()) return best;
  for (auto at = first; at != times.end(); ++at) {
    const double gap = static_cast<double>(*at - *(at - 1));
    if (gap > best.longestMs) {
      best.longestMs = gap;
      best.toFrameMs = static_cast<double>(*at - t0);
    }
  }
  return best;
}

// The file's inode, or 0: a replaced file has a new one.
unsigned long long Inode(const std::filesystem::path& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<unsigned long long>(st.st_ino) : 0;
}

struct LongFigures {
  bool ran = false;
  double megabytes = 0;
  std::vector<Stretch> opens, saves;
  // The idle editor's CPU per drawn frame with the score open (ms; negative until measured).
  double idleFrameMs = -1;
};

// CPU per drawn frame of the idle editor over `seconds`, the pointer resting outside its window;
// negative when no frame was drawn or a thread came or went.
double IdleFrameMs(const EditorChild& child, double seconds) {
  Xdotool("mousemove 1279 1023");
  child.waitFrames(10);
  const ThreadsCpu before = LiveThreadsCpu(child.pid());
  const long long frames = child.frames().lines;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const ThreadsCpu after = LiveThreadsCpu(child.pid());
  const long long drawn = child.frames().lines - frames;
  if (drawn <= 0 || before.threads != after.threads) return -1;
  return (after.seconds - before.seconds) * 1e3 / static_cast<double>(drawn);
}

// Starts the editor in `work` on a copy of `score`, opens the copy through File > Open (the open
// dialog answered by QIL_DIALOG_ANSWERS, so the time is the editor's own) and saves it with
// Ctrl+S, once each; a fresh editor each round, as a user opens a score.
bool MeasureRound(const std::string& editor, const std::filesystem::path& work,
                  const std::filesystem::path& score, bool quick, LongFigures& figures) {
  std::error_code error;
  std::filesystem::remove_all(work, error);
  std::filesystem::create_directories(work, error);
  const std::filesystem::path copy = work / score.filename();
  std::filesystem::copy_file(score, copy, error);
  if (error) return false;
  figures.megabytes = static_cast<double>(std::filesystem::file_size(copy, error)) / 1e6;
  std::ofstream(work / "answers") << "open " << copy.string() << "\n";
  const EditorChild child =
      StartEditor(editor, work, {{"QIL_DIALOG_ANSWERS", (work / "answers").string()}});
  if (child.pid() < 0) return false;
  const std::string window = child.waitFor([&] { return child.frames().lines > 0; }, kStateSeconds)
                                 ? FindEditorWindow(child, kStateSeconds)
                                 : "";
  const std::string named = std::string(kCaption) + " - " + copy.filename().string();
  bool ok = !window.empty();
  if (ok) {
    Xdotool("windowactivate --sync " + window);
    Xdotool("windowfocus --sync " + window);
    child.waitFrames(3);
    // File, then its Open item, timed from the release that pushes it.
    Xdotool("mousemove --window " + window + " 35 12");
    child.waitFrames(3);
    Xdotool("click 1");
    child.waitFrames(3);
    Xdotool("mousemove --window " + window + " 89 39");
    child.waitFrames(3);
    Xdotool("mousedown 1");
    child.waitFrames(3);
    const long long t0 = EpochMs();
    Xdotool("mouseup 1");
    ok =
        child.waitFor([&] { return Xdotool("getwindowname " + window) == named; }, kStateSeconds) &&
        child.waitFrames(12);
    if (ok) figures.opens.push_back(WorkFrame(FrameTimes(child.frameLog()), t0));
    if (ok && figures.idleFrameMs < 0) figures.idleFrameMs = IdleFrameMs(child, quick ? 0.3 : 1.5);
  }
  if (ok) {
    Xdotool("windowfocus --sync " + window);
    child.waitFrames(3);
    const unsigned long long before = Inode(copy);
    Xdotool("keydown ctrl");
    child.waitFrames(2);
    const long long t0 = EpochMs();
    Xdotool("keydown s");
    child.waitFrames(3);
    Xdotool("keyup s");
    Xdotool("keyup ctrl");
    ok = child.waitFor([&] { return Inode(copy) != before && Inode(copy) != 0; }, 120) &&
         child.waitFrames(12);
    if (ok) figures.saves.push_back(WorkFrame(FrameTimes(child.frameLog()), t0));
  }
  ok = ok && child.alive();
  Stop(child.pid());
  return ok;
}

LongFigures MeasureScore(const std::string& editor, const std::filesystem::path& work,
                         const std::filesystem::path& score, bool quick) {
  LongFigures figures;
  figures.ran = true;
  for (int round = 0; figures.ran && round < kRounds; ++round) {
    figures.ran = MeasureRound(editor, work, score, quick, figures);
  }
  return figures;
}

// The speed goals' row of the idle editor's CPU per frame on the long score of `columns`
// columns, against the one-column or the default score's.
void AddIdleFrameRow(int32_t columns, double idleFrameMs) {
  const std::string ratio = FrameRatioText(idleFrameMs);
  AddSummaryRow(Text("CPU per frame, %d columns", columns), ratio.empty() ? "not measured" : ratio,
                "<= 2x the 1-column frame");
}

}  // namespace

bool MeasureLongScores(const std::string& editor, const std::filesystem::path& dir, bool quick) {
  std::printf(
      "long scores through the editor under Xvfb (median of %d; from the click on File > Open's\n"
      "item or the Ctrl+S key to the first frame after it, and the longest time without a frame):\n"
      "%-9s %8s %12s %12s %12s %12s\n",
      kRounds, "columns", "file MB", "open ms", "no frame ms", "save ms", "no frame ms");
  const std::vector<int32_t> sizes =
      quick ? std::vector<int32_t>{5000} : std::vector<int32_t>{100000, 1000000};
  bool ok = true;
  for (const int32_t columns : sizes) {
    const std::filesystem::path score = dir / ("long-" + std::to_string(columns) + ".csv");
    if (!WriteLongScore(columns, score)) {
      std::printf("%-9d not measured: the score could not be written\n", columns);
      ok = false;
      continue;
    }
    const LongFigures figures =
        MeasureScore(editor, dir / ("long-editor-" + std::to_string(columns)), score, quick);
    std::error_code error;
    std::filesystem::remove(score, error);
    const std::string openSave = Text("%d columns open / save through the editor", columns);
    if (!figures.ran) {
      std::printf("%-9d not measured: the editor did not open or save the score\n", columns);
      AddSummaryRow(openSave, "not measured", kOpenSaveGoal);
      ok = false;
      continue;
    }
    std::vector<double> open, openGap, save, saveGap;
    for (const Stretch& s : figures.opens) {
      open.push_back(s.toFrameMs);
      openGap.push_back(s.longestMs);
    }
    for (const Stretch& s : figures.saves) {
      save.push_back(s.toFrameMs);
      saveGap.push_back(s.longestMs);
    }
    std::printf("%-9d %8.1f %12.0f %12.0f %12.0f %12.0f\n", columns, figures.megabytes,
                Median(open), Median(openGap), Median(save), Median(saveGap));
    if (columns <= 100000) {
      AddSummaryRow(openSave,
                    Text("%.0f / %.0f ms (medians of %d; longest without a frame %.0f / %.0f)",
                         Median(open), Median(save), kRounds, Median(openGap), Median(saveGap)),
                    kOpenSaveGoal);
    }
    if (columns >= 1000000) AddIdleFrameRow(columns, figures.idleFrameMs);
  }
  std::printf(
      "goals: 100,000 columns open and save <= 150 ms each on a quiet machine;\n"
      "       1,000,000 columns no frame gap over 1500 ms while it opens\n");
  return ok;
}

}  // namespace qil::test
