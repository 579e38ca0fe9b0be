// The MP3 component on libmpg123: MP3 files made with FFmpeg's LAME encoder in the test decoded
// back (rate, length, tone, mono), refused inputs, the library's absence (looked for once for
// the components that share it and named once on stderr), and the reader callbacks' clamps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "EncodeForTest.hpp"
#include "PeakFrequency.hpp"
#include "StderrLines.hpp"
#include "audio/CFFT.hpp"
#include "audio/CMP3.hpp"
#include "audio/Wave.hpp"
#include "io/ByteArray.hpp"
#include "support/CapturingLogger.hpp"
#include "support/TestFiles.hpp"

namespace qil {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

double Rms(const Wave& wave) {
  double sum = 0;
  for (const WaveSample& s : wave) sum += double(s.left) * s.left;
  return wave.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(wave.size()));
}

bool IsEmptyWave(const Wave& wave) {
  return wave.empty() && wave.samplingRate() == 44100;
}

ByteArray ReaderOf(const std::string& bytes) {
  return ByteArray(bytes.data(), bytes.size());
}

class MP3DecodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mp3.init();
    if (!mp3.isAvailable()) GTEST_SKIP() << CMP3::kLibraryName << " is not installed";
  }
  std::string encode(const std::string& name, const test::ToneFile& recipe) {
    const std::string path = dir.file(name);
    EXPECT_EQ(test::WriteToneFile(path, recipe), "") << name;
    return test::ReadFile(path);
  }

  test::LoggerEngine engine;
  test::TempDirectory dir{"decode-mp3"};
  CMP3 mp3;
};

TEST_F(MP3DecodeTest, StartsWithOneInfoLine) {
  EXPECT_THAT(engine.logger().utf8Texts(),
              ElementsAre("MP3 デコーダーは libmpg123 を使用します。"));
  EXPECT_EQ(engine.logger().lines().front().level, LogLevel::Info);
}

TEST_F(MP3DecodeTest, DecodesTheToneAtTheStreamRate) {
  struct Case {
    int rate;
    int channels;
    double hz;
    int bitRate;
  };
  for (const Case& c :
       {Case{44100, 2, 440, 128000}, Case{44100, 1, 1000, 96000}, Case{22050, 2, 440, 64000},
        Case{48000, 1, 700, 128000}, Case{8000, 1, 300, 24000}}) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
    ByteArray reader = ReaderOf(encode("tone.mp3", {.rate = c.rate,
                                                    .channels = c.channels,
                                                    .seconds = 1.0,
                                                    .hz = c.hz,
                                                    .bitRate = c.bitRate}));
    const Wave wave = mp3.decode(reader);
    EXPECT_EQ(wave.samplingRate(), static_cast<uint32_t>(c.rate));
    // The encoder's delay and padding are trimmed by the stream's gapless tag.
    EXPECT_NEAR(static_cast<double>(wave.size()), c.rate, 1152);
    EXPECT_NEAR(test::PeakFrequency(wave), c.hz, 2.0 * c.rate / 8192);
    // Signed 16-bit output: a 0.5 sine has an RMS of 0.354 of full scale.
    EXPECT_NEAR(Rms(wave), 0.354 * 32767, 0.05 * 32767);
    if (c.channels == 1) {
      EXPECT_TRUE(std::all_of(wave.begin(), wave.end(),
                              [](const WaveSample& s) { return s.left == s.right; }));
    }
  }
  EXPECT_THAT(engine.logger().texts().size(), 1u);
}

TEST_F(MP3DecodeTest, LongerStreamsAndReadsInChunks) {
  // More than one 64 KiB chunk, from a reader left at its end by an earlier use.
  ByteArray reader = ReaderOf(encode("long.mp3", {.seconds = 8.0, .hz = 1000}));
  ASSERT_GT(reader.size(), 65536);
  reader.setPos(reader.size());
  const Wave wave = mp3.decode(reader);
  EXPECT_NEAR(static_cast<double>(wave.size()), 8 * 44100.0, 1152);
  EXPECT_NEAR(test::PeakFrequency(wave), 1000.0, 2 * 44100.0 / 8192);
  // The tail is decoded too, not left silent.
  Wave tail;
  tail.resize(8192);
  std::copy(wave.end() - 8192 - 2000, wave.end() - 2000, tail.begin());
  EXPECT_NEAR(Rms(tail), 0.354 * 32767, 0.05 * 32767);
}

TEST_F(MP3DecodeTest, RefusedInputsGiveTheEmptyClipSilently) {
  const std::string good = encode("good.mp3", {.seconds = 0.5});
  ByteArray closed;
  ByteArray empty = ReaderOf("");
  ByteArray text = ReaderOf(std::string(5000, 'x'));
  ByteArray header = ReaderOf(good.substr(0, 3));
  for (ByteArray* reader : {&closed, &empty, &text, &header}) {
    EXPECT_TRUE(IsEmptyWave(mp3.decode(*reader)));
  }
  EXPECT_EQ(engine.logger().texts().size(), 1u);
}

// The system's libmpg123, for a copy that turns up after the component has looked.
constexpr const char* kInstalledLibrary = "/usr/lib/x86_64-linux-gnu/libmpg123.so.0";
constexpr const char* kNamed = "audio: libmpg123 is not available, MP3 cannot be decoded: ";

TEST(MP3ComponentTest, WithoutTheLibraryNothingDecodesAndTheLookIsNotRepeated) {
  test::LoggerEngine engine;
  test::TempDirectory dir{"decode-mp3-absent"};
  const std::string place = dir.file("libmpg123.so.0");
  ASSERT_EQ(test::WriteToneFile(dir.file("a.mp3"), {.seconds = 0.2}), "");
  ByteArray reader = ReaderOf(test::ReadFile(dir.file("a.mp3")));
  test::StderrLines stderrLines;
  const std::shared_ptr<CMP3::Library> library = CMP3::MakeLibrary(place);
  CMP3 mp3(library);
  EXPECT_FALSE(mp3.init());
  EXPECT_FALSE(mp3.isAvailable());
  EXPECT_TRUE(IsEmptyWave(mp3.decode(reader)));
  EXPECT_THAT(engine.logger().texts(), IsEmpty());
  // A library that appears there later is not opened by a second init, nor by another
  // component that shares the library.
  const bool installed = !test::ReadFile(kInstalledLibrary).empty();
  if (installed) {
    test::WriteFile(place, test::ReadFile(kInstalledLibrary));
    EXPECT_FALSE(mp3.init());
    EXPECT_FALSE(mp3.isAvailable());
    EXPECT_TRUE(IsEmptyWave(mp3.decode(reader)));
    CMP3 another(library);
    EXPECT_FALSE(another.init());
    EXPECT_TRUE(IsEmptyWave(another.decode(reader)));
  }
  EXPECT_THAT(engine.logger().texts(), IsEmpty());
  EXPECT_THAT(stderrLines.take(kNamed), ElementsAre(HasSubstr(place)));
  if (!installed) GTEST_SKIP() << kInstalledLibrary << " is missing";
}

// A file that is not there, and one that is there but is not libmpg123: the reason is named once
// on stderr however many components that share the library look, and never in the engine's log.
TEST(MP3ComponentTest, AnUnusableLibraryIsNamedOnceOnStderr) {
  test::TempDirectory dir{"decode-mp3-named"};
  struct Case {
    std::string library;
    std::string named;
  };
  const Case cases[] = {
      {dir.file("libmpg123.so.0"), dir.file("libmpg123.so.0")},
      {"libm.so.6", "libm.so.6 has no function mpg123_init"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    test::LoggerEngine engine;
    test::StderrLines stderrLines;
    const std::shared_ptr<CMP3::Library> library = CMP3::MakeLibrary(c.library);
    for (int component = 0; component < 2; ++component) {
      CMP3 mp3(library);
      EXPECT_FALSE(mp3.init()) << component;
      EXPECT_FALSE(mp3.isAvailable()) << component;
    }
    EXPECT_THAT(stderrLines.take(kNamed), ElementsAre(HasSubstr(c.named)));
    EXPECT_THAT(engine.logger().texts(), IsEmpty());
  }
}

TEST(MP3CallbackTest, SeeksAndReadsStayInsideTheReader) {
  ByteArray reader = ReaderOf("0123456789");
  struct Seek {
    int64_t offset;
    int whence;
    int64_t result;
    int64_t position;
  };
  for (const Seek& s :
       {Seek{4, 0, 4, 4}, Seek{2, 1, 6, 6}, Seek{-3, 2, 7, 7}, Seek{-8, 1, -1, 0},
        Seek{11, 0, -1, 10}, Seek{0, 2, 10, 10}, Seek{3, 0, 3, 3}, Seek{1, 7, -1, 3}}) {
    EXPECT_EQ(CMP3::SeekCallback(&reader, s.offset, s.whence), s.result)
        << s.offset << "," << s.whence;
    EXPECT_EQ(reader.getPos(), s.position);
  }
  char buffer[16] = {};
  reader.setPos(6);
  EXPECT_EQ(CMP3::ReadCallback(&reader, buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(CMP3::ReadCallback(&reader, buffer, sizeof buffer), 0);
}

}  // namespace
}  // namespace qil
