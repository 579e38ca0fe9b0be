// Speed of the standard MIDI file player: loading a 1 MB file (read, merge, note lists), and
// how late each event leaves while a song plays in real time (mean, 99.9th percentile and worst,
// in counters) and what the player thread's waits cost in CPU meanwhile.
// Run briefly by ctest ("midi_benchmarks"); QIL_MIDI_BENCH_SECONDS sets the length of the
// played song (default 2; 60 for the full figure).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/CMidi.hpp"
#include "platform/MidiFile.hpp"
#include "platform/SmfBuilder.hpp"
#include "support/TestFiles.hpp"

namespace qil {
namespace {

using Clock = std::chrono::steady_clock;

class TimedDevice : public os::MidiDevice {
 public:
  explicit TimedDevice(std::vector<Clock::time_point>& noteOns) : noteOns_(noteOns) {}
  uint32_t shortMsg(uint32_t word) override {
    if ((word & 0xF0) == 0x90 && (word >> 16 & 0x7F) != 0) noteOns_.push_back(Clock::now());
    return os::kMidiNoError;
  }
  uint32_t longMsg(std::span<const uint8_t>) override { return os::kMidiNoError; }

 private:
  std::vector<Clock::time_point>& noteOns_;
};

class TimedSystem : public os::MidiSystem {
 public:
  explicit TimedSystem(std::vector<Clock::time_point>& noteOns) : noteOns_(noteOns) {}
  uint32_t numDevs() override { return 1; }
  uint32_t open(std::unique_ptr<os::MidiDevice>* device, os::MidiNoticeSink) override {
    *device = std::make_unique<TimedDevice>(noteOns_);
    return os::kMidiNoError;
  }

 private:
  std::vector<Clock::time_point>& noteOns_;
};

// 16 tracks of notes with running status until the file reaches `bytes`.
std::vector<uint8_t> BigFile(size_t bytes) {
  std::vector<test::SmfTrack> tracks(16);
  tracks[0].tempo(0, 400000);
  size_t size = 0;
  for (uint32_t i = 0; size < bytes; ++i) {
    test::SmfTrack& t = tracks[i % 16];
    const uint8_t channel = uint8_t(i % 16);
    t.event(i % 7, {uint8_t(0x90 | channel), uint8_t(36 + i % 60), 0x50});
    t.event(3, {uint8_t(36 + i % 60), 0x00});
    size += 7;  // two deltas of one byte, a status and three data bytes
  }
  for (auto& t : tracks) t.end();
  return test::MakeSmf(1, 480, tracks);
}

void LoadMegabyteFile(benchmark::State& state) {
  test::TempDirectory dir("qil-midi-bench");
  const std::string path = dir.file("big.mid");
  const std::vector<uint8_t> bytes = BigFile(1 << 20);
  test::WriteFile(path, std::string(bytes.begin(), bytes.end()));
  std::vector<Clock::time_point> unused;
  CMidi midi(std::make_unique<TimedSystem>(unused));
  for (auto _ : state) {
    if (!midi.open(FromUTF8(path))) state.SkipWithError("the file did not load");
  }
  state.counters["file_bytes"] = double(bytes.size());
  midi.close();
}
BENCHMARK(LoadMegabyteFile)->Unit(benchmark::kMillisecond);

// A note every 10 ms of a song of QIL_MIDI_BENCH_SECONDS seconds, played at speed 1: the
// lateness of each note-on against the start of play plus its song time.
void PlaybackLateness(benchmark::State& state) {
  const char* env = std::getenv("QIL_MIDI_BENCH_SECONDS");
  const int seconds = std::max(1, env ? std::atoi(env) : 2);
  const uint32_t notes = uint32_t(seconds) * 100;
  // 480 ticks a quarter at 100000 us a quarter: 24 ticks are 5 ms, so each note sounds 5 ms
  // and the next starts 10 ms after it.
  test::SmfTrack track;
  track.tempo(0, 100000);
  for (uint32_t i = 0; i < notes; ++i) {
    track.event(i == 0 ? 0 : 24, {0x90, uint8_t(40 + i % 40), 0x50});
    track.event(24, {0x80, uint8_t(40 + i % 40), 0x00});
  }
  track.end();
  const std::vector<uint8_t> bytes = test::MakeSmf(0, 480, {track});
  test::TempDirectory dir("qil-midi-bench");
  const std::string path = dir.file("timed.mid");
  test::WriteFile(path, std::string(bytes.begin(), bytes.end()));
  for (auto _ : state) {
    std::vector<Clock::time_point> noteOns;
    noteOns.reserve(notes + 16);
    CMidi midi(std::make_unique<TimedSystem>(noteOns));
    if (!midi.open(FromUTF8(path))) {
      state.SkipWithError("the file did not load");
      return;
    }
    const Clock::time_point start = Clock::now();
    const std::clock_t cpuStart = std::clock();
    midi.play(false);
    while (!midi.isPaused()) test::Sleep(20);  // the end of the song pauses the player
    // The process's CPU while playing is the player thread's: this thread only sleeps.
    const double cpuSeconds = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const double playSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    midi.close();
    // Each note is due 10 ms after the one before it on the song clock, which starts when the
    // player thread does and sends the first note at once: lateness counts from the first
    // note, and the thread's start is a counter of its own.
    const size_t n = std::min<size_t>(noteOns.size(), notes);
    std::vector<double> late(n);
    for (size_t i = 0; i < n; ++i) {
      const double due = double(i) * 10000.0;  // us after the first note
      late[i] = std::chrono::duration<double, std::micro>(noteOns[i] - noteOns[0]).count() - due;
    }
    double sum = 0;
    size_t over2ms = 0;
    for (const double l : late) sum += l, over2ms += l > 2000;
    const auto worst = std::max_element(late.begin(), late.end());
    state.counters["start_delay_us"] =
        n ? std::chrono::duration<double, std::micro>(noteOns[0] - start).count() : 0;
    state.counters["worst_note"] = n ? double(worst - late.begin()) : 0;
    state.counters["notes_over_2ms"] = double(over2ms);
    state.counters["notes"] = double(n);
    state.counters["mean_late_us"] = n ? sum / double(n) : 0;
    state.counters["worst_late_us"] = n ? *worst : 0;
    std::vector<double> sorted = late;
    std::sort(sorted.begin(), sorted.end());
    state.counters["p999_late_us"] = n ? sorted[std::min(n - 1, n * 999 / 1000)] : 0;
    state.counters["cpu_core_s_per_s"] = cpuSeconds / playSeconds;
  }
}
BENCHMARK(PlaybackLateness)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qil

BENCHMARK_MAIN();
