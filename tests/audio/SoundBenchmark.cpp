// Speed of the sound component, rendered through SDL's disk driver: the CPU time that 64 voices
// streaming at once cost per second of sound (against the idle engine), and the delay from a
// play request to its first sample in the output. Prints the figures; QIL_SOUND_BENCH_SECONDS
// sets the seconds of sound measured (default 0.5).
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>
#include <vector>

#include "audio/CSoundTouch.hpp"
#include "audio/CXAudio.hpp"
#include "base/QuillonEngine.hpp"
#include "support/TempDirectory.hpp"

using namespace qil;

namespace {

constexpr double kFrameBytes = 8.0;  // float32 stereo
constexpr double kRate = 48000.0;

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

uintmax_t Size(const std::string& path) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

void WaitForBytes(const std::string& path, uintmax_t bytes) {
  while (Size(path) < bytes) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// CPU seconds spent per second of sound written while `seconds` of sound are rendered.
double CpuPerSecond(const std::string& path, double seconds) {
  const uintmax_t start = Size(path);
  const double cpu = CpuSeconds();
  WaitForBytes(path, start + static_cast<uintmax_t>(seconds * kRate * kFrameBytes));
  const double rendered = static_cast<double>(Size(path) - start) / (kRate * kFrameBytes);
  return (CpuSeconds() - cpu) / rendered;
}

// Starts 64 quiet looping voices; their ids.
std::vector<uint32_t> StartVoices(IQuillonSound& sound) {
  std::vector<uint32_t> ids;
  SoundLoop loop;
  loop.enabled = true;
  for (int i = 0; i < 64; ++i) {
    const double hz = 220.0 + 10.0 * i;
    ids.push_back(sound.create(
        Wave(
            1.0, [hz](double t) { return 0.01 * std::sin(t * hz * std::numbers::pi * 2.0); },
            44100),
        loop, 2.0, false));
    sound.play(ids.back(), 0.0);
  }
  return ids;
}

// Milliseconds of silence in the capture from byte `from` on: the time from a play request
// made when the capture held `from` bytes to its first sample.
double SilenceMs(const std::string& path, uintmax_t from) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(from));
  float frame[2];
  uintmax_t index = 0;
  while (in.read(reinterpret_cast<char*>(frame), sizeof(frame)) && frame[0] == 0.0f) ++index;
  return static_cast<double>(index) / kRate * 1000.0;
}

// Measures and prints the figures on the started sound component writing into `path`; false
// when a voice stopped.
bool Measure(IQuillonSound& sound, const std::string& path, double seconds) {
  // Latency: frames between the output position at the request and the first sound.
  WaitForBytes(path, static_cast<uintmax_t>(0.2 * kRate * kFrameBytes));
  // The tone sounds through the idle figure's time too: an output where nothing sounds is
  // held after a while and writes nothing.
  const uint32_t tone = sound.create(
      Wave(
          2.0 + seconds,
          [](double t) { return 0.5 * std::sin(t * 440.0 * std::numbers::pi * 2.0) + 0.25; },
          44100),
      {}, 1.0, false);
  const uintmax_t before = Size(path);
  sound.play(tone, 0.0);
  WaitForBytes(path, before + static_cast<uintmax_t>(0.5 * kRate * kFrameBytes));

  const double idle = CpuPerSecond(path, seconds);
  const std::vector<uint32_t> ids = StartVoices(sound);
  const double busy = CpuPerSecond(path, seconds);
  int playing = 0;
  for (uint32_t id : ids) playing += sound.isPlaying(id) ? 1 : 0;

  std::printf("voices streaming: %d\n", playing);
  std::printf("CPU per second of sound, idle engine: %.2f%% of one core\n", idle * 100.0);
  std::printf("CPU per second of sound, 64 voices: %.2f%% of one core (%.2f%% above idle)\n",
              busy * 100.0, (busy - idle) * 100.0);
  std::printf("play to first sample written: %.1f ms\n", SilenceMs(path, before));
  return playing == 64;
}

}  // namespace

int main() {
  const char* env = std::getenv("QIL_SOUND_BENCH_SECONDS");
  const double seconds = env ? std::max(0.2, std::atof(env)) : 0.5;
  const test::TempDirectory folder("qil-sound-bench");
  if (folder.path().empty()) {
    std::fprintf(stderr, "no scratch folder\n");
    return 1;
  }
  const std::string path = folder.file("capture.raw");
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
  setenv("SDL_AUDIO_FREQUENCY", "48000", 1);
  ComponentTable table{};
  table[SlotIndex(ComponentSlot::SoundTouch)] = [] { return MakeComponent<CSoundTouch>(); };
  table[SlotIndex(ComponentSlot::Sound)] = [] { return MakeComponent<CXAudio28>(); };
  QuillonEngine engine(table);
  IQuillonSound& sound = *engine.get<IQuillonSound>();
  if (!sound.init()) {
    std::fprintf(stderr, "no audio device\n");
    return 1;
  }
  return Measure(sound, path, seconds) ? 0 : 1;
}
