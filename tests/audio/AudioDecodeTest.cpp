// The media component's decoding and tags: files written by our writers or by FFmpeg's
// encoders in the test, decoded back from a path and from a reader; refused inputs and their
// log lines; the entry-point table; the byte stream over a reader.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "EncodeForTest.hpp"
#include "PeakFrequency.hpp"
#include "audio/CFFT.hpp"
#include "audio/CMF.hpp"
#include "audio/Wave.hpp"
#include "audio/WaveWriter.hpp"
#include "io/BinaryWriter.hpp"
#include "io/ByteArray.hpp"
#include "support/CapturingLogger.hpp"
#include "support/TestFiles.hpp"

namespace qil {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

Wave Tone(double seconds, double hz, uint32_t rate, double amplitude = 0.5) {
  return Wave(
      seconds, [&](double t) { return amplitude * std::sin(2 * std::numbers::pi * hz * t); }, rate);
}

// Returns the root mean square of one channel in sample units, where full scale is 32767. A sine
// of amplitude 0.5 gives 0.5 / sqrt(2) = 0.354 of that. An empty wave gives 0, so there is no
// division by a size of zero.
double Rms(const Wave& wave, bool left) {
  double sum = 0;
  for (const WaveSample& s : wave) {
    const double v = left ? s.left : s.right;
    sum += v * v;
  }
  return wave.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(wave.size()));
}

// On Linux ru_maxrss is the process's peak resident size in KiB. It never falls, so the difference
// of two calls shows only growth beyond the highest point reached before the first.
long PeakMemoryKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// What the tests take as a refused decode: no samples, together with a sampling rate of 44100.
// Checking the rate as well tells it from a wave that has a file's own rate but lost its samples.
bool IsEmptyWave(const Wave& wave) {
  return wave.empty() && wave.samplingRate() == 44100;
}

// The length is passed explicitly, so zero bytes inside binary files do not cut the data short.
ByteArray ReaderOf(const std::string& bytes) {
  return ByteArray(bytes.data(), bytes.size());
}

// A plain PCM WAV header of `channels` channels and `bits` bits for `frames` frames.
std::string WavHeader(uint16_t channels, uint16_t bits, uint32_t rate, uint32_t frames) {
  // Bytes per frame over all channels: one channel of 16 bits gives 1 * 16 / 8 = 2, and 6 such
  // frames give 12 bytes of data.
  const uint32_t align = channels * bits / 8;
  const uint32_t data = frames * align;
  std::string h;
  auto u32 = [&](uint32_t v) {
    // WAV numbers are stored low byte first, whatever the host's own order.
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto u16 = [&](uint16_t v) {
    h.push_back(static_cast<char>(v));
    h.push_back(static_cast<char>(v >> 8));
  };
  h += "RIFF";
  // The RIFF size counts what follows this field: 4 bytes of "WAVE", 24 of the fmt chunk, 8 of the
  // data chunk's header, then the samples. That is 36 + data, and 44 bytes of header in all.
  u32(36 + data);
  h += "WAVEfmt ";
  u32(16);
  // Format tag 1 is integer PCM, which needs no more than the 16 bytes of fmt body announced just
  // above.
  u16(1);
  u16(channels);
  u32(rate);
  // Bytes per second: 8000 frames of 2 bytes give 16000.
  u32(rate * align);
  u16(static_cast<uint16_t>(align));
  u16(bits);
  h += "data";
  u32(data);
  return h;
}

// 16-bit samples, interleaved, as little-endian bytes.
std::string Pcm16(const std::vector<int16_t>& samples) {
  std::string bytes(samples.size() * 2, '\0');
  // Copies the samples as they lie in memory, so the bytes are little-endian because the host is.
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

// Gives each test a logger, a temporary folder and an initialised component of its own. The
// component is declared last and so destroyed first, while the logger and the folder still exist.
// Most tests decode a file both ways, by path and through a reader, and then compare the log,
// which gathers lines until a test clears it.
class AudioDecodeTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test decodes with a component
  // that did not start.
  void SetUp() override { ASSERT_TRUE(mf.init()); }

  // Writes with the project's own WAV writer. The close is checked too, because the file is read
  // back right away. The checks are EXPECT since an ASSERT cannot be used in a function that
  // returns a value.
  std::string saveWav(const Wave& wave, WAVEFormat format, const std::string& name) {
    const std::string path = dir.file(name);
    BinaryWriter writer(FromUTF8(path), OpenMode::Truncate);
    EXPECT_TRUE(SaveWAV(wave, writer, format));
    EXPECT_TRUE(writer.close());
    return path;
  }
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = dir.file(name);
    test::WriteFile(path, bytes);
    return path;
  }
  // WriteToneFile reports failure as text, so an empty string means the file was written, and any
  // other text shows up in the test's output.
  std::string tone(const std::string& name, const test::ToneFile& recipe) {
    const std::string path = dir.file(name);
    const std::string error = test::WriteToneFile(path, recipe);
    EXPECT_EQ(error, "") << name;
    return path;
  }
  Wave decodePath(const std::string& path) { return mf.decodeFile(FromUTF8(path)); }
  // Loads the whole file into memory first, so the decoder sees only bytes and gets no path or
  // file name to judge the format by.
  Wave decodeBytes(const std::string& path) {
    ByteArray reader = ReaderOf(test::ReadFile(path));
    return mf.decodeReader(reader);
  }
  std::vector<std::string> log() { return engine.logger().utf8Texts(); }

  test::LoggerEngine engine;
  test::TempDirectory dir{"decode-audio"};
  CMF mf;
};

TEST_F(AudioDecodeTest, WavDecodesFromPathAndReader) {
  const Wave clip = Tone(0.25, 1000, 22050, 0.8);
  struct Case {
    WAVEFormat format;
    // Largest difference from the clip's samples.
    int tolerance;
  };
  // 16-bit samples must come back exactly, and floats may be off by one through rounding. An 8-bit
  // sample keeps 256 levels of the 65536, so one of its steps is 256.
  for (const Case& c : {Case{WAVEFormat::Stereo16S, 0}, Case{WAVEFormat::Stereo32F, 1},
                        Case{WAVEFormat::Stereo8U, 256}}) {
    SCOPED_TRACE(static_cast<int>(c.format));
    const std::string path = saveWav(clip, c.format, "clip.wav");
    for (const Wave& wave : {decodePath(path), decodeBytes(path)}) {
      // The sizes must agree before the loop, which indexes the decoded wave by the clip's length.
      ASSERT_EQ(wave.size(), clip.size());
      EXPECT_EQ(wave.samplingRate(), 22050u);
      int worst = 0;
      for (size_t i = 0; i < clip.size(); ++i) {
        worst = std::max({worst, std::abs(wave[i].left - clip[i].left),
                          std::abs(wave[i].right - clip[i].right)});
      }
      EXPECT_LE(worst, c.tolerance);
    }
  }
  EXPECT_THAT(log(), IsEmpty());
}

TEST_F(AudioDecodeTest, MonoFillsBothChannelsAndSurroundIsMixedToStereo) {
  // Mono: each sample in both channels, unchanged.
  const std::vector<int16_t> mono{0, 1000, -1000, 32767, -32768, 7};
  const std::string monoPath = write("mono.wav", WavHeader(1, 16, 8000, 6) + Pcm16(mono));
  for (const Wave& wave : {decodePath(monoPath), decodeBytes(monoPath)}) {
    ASSERT_EQ(wave.size(), mono.size());
    EXPECT_EQ(wave.samplingRate(), 8000u);
    for (size_t i = 0; i < mono.size(); ++i) {
      // Equality over the extremes 32767 and -32768 shows that filling two channels from one
      // neither scales nor clips.
      EXPECT_EQ(wave[i].left, mono[i]);
      EXPECT_EQ(wave[i].right, mono[i]);
    }
  }
  // Six channels with the tone in the front left only: stereo frames, the tone on the left and
  // nothing on the right (not six channels read as three stereo frames each).
  const std::string surround = tone("six.wav", {.codec = "pcm_s16le",
                                                .container = "wav",
                                                .rate = 48000,
                                                .channels = 6,
                                                .seconds = 0.5,
                                                .hz = 1000,
                                                .firstChannelOnly = true});
  const Wave wave = decodePath(surround);
  // 0.5 s at 48000 is 24000 frames; six channels read as three stereo frames each would give
  // 72000.
  ASSERT_EQ(wave.size(), 24000u);
  EXPECT_EQ(wave.samplingRate(), 48000u);
  EXPECT_GT(Rms(wave, true), 2000.0);
  EXPECT_LT(Rms(wave, false), 50.0);
  // The allowance is two steps of rate / 8192, here 2 * 5.86 = 11.7 Hz. The other tone checks use
  // the same rule with their own rates.
  EXPECT_NEAR(test::PeakFrequency(wave), 1000.0, 2 * 48000.0 / 8192);
}

TEST_F(AudioDecodeTest, CompressedFilesDecodeToTheirToneAndRate) {
  struct Case {
    const char* name;
    test::ToneFile recipe;
    // Allowed difference from the encoded length in frames (encoder delay and padding that
    // the container does not trim).
    double lengthSlack;
  };
  // A rate other than 44100, so that a decoder falling back on a default rate would be noticed.
  Wave vorbis = Tone(1.0, 440, 32000);
  {
    BinaryWriter writer(FromUTF8(dir.file("tone.ogg")), OpenMode::Truncate);
    ASSERT_TRUE(SaveOggVorbis(vorbis, writer, 60));
    ASSERT_TRUE(writer.close());
  }
  const std::string oggPath = dir.file("tone.ogg");
  for (const Wave& wave : {decodePath(oggPath), decodeBytes(oggPath)}) {
    EXPECT_EQ(wave.samplingRate(), 32000u);
    // The decoder drops up to half a short block at the start.
    EXPECT_NEAR(static_cast<double>(wave.size()), static_cast<double>(vorbis.size()), 256);
    EXPECT_NEAR(test::PeakFrequency(wave), 440.0, 2 * 32000.0 / 8192);
  }
  for (const Case& c : {
           Case{"tone.mp3", {.codec = "libmp3lame", .container = "mp3"}, 0},
           Case{"mono22k.mp3",
                {.codec = "libmp3lame", .container = "mp3", .rate = 22050, .channels = 1},
                0},
           Case{"tone.m4a", {.codec = "aac", .container = "ipod", .hz = 1000}, 2048},
           Case{"tone.aac", {.codec = "aac", .container = "adts", .rate = 48000}, 2048},
           Case{"tone.opus", {.codec = "libopus", .container = "ogg", .rate = 48000}, 0},
       }) {
    SCOPED_TRACE(c.name);
    const std::string path = tone(c.name, c.recipe);
    for (const Wave& wave : {decodePath(path), decodeBytes(path)}) {
      EXPECT_EQ(wave.samplingRate(), static_cast<uint32_t>(c.recipe.rate));
      // The extra 1 absorbs rounding, so a slack of 0 still demands the encoded length to within a
      // frame. The AAC cases allow 2048, which is two AAC frames of 1024 samples.
      EXPECT_NEAR(static_cast<double>(wave.size()), c.recipe.seconds * c.recipe.rate,
                  c.lengthSlack + 1);
      EXPECT_NEAR(test::PeakFrequency(wave), c.recipe.hz, 2.0 * c.recipe.rate / 8192);
      // A 0.5 sine: RMS of 0.354 of full scale in both channels.
      EXPECT_NEAR(Rms(wave, true), 0.354 * 32767, 0.05 * 32767);
      // The right channel is held against the left rather than against the theory, with a tighter
      // bound, so the mono file must fill both sides alike.
      EXPECT_NEAR(Rms(wave, false), Rms(wave, true), 0.01 * 32767);
    }
  }
  EXPECT_THAT(log(), IsEmpty());
}

// Each refused input must give the empty wave and exactly one log line per attempt. The line
// depends on how far the decoder came: unreadable data fails when the source is opened, while the
// bitmap opens and fails later for want of an audio stream.
TEST_F(AudioDecodeTest, RefusedInputsLogTheirStep) {
  const std::string wav =
      test::ReadFile(saveWav(Tone(0.1, 440, 44100), WAVEFormat::Stereo16S, "good.wav"));
  // A 2x2 bitmap: a container FFmpeg recognises, without an audio stream.
  std::string bitmap = "BM";
  for (const uint8_t b :
       {70, 0, 0, 0, 0, 0, 0,  0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0,
        24, 0, 0, 0, 0, 0, 16, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
    bitmap.push_back(static_cast<char>(b));
  bitmap += std::string(16, '\x7f');
  struct Case {
    const char* name;
    std::string bytes;
    const char* fileText;
    const char* readerText;
  };
  const char* unreadable = "fail: MFCreateSourceReaderFromURL";
  const char* unreadableStream = "fail: MFCreateSourceReaderFromByteStream";
  for (const Case& c : {
           Case{"notes.txt", "Twinkle, twinkle, little star\n", unreadable, unreadableStream},
           Case{"empty.wav", "", unreadable, unreadableStream},
           Case{"header.wav", wav.substr(0, 20), unreadable, unreadableStream},
           Case{"image.bmp", bitmap, "fail: loadFile 対応していないオーディオファイル形式です",
                "fail: configureAudioStream (対応していないオーディオフォーマットです)"},
       }) {
    SCOPED_TRACE(c.name);
    // The log is emptied for each case, so the two lines expected below belong to this input
    // alone.
    engine.logger().clear();
    const std::string path = write(c.name, c.bytes);
    EXPECT_TRUE(IsEmptyWave(decodePath(path)));
    EXPECT_TRUE(IsEmptyWave(decodeBytes(path)));
    // ElementsAre also fixes the order and the count: the path's line first, the reader's second,
    // nothing else.
    EXPECT_THAT(log(), ElementsAre(c.fileText, c.readerText));
  }
  engine.logger().clear();
  EXPECT_TRUE(IsEmptyWave(decodePath(dir.file("missing.mp3"))));
  // A missing file logs the same line as a file that cannot be read.
  EXPECT_THAT(log(), ElementsAre(unreadable));
  // A reader that is not open: nothing is opened, nothing logged.
  engine.logger().clear();
  ByteArray closed;
  EXPECT_TRUE(IsEmptyWave(mf.decodeReader(closed)));
  EXPECT_THAT(log(), IsEmpty());
}

// Playlists name other files or addresses to read: only the opened file's own bytes count.
// The names are relative, as a playlist beside its songs would have them: next to the playlist
// for a path, from the working folder for a reader.
TEST_F(AudioDecodeTest, PlaylistsDoNotOpenWhatTheyName) {
  // The song is real and decodable, so a decoder that followed a list would return half a second
  // of sound. An empty wave therefore shows that the name was not opened.
  tone("song.mp3", {.seconds = 0.5});
  const std::string fromReader = dir.file("song.mp3");
  for (const std::string& name : {std::string("song.mp3"), fromReader}) {
    SCOPED_TRACE(name);
    for (const std::string& list :
         {"ffconcat version 1.0\nfile '" + name + "'\n",
          "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + name + "\n#EXT-X-ENDLIST\n"}) {
      const std::string path = write("list", list);
      // The bare name can be found only beside the list, so it goes with the path decode. The name
      // from dir.file goes with the reader, which has no folder of its own to look in.
      if (name == fromReader) {
        EXPECT_TRUE(IsEmptyWave(decodeBytes(path)));
      } else {
        EXPECT_TRUE(IsEmptyWave(decodePath(path)));
      }
    }
  }
}

TEST_F(AudioDecodeTest, CutFilesGiveWhatPrecedesTheCut) {
  const Wave clip = Tone(0.5, 440, 44100);
  const std::string wav = test::ReadFile(saveWav(clip, WAVEFormat::Stereo16S, "whole.wav"));
  // Half of the data (and half a frame): the whole frames before the cut, exactly.
  const size_t frames = clip.size() / 2;
  // 44 header bytes, 4 bytes per frame, and 2 more that hold a left sample without its right. With
  // 22050 frames in the clip, 11025 are kept and the file is 44 + 44100 + 2 = 44146 bytes long.
  const std::string cut = write("cut.wav", wav.substr(0, 44 + frames * 4 + 2));
  const Wave wave = decodePath(cut);
  ASSERT_EQ(wave.size(), frames);
  EXPECT_EQ(std::memcmp(wave.data(), clip.data(), frames * 4), 0);

  const std::string mp3 = test::ReadFile(tone("whole.mp3", {.seconds = 2.0}));
  ByteArray half = ReaderOf(mp3.substr(0, mp3.size() / 2));
  const Wave part = mf.decodeReader(half);
  // Half the bytes of a two-second file at a constant bitrate is about one second, 44100 frames.
  // The cut may fall inside an MP3 frame, so four frames of 1152 samples are allowed.
  EXPECT_NEAR(static_cast<double>(part.size()), 44100.0, 4 * 1152.0);
  EXPECT_NEAR(test::PeakFrequency(part), 440.0, 2 * 44100.0 / 8192);

  // A stream header that claims two billion frames (days of sound) for two seconds: the
  // frames there are, without room made for the claim.
  std::string lying = mp3;
  // The encoder's Info tag is a 4-byte name, 4 bytes of flags and then the frame count, high byte
  // first. The lowest flag bit lies in byte 7 and the count starts at byte 8.
  const size_t tag = lying.find("Info");
  ASSERT_NE(tag, std::string::npos);
  ASSERT_TRUE(lying[tag + 7] & 1);  // the frame count is present
  lying.replace(tag + 8, 4, "\x7f\xff\xff\xff");
  // Taken just before the decode, so that memory used by the earlier parts of the test does not
  // count against it.
  const long before = PeakMemoryKiB();
  const Wave claimed = decodePath(write("lying.mp3", lying));
  EXPECT_NEAR(static_cast<double>(claimed.size()), 2 * 44100.0, 1152.0);
  // The bound is 256 MiB, while 4 bytes for each of 2147483647 frames would take about 8 GiB.
  EXPECT_LT(PeakMemoryKiB() - before, 256 * 1024);
  EXPECT_THAT(log(), IsEmpty());
}

TEST_F(AudioDecodeTest, MetadataOfTaggedAndUntaggedFiles) {
  const std::string mp3 = tone("tagged.mp3", {.seconds = 2.0,
                                              .tags = {{"title", "Étude Nº 3"},
                                                       {"artist", "Quill"},
                                                       {"album", "Tabs"},
                                                       {"album_artist", "Various"},
                                                       {"date", "2016-01-05"},
                                                       {"track", "3/12"}}});
  const auto tagged = mf.getMetadata(FromUTF8(mp3));
  ASSERT_TRUE(tagged);
  EXPECT_EQ(ToUTF8(tagged->title), "Étude Nº 3");
  EXPECT_EQ(ToUTF8(tagged->artist), "Quill");
  EXPECT_EQ(ToUTF8(tagged->album), "Tabs");
  EXPECT_EQ(ToUTF8(tagged->albumArtist), "Various");
  // Only the leading number of a tag is kept: "2016-01-05" gives the year 2016, and "3/12" gives
  // track 3 without the total.
  EXPECT_EQ(tagged->year, 2016u);
  EXPECT_EQ(tagged->track, 3u);
  // An MP3 frame lasts 1152 / 44100 s, about 26 ms, so 60 ms leaves room for two frames of
  // padding.
  EXPECT_NEAR(tagged->durationMs, 2000.0, 60.0);
  EXPECT_EQ(tagged->bitrate, 128000u);
  EXPECT_EQ(tagged->reserved, 0u);

  // Our Vorbis file holds only the encoder's tag.
  {
    BinaryWriter writer(FromUTF8(dir.file("plain.ogg")), OpenMode::Truncate);
    ASSERT_TRUE(SaveOggVorbis(Tone(1.5, 440, 44100), writer, 60));
    ASSERT_TRUE(writer.close());
  }
  const auto plain = mf.getMetadata(FromUTF8(dir.file("plain.ogg")));
  ASSERT_TRUE(plain);
  // Missing tags do not make the call fail: the texts are empty, year and track test false, and
  // the duration is still filled in.
  EXPECT_EQ(plain->title, u"");
  EXPECT_EQ(plain->artist, u"");
  EXPECT_FALSE(plain->year);
  EXPECT_FALSE(plain->track);
  EXPECT_NEAR(plain->durationMs, 1500.0, 2.0);
  EXPECT_THAT(log(), IsEmpty());

  EXPECT_FALSE(mf.getMetadata(u""));
  EXPECT_FALSE(mf.getMetadata(FromUTF8(write("junk.mp3", "not a sound"))));
  // One line for two refusals: the empty path is turned down silently, and only the unreadable
  // file is logged.
  EXPECT_THAT(log(), ElementsAre("Failed: CreateObjectFromURL()"));
}

// Written without the fixture, whose SetUp would initialise the component. Before init the table
// can be copied but holds only null entries, and decoding and metadata return their empty results
// without logging. After init the same object must work.
TEST(AudioDecodeComponentTest, NothingWorksBeforeInitButTheTable) {
  test::LoggerEngine engine;
  test::TempDirectory dir{"decode-init"};
  const std::string path = dir.file("a.wav");
  {
    BinaryWriter writer(FromUTF8(path), OpenMode::Truncate);
    ASSERT_TRUE(SaveWAV(Tone(0.1, 440, 44100), writer, WAVEFormat::Stereo16S));
    ASSERT_TRUE(writer.close());
  }
  CMF mf;
  EXPECT_FALSE(mf.getFunctions(nullptr));
  MFFunctionTable table;
  // Any non-null entry, so that the copy is seen to overwrite it.
  table.entries.fill(reinterpret_cast<MFEntryPoint>(&IsEmptyWave));
  ASSERT_TRUE(mf.getFunctions(&table));
  for (MFEntryPoint entry : table.entries) EXPECT_EQ(entry, nullptr);
  EXPECT_TRUE(IsEmptyWave(mf.decodeFile(FromUTF8(path))));
  EXPECT_FALSE(mf.getMetadata(FromUTF8(path)));
  EXPECT_THAT(engine.logger().texts(), IsEmpty());

  ASSERT_TRUE(mf.init());
  ASSERT_TRUE(mf.getFunctions(&table));
  // The media layer's entries stand in their slots; the others stay empty.
  const std::vector<MFEntry> filled{MFEntry::MFStartup,
                                    MFEntry::MFShutdown,
                                    MFEntry::MFCreateSourceResolver,
                                    MFEntry::MFCreateMediaSession,
                                    MFEntry::MFCreateSourceReaderFromURL,
                                    MFEntry::MFCreateSourceReaderFromByteStream};
  // Walks every slot by its number, so an entry in the wrong place fails as surely as a missing
  // one.
  for (size_t i = 0; i < MFFunctionTable::kCount; ++i) {
    const bool expected =
        std::find(filled.begin(), filled.end(), static_cast<MFEntry>(i)) != filled.end();
    EXPECT_EQ(table.entries[i] != nullptr, expected) << i;
  }
  // A copy of the table is enough to decode.
  const auto open =
      table.get<decltype(&os::media::OpenAudioFile)>(MFEntry::MFCreateSourceReaderFromURL);
  // Calls the function straight from the copied table, with the UTF-8 path and not the wide string
  // that decodeFile takes. The audio stream is selected before the rate is read.
  const auto decoder = open(path);
  ASSERT_TRUE(decoder);
  EXPECT_TRUE(decoder->selectFirstAudioStream());
  EXPECT_EQ(decoder->samplingRate(), 44100u);
  // 0.1 s at 44100 is 4410 frames.
  EXPECT_EQ(mf.decodeFile(FromUTF8(path)).size(), 4410u);
}

// The steps run on one stream, so each starts where the one before ended. From 7, -20 relative to
// the position stops at 0, and 25 from the start stops at the length, 10. Origin 2 is refused with
// -1 and leaves the position alone. The last step leaves it at 5 for the reads below.
TEST(ReaderStreamTest, SeeksAreClampedToTheReader) {
  ByteArray reader = ReaderOf("0123456789");
  ReaderStream stream(reader);
  EXPECT_EQ(stream.length(), 10);
  struct Step {
    int64_t offset;
    int origin;
    int64_t result;
    int64_t position;
  };
  for (const Step& s :
       {Step{4, 0, 4, 4}, Step{3, 1, 7, 7}, Step{-20, 1, 0, 0}, Step{25, 0, 10, 10},
        Step{-3, 1, 7, 7}, Step{-1, 0, 0, 0}, Step{2, 2, -1, 0}, Step{5, 1, 5, 5}}) {
    EXPECT_EQ(stream.seek(s.offset, s.origin), s.result) << s.offset << "," << s.origin;
    EXPECT_EQ(stream.position(), s.position);
  }
  uint8_t buffer[8] = {};
  // Only 5 of the 8 bytes asked for are left, so the read is short and returns the number
  // delivered.
  EXPECT_EQ(stream.read(buffer, 8), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "56789");
  EXPECT_EQ(stream.position(), 10);
  // At the end a read returns 0, unlike the -1 of a reader that is not open.
  EXPECT_EQ(stream.read(buffer, 8), 0);

  ByteArray closed;
  ReaderStream none(closed);
  EXPECT_EQ(none.read(buffer, 8), -1);
}

}  // namespace
}  // namespace qil
