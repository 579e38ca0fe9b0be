// Every audio file writer (WAV, Ogg Vorbis, Ogg Opus, and MP3, AAC and WMA through the media
// component) replaces its file safely under every attack of the shared table, an encoder that
// fails leaves the old file, and the work folder of a killed encode goes at the next start.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "audio/CMF.hpp"
#include "audio/CSoundTouch.hpp"
#include "audio/Wave.hpp"
#include "audio/WaveWriter.hpp"
#include "os/media/AudioEncoder.hpp"
#include "support/CapturingLogger.hpp"
#include "support/ReplacementAttacks.hpp"

namespace qil {
namespace {

ComponentTable MediaAndStretcher() {
  ComponentTable t{};
  t[SlotIndex(ComponentSlot::MF)] = [] { return MakeComponent<CMF>(); };
  t[SlotIndex(ComponentSlot::SoundTouch)] = [] { return MakeComponent<CSoundTouch>(); };
  return t;
}

Wave ShortTone() {
  return Wave(
      0.1, [](double t) { return 0.5 * std::sin(2 * std::numbers::pi * 440 * t); }, 44100);
}

TEST(AudioFileReplacement, EveryWriterKeepsTheOldFileUnderEveryAttack) {
  test::LoggerEngine engine{MediaAndStretcher()};
  auto& mf = *static_cast<CMF*>(engine.engine().get<IQuillonMF>());
  ASSERT_TRUE(mf.init());
  const Wave tone = ShortTone();
  const auto save = [&tone](const std::string& path) { return tone.save(FromUTF8(path)); };
  // The media layer's encoder of that name missing: the transcode fails after its work file.
  const auto withoutEncoder = [&tone](std::string& name) {
    return [&tone, &name](const std::string& path) {
      const std::string kept = name;
      name = "none";
      const bool saved = tone.save(FromUTF8(path));
      name = kept;
      return saved;
    };
  };
  std::vector<test::FileWriterUnderAttack> writers = {
      {"WAV", "clip.wav", save, {}},
      {"Ogg Vorbis", "clip.ogg", save, {}},
      // The encoders of the media layer start from a WAV in a work folder.
      {"MP3", "clip.mp3", save, withoutEncoder(os::media::AudioEncoderNames::mp3), {}, true},
      {"AAC", "clip.m4a", save, withoutEncoder(os::media::AudioEncoderNames::aac), {}, true},
      {"WMA", "clip.wma", save, withoutEncoder(os::media::AudioEncoderNames::wma), {}, true},
  };
  // The Opus writer converts the clip through the time-stretch library, where it is installed.
  if (static_cast<CSoundTouch*>(engine.engine().get<IQuillonSoundTouch>())->isAvailable()) {
    writers.push_back({"Ogg Opus", "clip.opus", save, {}});
  }
  for (const test::FileWriterUnderAttack& writer : writers) test::RunReplacementAttacks(writer);
}

}  // namespace
}  // namespace qil
