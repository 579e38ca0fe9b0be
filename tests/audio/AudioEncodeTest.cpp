// Encoding a clip as MP3, AAC and WMA through the media component: files reopened and decoded
// with FFmpeg in the test (container, codec, rate, channels, bit rate, length and the tone),
// the cascades of log texts when a step fails, the kept encoder answers, and no work file or
// partial file left behind on any path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "PeakFrequency.hpp"
#include "audio/CFFT.hpp"
#include "audio/CMF.hpp"
#include "audio/Wave.hpp"
#include "os/fs/File.hpp"
#include "os/media/AudioEncoder.hpp"
#include "support/CapturingLogger.hpp"
#include "support/ScopedEnv.hpp"
#include "support/TestFiles.hpp"

namespace qil {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace media = os::media;

// Only the MF slot gets a factory; the others stay empty. The casts from IQuillonMF to CMF below
// depend on this entry.
ComponentTable WithMedia() {
  ComponentTable t{};
  t[SlotIndex(ComponentSlot::MF)] = [] { return MakeComponent<CMF>(); };
  return t;
}

Wave Tone(double seconds, double hz, uint32_t rate) {
  return Wave(
      seconds, [hz](double t) { return 0.5 * std::sin(2 * std::numbers::pi * hz * t); }, rate);
}

// What FFmpeg reads back from a file: the container, the first audio stream and its samples
// as 16-bit stereo at 44100 Hz.
struct Probed {
  std::string container;
  std::string codec;
  int rate = 0;
  int channels = 0;
  int64_t bitRate = 0;
  int profile = 0;
  Wave wave;
};

// Decodes the first suitable audio stream of a file. A file that cannot be opened or has no audio
// adds a test failure and returns a Probed with its defaults, so the caller's comparisons fail too
// instead of working on null FFmpeg objects.
Probed Probe(const std::string& path) {
  Probed p;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << "FFmpeg cannot open " << path;
    return p;
  }
  // Reads ahead to fill in parameters that a format such as MP3 does not state in a file header,
  // so it must run before the stream is chosen and its codecpar read.
  avformat_find_stream_info(format, nullptr);
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) {
    ADD_FAILURE() << "no audio stream in " << path;
    avformat_close_input(&format);
    return p;
  }
  const AVCodecParameters* par = format->streams[index]->codecpar;
  p.container = format->iformat->name;
  p.codec = avcodec_get_name(par->codec_id);
  p.rate = par->sample_rate;
  p.channels = par->ch_layout.nb_channels;
  // Where the stream states no rate, the overall rate of the file stands in, which also counts the
  // container's own bytes.
  p.bitRate = par->bit_rate > 0 ? par->bit_rate : format->bit_rate;
  p.profile = par->profile;

  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(decoder, par);
  // EXPECT rather than ASSERT, since GoogleTest's fatal assertions only compile in functions that
  // return void.
  EXPECT_GE(avcodec_open2(decoder, codec, nullptr), 0);
  SwrContext* swr = nullptr;
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  // The input side comes from the opened decoder, because opening it settles the sample format its
  // frames will have.
  swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, 44100, &decoder->ch_layout,
                      decoder->sample_fmt, decoder->sample_rate, 0, nullptr);
  EXPECT_GE(swr_init(swr), 0);
  std::vector<WaveSample> frames;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // One packet can give no frame, one or several, so this receives until the decoder wants more
  // input or reports its end.
  const auto drain = [&] {
    while (avcodec_receive_frame(decoder, frame) >= 0) {
      // An upper bound that also counts samples held in the resampler. The vector grows by it,
      // swr_convert writes into the new tail, and the second resize cuts it to what was written,
      // or to nothing on a negative error code. With 1000 frames so far, a bound of 1024 and 1000
      // converted, the size goes 1000, 2024, 2000.
      const int room = swr_get_out_samples(swr, frame->nb_samples);
      const size_t at = frames.size();
      frames.resize(at + static_cast<size_t>(room));
      // Packed stereo has a single plane, hence one output pointer. The cast needs a WaveSample to
      // be exactly a left and a right 16-bit value.
      auto* out = reinterpret_cast<uint8_t*>(&frames[at]);
      const int got =
          swr_convert(swr, &out, room, const_cast<const uint8_t**>(frame->data), frame->nb_samples);
      frames.resize(at + static_cast<size_t>(std::max(got, 0)));
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    // Packets of other streams are skipped, but the unref below must run for them too, as
    // av_read_frame hands over a new reference each time.
    if (packet->stream_index == index && avcodec_send_packet(decoder, packet) >= 0) drain();
    av_packet_unref(packet);
  }
  // A null packet switches the decoder to draining, so the frames it holds back come out; without
  // it the clip could end short.
  avcodec_send_packet(decoder, nullptr);
  drain();
  av_frame_free(&frame);
  av_packet_free(&packet);
  swr_free(&swr);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  p.wave.resize(frames.size());
  std::copy(frames.begin(), frames.end(), p.wave.begin());
  return p;
}

// Sorted because directory_iterator gives no fixed order and the tests compare with ElementsAre.
// It does not descend: a subfolder counts as one name.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A media component started in a logging engine, with the temporary folder pointed at a folder
// of the test's own so that anything left there shows.
class AudioEncodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(tempFolder);
    std::filesystem::create_directories(outFolder);
    tmp.emplace("TMPDIR", tempFolder);
    ASSERT_TRUE(mf().init());
  }
  // The encoder names are globals that tests set to "none". They are put back here as well,
  // because a test that ends early would leave them changed for the next one.
  void TearDown() override {
    tmp.reset();
    media::AudioEncoderNames::mp3 = "libmp3lame";
    media::AudioEncoderNames::aac = "aac";
    media::AudioEncoderNames::wma = "wmav2";
    media::AudioEncoderNames::mp3Muxer = "mp3";
  }

  CMF& mf() { return *static_cast<CMF*>(engine.engine().get<IQuillonMF>()); }
  std::vector<std::string> logged() { return engine.logger().utf8Texts(); }
  std::string out(const std::string& name) const { return outFolder + "/" + name; }

  // Declaration order matters: tempFolder and outFolder are built from dir, so it comes first, and
  // engine comes last so that it is destroyed before the folder is. tmp stays empty until SetUp
  // has made the folder it points to.
  test::TempDirectory dir{"encode-mf"};
  std::string tempFolder = dir.file("temp");
  std::string outFolder = dir.file("out");
  std::optional<test::ScopedEnv> tmp;
  qil::test::LoggerEngine engine{WithMedia()};
};

// Clips go in at 44100, 22050 or 32000 Hz, and each file must come out at 44100 Hz stereo. The
// index selects the bit rate: for MP3, 10 gives 192000 and 0 gives 32000; for AAC, 2 gives 160000
// and 0 gives 96000.
TEST_F(AudioEncodeTest, ReadBackInEachFormat) {
  struct Case {
    AudioFormat format;
    const char* name;
    uint32_t clipRate;
    int32_t aacIndex;
    int32_t mp3Index;
    const char* container;
    const char* codec;
    int64_t bitRate;
  };
  for (const Case& c : {
           Case{AudioFormat::MP3, "a.mp3", 44100, 2, 10, "mp3", "mp3", 192000},
           Case{AudioFormat::MP3, "b.mp3", 22050, 2, 0, "mp3", "mp3", 32000},
           Case{AudioFormat::AAC, "a.m4a", 44100, 2, 10, "mov,mp4,m4a,3gp,3g2,mj2", "aac", 160000},
           Case{AudioFormat::AAC, "b.m4a", 22050, 0, 10, "mov,mp4,m4a,3gp,3g2,mj2", "aac", 96000},
           Case{AudioFormat::WMA, "a.wma", 32000, 2, 10, "asf", "wmav2", 128000},
       }) {
    SCOPED_TRACE(c.name);
    const Wave tone = Tone(1.0, 440, c.clipRate);
    ASSERT_TRUE(mf().encodeWave(FromUTF8(out(c.name)), tone, c.format, c.aacIndex, c.mp3Index));
    const Probed p = Probe(out(c.name));
    EXPECT_EQ(p.container, c.container);
    EXPECT_EQ(p.codec, c.codec);
    EXPECT_EQ(p.rate, 44100);
    EXPECT_EQ(p.channels, 2);
    if (c.format == AudioFormat::AAC) {
      EXPECT_EQ(p.profile, FF_PROFILE_AAC_LOW);
    }
    // Ten percent either way, so 192000 accepts 172800 to 211200; the value read back can be an
    // average or the rate of the whole file.
    EXPECT_NEAR(static_cast<double>(p.bitRate), static_cast<double>(c.bitRate), 0.1 * c.bitRate);
    // One second, give or take the encoders' frames of delay and padding.
    EXPECT_NEAR(static_cast<double>(p.wave.size()), 44100.0, 2 * 2048.0);
    // The tolerance is about 10.8 Hz, two bins of an 8192-point transform at 44100 Hz. It also
    // guards the rate conversion: 22050 Hz samples written unchanged into a 44100 Hz file would
    // peak at 880 Hz.
    EXPECT_NEAR(test::PeakFrequency(p.wave), 440.0, 2 * 44100.0 / 8192);
  }
  EXPECT_THAT(logged(), IsEmpty());
  EXPECT_THAT(Entries(tempFolder), IsEmpty());
  EXPECT_THAT(Entries(outFolder), ElementsAre("a.m4a", "a.mp3", "a.wma", "b.m4a", "b.mp3"));
}

// No format is passed, so the path has to decide it, with M4A in capitals accepted. The test does
// not make the folder sub, so save() must.
TEST_F(AudioEncodeTest, SavedByKindFromThePath) {
  const Wave tone = Tone(0.5, 1000, 44100);
  for (const char* name : {"sub/clip.mp3", "sub/clip.M4A", "sub/clip.wma"}) {
    ASSERT_TRUE(tone.save(FromUTF8(out(name)))) << name;
  }
  EXPECT_EQ(Probe(out("sub/clip.mp3")).codec, "mp3");
  EXPECT_EQ(Probe(out("sub/clip.M4A")).codec, "aac");
  EXPECT_EQ(Probe(out("sub/clip.wma")).codec, "wmav2");
  EXPECT_THAT(Entries(tempFolder), IsEmpty());
}

TEST_F(AudioEncodeTest, FailuresLogTheirStepsAndLeaveNoFile) {
  const Wave tone = Tone(0.25, 440, 44100);
  // A file in the output folder, so that a target below it cannot be made, and a folder with
  // something in it, which a finished file cannot replace.
  test::WriteFile(out("file"), "x");
  std::filesystem::create_directories(out("folder.m4a"));
  test::WriteFile(out("folder.m4a/inside"), "x");
  // One failing encode. texts must match the whole log in order; folderLine marks a case whose log
  // starts with one more line, of which only the prefix is checked.
  struct Case {
    const char* label;
    std::string path;
    AudioFormat format;
    int32_t aacIndex;
    int32_t mp3Index;
    std::vector<std::string> texts;
    bool folderLine = false;
  };
  for (const Case& c : std::vector<Case>{
           {"mp3 index above",
            out("a.mp3"),
            AudioFormat::MP3,
            2,
            14,
            {"Failed: CopyAllItems() MP3", "configureAudioOutputMP3 に失敗しました。"}},
           {"mp3 index below",
            out("a.mp3"),
            AudioFormat::MP3,
            2,
            -1,
            {"Failed: CopyAllItems() MP3", "configureAudioOutputMP3 に失敗しました。"}},
           {"aac index above",
            out("a.m4a"),
            AudioFormat::AAC,
            4,
            10,
            {"configureAudioOutputAAC に失敗しました。"}},
           {"aac index below",
            out("a.m4a"),
            AudioFormat::AAC,
            -1,
            10,
            {"configureAudioOutputAAC に失敗しました。"}},
           {"not an encoded kind", out("a.opus"), AudioFormat::OggOpus, 2, 10, {}},
           {"unwritable folder",
            out("file/a.mp3"),
            AudioFormat::MP3,
            2,
            10,
            {"Failed: MFCreateTranscodeTopology()", "Failed: SetTopology()",
             "encodeToFile に失敗しました。"},
            true},
           // Refused before anything is encoded, as a target that cannot be made is.
           {"target is a folder",
            out("folder.m4a"),
            AudioFormat::AAC,
            2,
            10,
            {"Failed: MFCreateTranscodeTopology()", "Failed: SetTopology()",
             "encodeToFile に失敗しました。"}},
       }) {
    SCOPED_TRACE(c.label);
    // A new engine for each case starts with an empty log, so the lines of one case cannot mix
    // with those of another.
    qil::test::LoggerEngine local{WithMedia()};
    auto& component = *static_cast<CMF*>(local.engine().get<IQuillonMF>());
    ASSERT_TRUE(component.init());
    EXPECT_FALSE(component.encodeWave(FromUTF8(c.path), tone, c.format, c.aacIndex, c.mp3Index));
    std::vector<std::string> texts = local.logger().utf8Texts();
    if (c.folderLine) {
      // The folder that could not be made has its own line first.
      ASSERT_FALSE(texts.empty());
      EXPECT_EQ(texts.front().rfind("FileSystem::CreateDirectories(): ", 0), 0u) << texts.front();
      texts.erase(texts.begin());
    }
    EXPECT_EQ(texts, c.texts);
    EXPECT_THAT(Entries(tempFolder), IsEmpty());
    EXPECT_THAT(Entries(outFolder), ElementsAre("file", "folder.m4a"));
  }
  // Nothing to encode, no path, or a component not started: false without a temporary file.
  EXPECT_FALSE(mf().encodeWave(FromUTF8(out("a.mp3")), Wave(), AudioFormat::MP3, 2, 10));
  EXPECT_FALSE(mf().encodeWave(String(), tone, AudioFormat::MP3, 2, 10));
  CMF idle;
  EXPECT_FALSE(idle.encodeWave(FromUTF8(out("a.mp3")), tone, AudioFormat::MP3, 2, 10));
  EXPECT_FALSE(idle.isEncoderAvailable(AudioFormat::MP3));
  EXPECT_THAT(Entries(tempFolder), IsEmpty());
  EXPECT_THAT(Entries(outFolder), ElementsAre("file", "folder.m4a"));
}

TEST_F(AudioEncodeTest, FullDiskIsAFailure) {
  // The disk takes nothing of the encoded file (the work file in the temporary folder gets
  // written whole).
  const std::string target = out("full.mp3");
  const std::string full = std::filesystem::absolute(target).string();
  // The hook answers how many of the count bytes may be written: none for the target, all for any
  // other path. The match is on the exact string, which is why the target is made absolute first.
  os::SetWriteFault(
      [full](const std::string& path, int64_t count) { return path == full ? 0 : count; });
  const Wave tone = Tone(1.0, 440, 44100);
  EXPECT_FALSE(mf().encodeWave(FromUTF8(target), tone, AudioFormat::MP3, 2, 10));
  // The hook is global, so it is cleared before the checks and cannot affect later writes.
  os::SetWriteFault(nullptr);
  EXPECT_THAT(logged(), ElementsAre("encodeToFile に失敗しました。"));
  EXPECT_THAT(Entries(outFolder), IsEmpty());
  EXPECT_THAT(Entries(tempFolder), IsEmpty());
}

TEST_F(AudioEncodeTest, MissingEncoderOrMuxerLogsTheRestOfTheChain) {
  const Wave tone = Tone(0.25, 440, 44100);
  media::AudioEncoderNames::mp3 = "none";
  EXPECT_FALSE(mf().encodeWave(FromUTF8(out("a.mp3")), tone, AudioFormat::MP3, 2, 10));
  // Order and repeats count: CopyAllItems() is expected twice for MP3, but once for WMA below.
  EXPECT_THAT(logged(),
              ElementsAre("Failed: GetElementCount() MP3", "Failed: GetElement() MP3",
                          "Failed: QueryInterface() MP3", "Failed: MFCreateAttributes() MP3",
                          "Failed: CopyAllItems() MP3", "Failed: CopyAllItems() MP3",
                          "configureAudioOutputMP3 に失敗しました。"));
  // Needed before the muxer part: with the encoder still missing, that encode would fail at the
  // audio settings and not at the container.
  media::AudioEncoderNames::mp3 = "libmp3lame";

  qil::test::LoggerEngine wma{WithMedia()};
  auto& wmaComponent = *static_cast<CMF*>(wma.engine().get<IQuillonMF>());
  ASSERT_TRUE(wmaComponent.init());
  media::AudioEncoderNames::wma = "none";
  EXPECT_FALSE(wmaComponent.encodeWave(FromUTF8(out("a.wma")), tone, AudioFormat::WMA, 2, 10));
  EXPECT_THAT(
      wma.logger().utf8Texts(),
      ElementsAre("Failed: GetElementCount() WMA", "Failed: GetElement() WMA",
                  "Failed: QueryInterface() WMA", "Failed: MFCreateAttributes() WMA",
                  "Failed: CopyAllItems() WMA", "configureAudioOutputWMA に失敗しました。"));
  media::AudioEncoderNames::wma = "wmav2";

  qil::test::LoggerEngine muxer{WithMedia()};
  auto& muxerComponent = *static_cast<CMF*>(muxer.engine().get<IQuillonMF>());
  ASSERT_TRUE(muxerComponent.init());
  media::AudioEncoderNames::mp3Muxer = "none";
  EXPECT_FALSE(muxerComponent.encodeWave(FromUTF8(out("a.mp3")), tone, AudioFormat::MP3, 2, 10));
  EXPECT_THAT(muxer.logger().utf8Texts(), ElementsAre("Failed: SetGUID()", "Failed: SetUINT32()",
                                                      "configureContainer に失敗しました。"));
  EXPECT_THAT(Entries(tempFolder), IsEmpty());
  EXPECT_THAT(Entries(outFolder), IsEmpty());
}

// AAC is first asked while its encoder exists, MP3 while its name is "none"; then both names are
// swapped. A component that looked again would now say true for MP3 and false for AAC, so the
// second pair of checks tells a kept answer from a fresh one.
TEST_F(AudioEncodeTest, EncoderAnswersAreKeptFromTheFirstQuery) {
  EXPECT_TRUE(mf().isEncoderAvailable(AudioFormat::AAC));
  media::AudioEncoderNames::mp3 = "none";
  EXPECT_FALSE(mf().isEncoderAvailable(AudioFormat::MP3));
  media::AudioEncoderNames::mp3 = "libmp3lame";
  media::AudioEncoderNames::aac = "none";
  // Both keep their first answers though the encoders changed.
  EXPECT_FALSE(mf().isEncoderAvailable(AudioFormat::MP3));
  EXPECT_TRUE(mf().isEncoderAvailable(AudioFormat::AAC));
  media::AudioEncoderNames::aac = "aac";
  EXPECT_TRUE(mf().isEncoderAvailable(AudioFormat::WMA));
  // For these formats the answer must be false even with all three encoders in place.
  for (const AudioFormat other :
       {AudioFormat::Unknown, AudioFormat::WAVE, AudioFormat::OggVorbis, AudioFormat::OggOpus}) {
    EXPECT_FALSE(mf().isEncoderAvailable(other));
  }
}

}  // namespace
}  // namespace qil
