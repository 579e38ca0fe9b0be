// The Ogg Opus writer: files read back with opusfile (length, rate, channels, the tone), the
// identification and comment packets byte by byte, the page structure and granule positions,
// the bit rate's limits, and every failure reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include <ogg/ogg.h>
#include <opus/opusfile.h>

#include "FullWriter.hpp"
#include "PeakFrequency.hpp"
#include "SoundTestEngine.hpp"
#include "audio/CFFT.hpp"
#include "audio/CSoundTouch.hpp"
#include "audio/OpusWriter.hpp"
#include "audio/Wave.hpp"
#include "io/BinaryWriter.hpp"
#include "io/MemoryWriter.hpp"
#include "support/CapturingLogger.hpp"
#include "support/TestFiles.hpp"

namespace qil {
namespace {

Wave Tone(double seconds, double hz, uint32_t rate) {
  return Wave(
      seconds, [hz](double t) { return 0.5 * std::sin(2 * std::numbers::pi * hz * t); }, rate);
}

uint32_t U32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint16_t U16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

struct Page {
  bool bos = false;
  bool eos = false;
  long sequence = 0;
  int64_t granule = 0;
  int packetsEnding = 0;
};

// The pages and packets of one logical stream, as libogg reads them back.
struct OggFile {
  std::vector<Page> pages;
  std::vector<std::string> packets;
  bool whole = false;  // no bytes left over, no gap in the page sequence
};

OggFile ReadOgg(const std::string& bytes) {
  OggFile file;
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
  std::memcpy(buffer, bytes.data(), bytes.size());
  ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
  ogg_stream_state stream;
  bool streaming = false;
  bool gap = false;
  ogg_page page;
  int got = 0;
  while ((got = ogg_sync_pageout(&sync, &page)) != 0) {
    if (got < 0) {
      gap = true;
      continue;
    }
    if (!streaming) {
      ogg_stream_init(&stream, ogg_page_serialno(&page));
      streaming = true;
    }
    file.pages.push_back({ogg_page_bos(&page) != 0, ogg_page_eos(&page) != 0,
                          ogg_page_pageno(&page), ogg_page_granulepos(&page),
                          ogg_page_packets(&page)});
    if (ogg_stream_pagein(&stream, &page) != 0) gap = true;
    ogg_packet packet;
    int out = 0;
    while ((out = ogg_stream_packetout(&stream, &packet)) != 0) {
      if (out < 0) {
        gap = true;
        continue;
      }
      file.packets.emplace_back(reinterpret_cast<const char*>(packet.packet),
                                static_cast<size_t>(packet.bytes));
    }
  }
  file.whole = !gap && sync.fill == sync.returned;
  if (streaming) ogg_stream_clear(&stream);
  ogg_sync_clear(&sync);
  return file;
}

// The stereo frames opusfile decodes (at 48 kHz) and what it reads from the headers.
struct Decoded {
  Wave wave;
  uint32_t inputRate = 0;
  int preSkip = -1;
  int channels = 0;
  std::string vendor;
  std::vector<std::string> comments;
};

Decoded DecodeOpus(const std::string& path) {
  Decoded d;
  int error = 0;
  OggOpusFile* file = op_open_file(path.c_str(), &error);
  if (file == nullptr) {
    ADD_FAILURE() << "opusfile refuses " << path << ": " << error;
    return d;
  }
  const OpusHead* head = op_head(file, -1);
  d.inputRate = head->input_sample_rate;
  d.preSkip = static_cast<int>(head->pre_skip);
  d.channels = head->channel_count;
  const OpusTags* tags = op_tags(file, -1);
  d.vendor = tags->vendor;
  for (int i = 0; i < tags->comments; ++i) d.comments.emplace_back(tags->user_comments[i]);
  std::vector<WaveSample> frames;
  opus_int16 buffer[2 * 5760];
  int got = 0;
  while ((got = op_read_stereo(file, buffer, 2 * 5760)) > 0) {
    const size_t at = frames.size();
    frames.resize(at + static_cast<size_t>(got));
    std::memcpy(&frames[at], buffer, static_cast<size_t>(got) * 4);
  }
  EXPECT_EQ(got, 0) << "decoding error in " << path;
  op_free(file);
  d.wave.setSamplingRate(48000);
  d.wave.resize(frames.size());
  std::copy(frames.begin(), frames.end(), d.wave.begin());
  return d;
}

class OpusWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* st = static_cast<CSoundTouch*>(engine.engine().get<IQuillonSoundTouch>());
    if (!st->isAvailable()) GTEST_SKIP() << "libSoundTouchDll.so.1 is not installed";
  }

  // The clip written to a file in the temporary folder; empty when the save failed.
  std::string save(const Wave& wave, int32_t bitRate, const std::string& name) {
    const std::string path = dir.file(name);
    BinaryWriter writer(FromUTF8(path), OpenMode::Truncate);
    const bool saved = wave.saveOggOpus(writer, bitRate);
    EXPECT_TRUE(writer.close());
    EXPECT_TRUE(saved) << name;
    return saved ? path : std::string();
  }

  qil::test::LoggerEngine engine{test::SoundTouchTable()};
  test::TempDirectory dir{"encode-opus"};
};

TEST_F(OpusWriterTest, ReadBackAtEachCodingRate) {
  CFFT fft;
  ASSERT_TRUE(fft.init());
  struct Case {
    uint32_t clipRate;
    uint32_t codingRate;
    double hz;
  };
  for (const Case& c : {Case{44100, 48000, 1000}, Case{22050, 24000, 440}, Case{16000, 16000, 700},
                        Case{11025, 12000, 440}, Case{8000, 8000, 300}}) {
    SCOPED_TRACE(c.clipRate);
    const Wave tone = Tone(1.0, c.hz, c.clipRate);
    const std::string path = save(tone, 96, "tone" + std::to_string(c.clipRate) + ".opus");
    ASSERT_FALSE(path.empty());
    const Decoded d = DecodeOpus(path);
    EXPECT_EQ(d.inputRate, c.codingRate);
    EXPECT_EQ(d.preSkip, 312);
    EXPECT_EQ(d.channels, 2);
    EXPECT_EQ(d.vendor, opus_get_version_string());
    EXPECT_EQ(d.comments, std::vector<std::string>{"ENCODER=Quillon January 2016"});
    // One second at 48 kHz, within 10 ms.
    EXPECT_NEAR(static_cast<double>(d.wave.size()), 48000.0, 480.0);
    const double resolution = 48000.0 / 8192;
    EXPECT_NEAR(test::PeakFrequency(fft, d.wave), c.hz, 2 * resolution);
    // Both channels carry the tone.
    int64_t left = 0, right = 0;
    for (const WaveSample& s : d.wave) {
      left += std::abs(s.left);
      right += std::abs(s.right);
    }
    EXPECT_GT(left, int64_t{2000} * static_cast<int64_t>(d.wave.size()));
    EXPECT_NEAR(static_cast<double>(right), static_cast<double>(left), 0.05 * left);
  }
}

TEST_F(OpusWriterTest, HeadersPagesAndGranules) {
  struct Case {
    uint32_t rate;
    uint64_t frames;
  };
  // A clip of a few seconds (pages flushed by time), and one shorter than a frame.
  for (const Case& c : {Case{44100, 44100 * 3}, Case{8000, 8000 * 3}, Case{22050, 100}}) {
    SCOPED_TRACE(c.rate);
    const Wave tone = Tone(static_cast<double>(c.frames) / c.rate, 440, c.rate);
    ASSERT_EQ(tone.size(), c.frames);
    MemoryWriter memory;
    ASSERT_TRUE(tone.saveOggOpus(memory, 64));
    ByteArray bytes = memory.takeByteArray();
    const OggFile f = ReadOgg(std::string(reinterpret_cast<const char*>(bytes.data()),
                                          static_cast<size_t>(bytes.size())));
    ASSERT_TRUE(f.whole);
    ASSERT_GE(f.pages.size(), 3u);
    ASSERT_GE(f.packets.size(), 3u);

    // The identification packet alone on the first page, the comments alone on the second.
    const uint32_t coding = OpusCodingRate(c.rate);
    const std::string& head = f.packets[0];
    ASSERT_EQ(head.size(), 19u);
    const auto* h = reinterpret_cast<const unsigned char*>(head.data());
    EXPECT_EQ(head.substr(0, 8), "OpusHead");
    EXPECT_EQ(h[8], 1);
    EXPECT_EQ(h[9], 2);
    EXPECT_EQ(U16(h + 10), 312);
    EXPECT_EQ(U32(h + 12), coding);
    EXPECT_EQ(U16(h + 16), 0);
    EXPECT_EQ(h[18], 0);
    const std::string vendor = opus_get_version_string();
    const std::string comment = "ENCODER=Quillon January 2016";
    std::string tags = "OpusTags";
    for (const std::string* text : {&vendor}) {
      const uint32_t n = static_cast<uint32_t>(text->size());
      tags.append(reinterpret_cast<const char*>(&n), 4).append(*text);
    }
    tags.append("\x01\x00\x00\x00", 4);
    const uint32_t n = static_cast<uint32_t>(comment.size());
    tags.append(reinterpret_cast<const char*>(&n), 4).append(comment);
    EXPECT_EQ(f.packets[1], tags);
    EXPECT_TRUE(f.pages[0].bos);
    EXPECT_EQ(f.pages[0].packetsEnding, 1);
    EXPECT_EQ(f.pages[0].granule, 0);
    EXPECT_EQ(f.pages[1].packetsEnding, 1);
    EXPECT_EQ(f.pages[1].granule, 0);

    // Pages in sequence, the end flag on the last one only, granules never going back and no
    // page holding more than a second.
    int64_t last = 0;
    for (size_t i = 0; i < f.pages.size(); ++i) {
      EXPECT_EQ(f.pages[i].sequence, static_cast<long>(i));
      EXPECT_EQ(f.pages[i].bos, i == 0);
      EXPECT_EQ(f.pages[i].eos, i + 1 == f.pages.size());
      if (f.pages[i].packetsEnding == 0) continue;
      EXPECT_GE(f.pages[i].granule, last) << i;
      if (i > 2) {
        EXPECT_LE(f.pages[i].granule - last, 48000 + 5760) << i;
      }
      last = f.pages[i].granule;
    }
    // Every audio packet is one 960-sample frame; the last granule counts the clip at 48 kHz
    // plus the pre-skip.
    const uint64_t audioPackets = f.packets.size() - 2;
    const double clip48 = static_cast<double>(c.frames) * 48000.0 / c.rate;
    EXPECT_NEAR(static_cast<double>(f.pages.back().granule), clip48 + 312, 480.0);
    EXPECT_GE(audioPackets * 960 * 48000 / coding,
              static_cast<uint64_t>(f.pages.back().granule) - 312);
  }
}

TEST_F(OpusWriterTest, BitRateIsKeptWithinItsLimits) {
  const Wave tone = Tone(1.0, 440, 44100);
  // The packets of a stream (the serial number differs from file to file).
  const auto packets = [&](int32_t bitRate) {
    MemoryWriter memory;
    EXPECT_TRUE(tone.saveOggOpus(memory, bitRate));
    ByteArray bytes = memory.takeByteArray();
    return ReadOgg(std::string(reinterpret_cast<const char*>(bytes.data()),
                               static_cast<size_t>(bytes.size())))
        .packets;
  };
  const auto low = packets(6);
  EXPECT_EQ(packets(2), low);
  EXPECT_EQ(packets(-100), low);
  const auto high = packets(256);
  EXPECT_EQ(packets(320), high);
  size_t lowBytes = 0, highBytes = 0;
  for (const std::string& p : low) lowBytes += p.size();
  for (const std::string& p : high) highBytes += p.size();
  EXPECT_GT(highBytes, 4 * lowBytes);
}

TEST_F(OpusWriterTest, FailuresAreReported) {
  const Wave tone = Tone(0.5, 440, 44100);
  BinaryWriter closed;
  EXPECT_FALSE(tone.saveOggOpus(closed, 96));
  // A write that falls short in the first header page, the comments, or the audio.
  for (const int64_t limit : {0, 20, 60, 2000}) {
    test::FullWriter full(limit);
    EXPECT_FALSE(tone.saveOggOpus(full, 96)) << limit;
  }
  // A file on a full disk, through the path.
  std::filesystem::create_symlink("/dev/full", dir.file("full.opus"));
  EXPECT_FALSE(tone.save(FromUTF8(dir.file("full.opus"))));
}

TEST(OpusWriterWithoutStretcherTest, RefusesInsteadOfWritingSilence) {
  // No time-stretch component: nothing could reach the encoder.
  qil::test::LoggerEngine engine;
  MemoryWriter memory;
  EXPECT_FALSE(Tone(0.5, 440, 44100).saveOggOpus(memory, 96));
  EXPECT_EQ(memory.size(), 0);
}

TEST_F(OpusWriterTest, SavedByKindFromThePath) {
  const Wave tone = Tone(0.5, 440, 32000);
  const std::string opus = dir.file("sub/clip.OPUS");
  ASSERT_TRUE(tone.save(FromUTF8(opus)));
  const Decoded d = DecodeOpus(opus);
  EXPECT_EQ(d.inputRate, 48000u);
  EXPECT_NEAR(static_cast<double>(d.wave.size()), 24000.0, 480.0);
  // The other members reach the same writers as the free functions.
  ASSERT_TRUE(tone.save(FromUTF8(dir.file("clip.wav"))));
  EXPECT_EQ(test::ReadFile(dir.file("clip.wav")).size(), 44 + tone.size() * 4);
  ASSERT_TRUE(tone.saveWithFormat(AudioFormat::OggVorbis, FromUTF8(dir.file("clip.bin"))));
  EXPECT_EQ(test::ReadFile(dir.file("clip.bin")).substr(0, 4), "OggS");
  EXPECT_FALSE(Wave().save(FromUTF8(dir.file("empty.opus"))));
  EXPECT_FALSE(std::filesystem::exists(dir.file("empty.opus")));
}

}  // namespace
}  // namespace qil
