// The editor's figures where a user feels time: a score playing (CPU per frame against an idle
// frame, note-on spacing), a screen recording (frame rate, main-thread CPU per frame, the
// file's length against the time recorded, the frame gap at the key) and the start (the
// window's first look, exec to the first drawn frame). Each prints its rows with their goals.
// The benchmark's own thread; each starts and stops the editors it measures.
#pragma once

#include <filesystem>
#include <string>

struct _XDisplay;

namespace qil::test {

// A connection to the display held while the benchmark runs. An X server started without
// -noreset resets each time its last client leaves, and an editor or a start that connects
// during the reset is refused the display; while this connection stands, that never happens.
// It waits as long as for any state until the display takes it.
class HeldDisplay {
 public:
  HeldDisplay();
  ~HeldDisplay();
  HeldDisplay(const HeldDisplay&) = delete;
  HeldDisplay& operator=(const HeldDisplay&) = delete;

 private:
  _XDisplay* display_ = nullptr;
};

// How long and how often each row measures: a quick run is what CTest runs.
struct TimingRun {
  std::string editor;            // the editor's executable
  std::filesystem::path folder;  // where each run gets a working folder
  bool quick = false;
};

// False when a row could not be measured.
bool MeasurePlayback(const TimingRun& run);
bool MeasureRecording(const TimingRun& run);
bool MeasureStart(const TimingRun& run);

}  // namespace qil::test
