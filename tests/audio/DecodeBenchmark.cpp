// Speed of audio decoding against real time: MP3 through the media component and through the
// MP3 component (libmpg123), AAC in MPEG-4 through the media component, each from a 30-second
// 44.1 kHz stereo file made here. Prints the times real time beside the goal (200x);
// QIL_DECODE_BENCH_SECONDS sets the time spent on each (default 0.3 s).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "EncodeForTest.hpp"
#include "audio/CMF.hpp"
#include "audio/CMP3.hpp"
#include "io/ByteArray.hpp"
#include "support/TestFiles.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kGoal = 200.0;
constexpr double kSeconds = 30.0;

// Decodes until `seconds` have passed (at least once); the audio decoded per wall second, in
// seconds of audio, and the frames of one decode.
std::pair<double, uint64_t> RealTimeFactor(double seconds,
                                           const std::function<qil::Wave()>& decode) {
  double audio = 0;
  uint64_t frames = 0;
  const auto start = Clock::now();
  auto now = start;
  do {
    const qil::Wave wave = decode();
    frames = wave.size();
    audio += static_cast<double>(wave.size()) / wave.samplingRate();
    now = Clock::now();
  } while (now - start < std::chrono::duration<double>(seconds));
  return {audio / std::chrono::duration<double>(now - start).count(), frames};
}

}  // namespace

int main() {
  const char* env = std::getenv("QIL_DECODE_BENCH_SECONDS");
  const double seconds = env ? std::atof(env) : 0.3;
  qil::test::TempDirectory dir("decode-bench");
  const std::string mp3Path = dir.file("tone.mp3");
  const std::string aacPath = dir.file("tone.m4a");
  for (const auto& [path, codec, container] :
       {std::tuple{mp3Path, "libmp3lame", "mp3"}, std::tuple{aacPath, "aac", "ipod"}}) {
    qil::test::ToneFile tone;
    tone.codec = codec;
    tone.container = container;
    tone.seconds = kSeconds;
    const std::string error = qil::test::WriteToneFile(path, tone);
    if (!error.empty()) {
      std::printf("cannot make %s: %s\n", path.c_str(), error.c_str());
      return 1;
    }
  }
  const std::string mp3Bytes = qil::test::ReadFile(mp3Path);
  const std::string aacBytes = qil::test::ReadFile(aacPath);

  qil::CMF mf;
  qil::CMP3 mp3;
  if (!mf.init()) return 1;
  mp3.init();
  struct Case {
    const char* name;
    std::function<qil::Wave()> decode;
  };
  const Case cases[] = {
      {"MP3, media component",
       [&] {
         qil::ByteArray reader(mp3Bytes.data(), mp3Bytes.size());
         return mf.decodeReader(reader);
       }},
      {"MP3, libmpg123",
       [&] {
         qil::ByteArray reader(mp3Bytes.data(), mp3Bytes.size());
         return mp3.decode(reader);
       }},
      {"AAC, media component",
       [&] {
         qil::ByteArray reader(aacBytes.data(), aacBytes.size());
         return mf.decodeReader(reader);
       }},
  };
  bool decoded = true;
  for (const Case& c : cases) {
    if (std::string(c.name).find("libmpg123") != std::string::npos && !mp3.isAvailable()) {
      std::printf("%-22s  skipped: %s is not installed\n", c.name, qil::CMP3::kLibraryName);
      continue;
    }
    const auto [factor, frames] = RealTimeFactor(seconds, c.decode);
    std::printf("%-22s  %8.0fx real time  (goal >= %.0fx)  %s\n", c.name, factor, kGoal,
                factor >= kGoal ? "ok" : "below goal");
    // A decode that gives nothing measures nothing.
    if (frames < static_cast<uint64_t>(kSeconds * 44100 * 0.99)) decoded = false;
  }
  return decoded ? 0 : 1;
}
