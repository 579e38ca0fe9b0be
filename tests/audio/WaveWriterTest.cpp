// The extension table and the RIFF/WAVE writer: header bytes, sample coding, write failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>

#include <vorbis/vorbisfile.h>

#include "FullWriter.hpp"
#include "audio/CFFT.hpp"
#include "audio/Wave.hpp"
#include "audio/WaveWriter.hpp"
#include "io/BinaryWriter.hpp"
#include "io/MemoryWriter.hpp"
#include "support/TestFiles.hpp"

namespace qil {
namespace {

// Reads little-endian bytes. The top byte is widened to unsigned before its shift, because as an
// int a value of 0x80 or more would be shifted into the sign bit.
uint32_t U32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint16_t U16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Saves into memory and hands back the bytes as a vector for indexing. The check is an EXPECT
// because ASSERT macros cannot be used in a function that returns a value; after a failed save the
// callers' size checks stop the test.
std::vector<uint8_t> Written(const Wave& wave, WAVEFormat format) {
  MemoryWriter writer;
  EXPECT_TRUE(SaveWAV(wave, writer, format));
  ByteArray bytes = writer.takeByteArray();
  return {bytes.data(), bytes.data() + bytes.size()};
}

// Only the last extension counts, in either case, and it must match in full: "a.ogg.txt" and
// "a.wave" are Unknown. A bare "wav" without a dot is a name, not an extension.
TEST(AudioFormatTest, TakenFromTheExtension) {
  for (const auto& [path, format] : std::initializer_list<std::pair<const char16_t*, AudioFormat>>{
           {u"a.wav", AudioFormat::WAVE},
           {u"dir.x/B.WAV", AudioFormat::WAVE},
           {u"a.opus", AudioFormat::OggOpus},
           {u"a.ogg", AudioFormat::OggVorbis},
           {u"a.mp3", AudioFormat::MP3},
           {u"a.m4a", AudioFormat::AAC},
           {u"a.wma", AudioFormat::WMA},
           {u"a.wave", AudioFormat::Unknown},
           {u"a.ogg.txt", AudioFormat::Unknown},
           {u"wav", AudioFormat::Unknown},
           {u"", AudioFormat::Unknown}}) {
    EXPECT_EQ(GetAudioFormatFromExtension(path), format) << ToUTF8(path);
  }
}

// One stereo frame holds 2 * bytes of data behind a 44-byte header. For Stereo32F that is 8 data
// bytes, a file of 52, and a RIFF size of 44, since that field leaves out the first 8 bytes of the
// file. The tag is 1 for integer samples and 3 for float ones.
TEST(WaveWriterTest, HeaderOfEachSampleFormat) {
  Wave one(1);
  one.setSamplingRate(22050);
  struct Case {
    WAVEFormat format;
    uint16_t tag;
    uint32_t bytes;
  };
  for (const Case& c : {Case{WAVEFormat::Stereo8U, 1, 1}, Case{WAVEFormat::Stereo16S, 1, 2},
                        Case{WAVEFormat::Stereo32F, 3, 4}}) {
    const std::vector<uint8_t> f = Written(one, c.format);
    ASSERT_EQ(f.size(), 44u + 2 * c.bytes);
    EXPECT_EQ(std::memcmp(&f[0], "RIFF", 4), 0);
    EXPECT_EQ(U32(&f[4]), 36 + 2 * c.bytes);
    EXPECT_EQ(std::memcmp(&f[8], "WAVEfmt ", 8), 0);
    EXPECT_EQ(U32(&f[16]), 16u);
    EXPECT_EQ(U16(&f[20]), c.tag);
    EXPECT_EQ(U16(&f[22]), 2u);
    EXPECT_EQ(U32(&f[24]), 22050u);
    // Bytes per second are rate * channels * bytes per sample, so Stereo16S gives 22050 * 2 * 2 =
    // 88200.
    EXPECT_EQ(U32(&f[28]), 22050u * 2 * c.bytes);
    EXPECT_EQ(U16(&f[32]), 2 * c.bytes);
    EXPECT_EQ(U16(&f[34]), 8 * c.bytes);
    EXPECT_EQ(std::memcmp(&f[36], "data", 4), 0);
    EXPECT_EQ(U32(&f[40]), 2 * c.bytes);
  }
}

TEST(WaveWriterTest, SampleCodingOverSeveralBlocks) {
  // More than one 16384-frame conversion block, with the extremes at both ends.
  Wave wave(16384 + 3);
  for (uint64_t i = 0; i < wave.size(); ++i) {
    // The left channel wraps around the 16-bit range (i = 4682 gives 32774, stored as -32762) and
    // the right one counts down, so both signs and many values pass through each coding.
    wave[i] = {static_cast<int16_t>(i * 7), static_cast<int16_t>(-static_cast<int32_t>(i))};
  }
  wave[0] = {-32768, 32767};
  wave[wave.size() - 1] = {16384, -32768};

  const std::vector<uint8_t> pcm8 = Written(wave, WAVEFormat::Stereo8U);
  ASSERT_EQ(pcm8.size(), 44 + wave.size() * 2);
  // The 8-bit coding is unsigned: (-32768 + 32768) >> 8 is 0 and (32767 + 32768) >> 8 is 255.
  EXPECT_EQ(pcm8[44], 0);
  EXPECT_EQ(pcm8[45], 255);
  const std::vector<uint8_t> pcm16 = Written(wave, WAVEFormat::Stereo16S);
  ASSERT_EQ(pcm16.size(), 44 + wave.size() * 4);
  // 16-bit samples go out unchanged, so the data must equal the clip's memory byte for byte.
  EXPECT_EQ(std::memcmp(&pcm16[44], wave.data(), wave.size() * 4), 0);
  const std::vector<uint8_t> pcm32 = Written(wave, WAVEFormat::Stereo32F);
  ASSERT_EQ(pcm32.size(), 44 + wave.size() * 8);
  // The check runs over all frames so that a slip at the block boundary, frame 16384, shows. Exact
  // comparison of floats holds because dividing a 16-bit value by 32768, a power of two, loses
  // nothing.
  for (uint64_t i = 0; i < wave.size(); ++i) {
    float lr[2];
    std::memcpy(lr, &pcm32[44 + i * 8], 8);
    ASSERT_EQ(lr[0], wave[i].left / 32768.0f) << i;
    ASSERT_EQ(lr[1], wave[i].right / 32768.0f) << i;
    ASSERT_EQ(pcm8[44 + i * 2], (wave[i].left + 32768) >> 8) << i;
  }
  float last[2];
  std::memcpy(last, &pcm32[pcm32.size() - 8], 8);
  EXPECT_EQ(last[0], 0.5f);
  EXPECT_EQ(last[1], -1.0f);
}

TEST(WaveWriterTest, FailuresAreReported) {
  Wave wave(40000);
  MemoryWriter memory;
  // An empty clip is refused before the header, so the writer must stay untouched.
  EXPECT_FALSE(SaveWAV(Wave(), memory, WAVEFormat::Stereo16S));
  EXPECT_EQ(memory.size(), 0);
  // A write that falls short in the header, in one block, or in the data.
  for (const int64_t limit : {0, 30, 44, 1000, 44 + 16384 * 2 + 5}) {
    for (const WAVEFormat format :
         {WAVEFormat::Stereo8U, WAVEFormat::Stereo16S, WAVEFormat::Stereo32F}) {
      // The 40000 frames need three blocks. The limits stop inside the header, right after it, in
      // the first block, and at 44 + 32768 + 5, which for 8-bit data is five bytes into the second
      // block and for the wider formats still within the first.
      test::FullWriter full(limit);
      EXPECT_FALSE(SaveWAV(wave, full, format)) << limit;
    }
  }
}

TEST(WaveWriterTest, SaveToAPath) {
  test::TempDirectory dir("codecs-wav");
  Wave wave(100);
  for (WaveSample& s : wave) s = {1000, -1000};
  const std::string path = dir.file("out/clip.WAV");
  ASSERT_TRUE(SaveWave(wave, FromUTF8(path)));
  const std::string bytes = test::ReadFile(path);
  // 100 frames in 400 bytes: saving by path writes 16-bit stereo, also for an upper-case
  // extension.
  ASSERT_EQ(bytes.size(), 44u + 400u);
  EXPECT_EQ(std::memcmp(bytes.data() + 44, wave.data(), 400), 0);

  // Nothing to write, no path, or no kind for the extension: false and no file.
  EXPECT_FALSE(SaveWave(Wave(), FromUTF8(dir.file("empty.wav"))));
  EXPECT_FALSE(SaveWave(wave, String()));
  EXPECT_FALSE(SaveWave(wave, FromUTF8(dir.file("clip.xyz"))));
  EXPECT_FALSE(std::filesystem::exists(dir.file("empty.wav")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("clip.xyz")));
  // A path that cannot be created.
  EXPECT_FALSE(SaveWave(wave, FromUTF8(path + "/inside.wav")));
}

// Half amplitude keeps the samples well inside the 16-bit range, so synthesis never wraps and a
// lossy codec has room to overshoot.
Wave Tone(double seconds, double hz, uint32_t rate) {
  return Wave(
      seconds, [hz](double t) { return 0.5 * std::sin(2 * std::numbers::pi * hz * t); }, rate);
}

// The decoded stereo frames of an Ogg Vorbis file, its rate and its comments.
struct Decoded {
  Wave wave;
  std::vector<std::string> comments;
};

Decoded DecodeVorbis(const std::string& path) {
  Decoded d;
  OggVorbis_File file;
  // A file that does not open gives an empty clip without comments, which the callers' size checks
  // then report. ov_clear is needed only after a successful open.
  if (ov_fopen(path.c_str(), &file) != 0) return d;
  const vorbis_info* info = ov_info(&file, -1);
  EXPECT_EQ(info->channels, 2);
  d.wave.setSamplingRate(static_cast<uint32_t>(info->rate));
  const vorbis_comment* comment = ov_comment(&file, -1);
  for (int i = 0; i < comment->comments; ++i) d.comments.emplace_back(comment->user_comments[i]);
  std::vector<WaveSample> frames;
  char buffer[4096];
  int section = 0;
  long got = 0;
  // Asks for little-endian, 2-byte, signed samples, so a stereo frame is 4 bytes and matches
  // WaveSample. The result is a byte count; 0 at the end and a negative error both stop the loop,
  // and an error then shows as a clip that is too short.
  while ((got = ov_read(&file, buffer, sizeof(buffer), 0, 2, 1, &section)) > 0) {
    const size_t at = frames.size();
    frames.resize(at + got / 4);
    std::memcpy(&frames[at], buffer, got / 4 * 4);
  }
  ov_clear(&file);
  d.wave.resize(frames.size());
  std::copy(frames.begin(), frames.end(), d.wave.begin());
  return d;
}

// Gives the index of the strongest bin, the first one on a tie; the caller multiplies it by the
// resolution to get hertz.
uint32_t PeakBin(const FFTResult& r) {
  return static_cast<uint32_t>(std::max_element(r.buffer, r.buffer + r.size) - r.buffer);
}

TEST(OggVorbisWriterTest, RoundTripKeepsLengthRateToneAndTags) {
  test::TempDirectory dir("codecs-ogg");
  CFFT fft;
  ASSERT_TRUE(fft.init());
  struct Case {
    uint32_t rate;
    int32_t quality;
    std::optional<LoopRange> loop;
  };
  // The loops cover none, one inside the clip, and one that spans it exactly: 0 + 48000 equals the
  // frame count and must still be accepted.
  for (const Case& c : {Case{44100, 60, std::nullopt}, Case{22050, 0, LoopRange{100, 5000}},
                        Case{48000, 100, LoopRange{0, 48000}}}) {
    const Wave tone = Tone(1.0, 1000.0, c.rate);
    const std::string path = dir.file("tone" + std::to_string(c.rate) + ".ogg");
    {
      // The writer has a block of its own and is closed before decoding, so that the whole file is
      // on disk when the decoder opens it.
      BinaryWriter writer(FromUTF8(path), OpenMode::Truncate);
      ASSERT_TRUE(SaveOggVorbis(tone, writer, c.quality, c.loop));
      ASSERT_TRUE(writer.close());
    }
    const Decoded d = DecodeVorbis(path);
    EXPECT_EQ(d.wave.samplingRate(), c.rate);
    EXPECT_EQ(d.wave.size(), tone.size());
    // The order matters, as the lists are compared whole: the encoder tag first, then the loop's
    // start and length, and these two only when a loop was given.
    std::vector<std::string> expected{"ENCODER=Quillon"};
    if (c.loop) {
      expected.push_back("LOOPSTART=" + std::to_string(c.loop->start));
      expected.push_back("LOOPLENGTH=" + std::to_string(c.loop->length));
    }
    EXPECT_EQ(d.comments, expected);
    const FFTResult r = fft.analyzeWave(d.wave, 20000, FFTSampleLength::SL8K);
    // The tone need not fall on a bin's centre, so two bins of distance are allowed.
    EXPECT_NEAR(PeakBin(r) * r.resolution, 1000.0, 2 * r.resolution) << c.rate;
  }
}

TEST(OggVorbisWriterTest, RefusesBadLoopsAndReportsShortWrites) {
  const Wave tone = Tone(0.5, 440.0, 44100);
  // The tone has 22050 frames. The first loop starts one past the end, the second ends at 22100,
  // and in the third 1 + UINT64_MAX wraps to 0, which a plain test of start + length against the
  // size would let through.
  for (const LoopRange loop :
       {LoopRange{22051, 0}, LoopRange{100, 22000}, LoopRange{1, UINT64_MAX}}) {
    MemoryWriter memory;
    EXPECT_FALSE(SaveOggVorbis(tone, memory, 60, loop));
    EXPECT_EQ(memory.size(), 0);
  }
  for (const int64_t limit : {0, 10, 4000}) {
    test::FullWriter full(limit);
    EXPECT_FALSE(SaveOggVorbis(tone, full, 60)) << limit;
  }
}

TEST(OggVorbisWriterTest, SavedFromThePathExtension) {
  test::TempDirectory dir("codecs-ogg");
  const Wave tone = Tone(0.25, 440.0, 32000);
  ASSERT_TRUE(SaveWave(tone, FromUTF8(dir.file("a.ogg"))));
  const Decoded d = DecodeVorbis(dir.file("a.ogg"));
  EXPECT_EQ(d.wave.size(), tone.size());
  EXPECT_EQ(d.wave.samplingRate(), 32000u);
}

}  // namespace
}  // namespace qil
