// Writing a clip as Ogg Opus: stretched to the coding rate, coded by libopus, paged by libogg.
#include "audio/OpusWriter.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/Wave.hpp"
#include "audio/WaveStretcher.hpp"
#include "io/Writer.hpp"

#include <ogg/ogg.h>
#include <opus/opus_multistream.h>

namespace qil {

namespace {

constexpr int kFrame = 960;
constexpr int kMaxPageBytes = 65025;
constexpr const char* kComment = "ENCODER=Quillon January 2016";

void PutU16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>((v >> 8) & 0xff));
}

void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// The identification packet: magic, version 1, 2 channels, pre-skip, input rate, gain 0,
// mapping family 0 (19 bytes).
std::string IdentificationHeader(uint32_t preSkip, uint32_t inputRate) {
  std::string head = "OpusHead";
  head.push_back(1);
  head.push_back(2);
  PutU16(head, preSkip);
  PutU32(head, inputRate);
  PutU16(head, 0);
  head.push_back(0);
  return head;
}

// The comment packet: magic, vendor string, one comment.
std::string CommentHeader(const char* vendor) {
  std::string tags = "OpusTags";
  const size_t vendorLength = std::strlen(vendor);
  PutU32(tags, static_cast<uint32_t>(vendorLength));
  tags.append(vendor, vendorLength);
  PutU32(tags, 1);
  const size_t commentLength = std::strlen(kComment);
  PutU32(tags, static_cast<uint32_t>(commentLength));
  tags.append(kComment, commentLength);
  return tags;
}

struct EncoderDeleter {
  void operator()(OpusMSEncoder* encoder) const { opus_multistream_encoder_destroy(encoder); }
};

struct OggStream {
  ogg_stream_state state{};
  bool ready = false;
  ~OggStream() {
    if (ready) ogg_stream_clear(&state);
  }
};

// Takes 960-sample frames from the stretcher, feeding it the clip in 1024-frame pieces (the
// last one flushes it), then pads the end with `extra` frames of silence that push the
// encoder's look-ahead out.
class SampleReader {
 public:
  SampleReader(const Wave& wave, WaveStretcher& stretcher, int extra)
      : wave_(wave), stretcher_(stretcher), extra_(extra) {}

  // Fills `out` (want stereo frames) and returns how many it holds; silence after what the
  // stretcher gave.
  int read(float* out, int want) {
    int got = take(out, std::min<uint32_t>(stretcher_.numSamples(), want));
    if (got == want) return want;
    if (!fedAll_) {
      while (got + static_cast<int64_t>(stretcher_.numSamples()) < want) {
        const uint64_t count = std::min<uint64_t>(1024, wave_.size() - position_);
        const bool final = position_ + count == wave_.size();
        stretcher_.putSamples(wave_.data() + position_, count, final);
        position_ += count;
        if (final) {
          fedAll_ = true;
          break;
        }
      }
      got += take(out + 2 * got, std::min<uint32_t>(stretcher_.numSamples(), want - got));
      if (got == want) return want;
    }
    std::fill(out + 2 * got, out + 2 * want, 0.0f);
    if (want - got < extra_) {
      extra_ -= want - got;
      return want;
    }
    const int filled = got + extra_;
    extra_ = 0;
    return filled;
  }

  // Frames taken from the stretcher so far, padding not included.
  uint64_t taken() const { return taken_; }

 private:
  int take(float* out, uint32_t count) {
    if (count == 0) return 0;
    const auto got = static_cast<int>(stretcher_.receiveSamplesFloat(out, count));
    taken_ += static_cast<uint64_t>(got);
    return got;
  }

  const Wave& wave_;
  WaveStretcher& stretcher_;
  int extra_;
  uint64_t position_ = 0;
  bool fedAll_ = false;
  uint64_t taken_ = 0;
};

bool WritePage(IWriter& writer, const ogg_page& page) {
  const int64_t header = writer.write(page.header, page.header_len);
  const int64_t body = writer.write(page.body, page.body_len);
  return header + body == page.header_len + page.body_len;
}

}  // namespace

uint32_t OpusCodingRate(uint32_t clipRate) {
  if (clipRate > 24000) return 48000;
  if (clipRate > 16000) return 24000;
  if (clipRate > 12000) return 16000;
  if (clipRate > 8000) return 12000;
  return 8000;
}

bool SaveOggOpus(const Wave& wave, IWriter& writer, int32_t bitRate) {
  bitRate = std::clamp(bitRate, 6, 256);
  if (!writer.isOpened()) return false;
  const uint32_t rate = OpusCodingRate(wave.samplingRate());

  WaveStretcher stretcher(wave.samplingRate());
  // Without the stretcher no sample would reach the encoder: a file of silence is no save.
  if (!stretcher.hasInstance()) return false;
  stretcher.setParameters(1.0, 0.0, rate);

  int streams = 0;
  int coupled = 0;
  std::array<unsigned char, 256> mapping{};
  int error = OPUS_OK;
  const std::unique_ptr<OpusMSEncoder, EncoderDeleter> encoder(
      opus_multistream_surround_encoder_create(static_cast<opus_int32>(rate), 2, 0, &streams,
                                               &coupled, mapping.data(), OPUS_APPLICATION_AUDIO,
                                               &error));
  if (!encoder || error != OPUS_OK) return false;
  std::vector<unsigned char> packet(static_cast<size_t>((1275 * 3 + 7) * streams));

  OpusMSEncoder* e = encoder.get();
  opus_int32 lookahead = 0;
  if (opus_multistream_encoder_ctl(e, OPUS_SET_BITRATE(bitRate * 1000)) != OPUS_OK ||
      opus_multistream_encoder_ctl(e, OPUS_SET_VBR(1)) != OPUS_OK ||
      opus_multistream_encoder_ctl(e, OPUS_SET_VBR_CONSTRAINT(0)) != OPUS_OK ||
      opus_multistream_encoder_ctl(e, OPUS_SET_COMPLEXITY(10)) != OPUS_OK ||
      opus_multistream_encoder_ctl(e, OPUS_SET_PACKET_LOSS_PERC(0)) != OPUS_OK ||
      opus_multistream_encoder_ctl(e, OPUS_SET_LSB_DEPTH(16)) != OPUS_OK ||
      opus_multistream_encoder_ctl(e, OPUS_GET_LOOKAHEAD(&lookahead)) != OPUS_OK) {
    return false;
  }
  const int preSkip = static_cast<int>(48000.0 / rate * lookahead);
  const int extra = static_cast<int>(rate / 48000.0 * preSkip);

  OggStream stream;
  if (ogg_stream_init(&stream.state, std::rand()) == -1) return false;
  stream.ready = true;
  ogg_page page;

  std::string head = IdentificationHeader(static_cast<uint32_t>(preSkip), rate);
  std::string tags = CommentHeader(opus_get_version_string());
  for (auto [bytes, number] : {std::pair{&head, 0}, std::pair{&tags, 1}}) {
    ogg_packet p{};
    p.packet = reinterpret_cast<unsigned char*>(bytes->data());
    p.bytes = static_cast<long>(bytes->size());
    p.b_o_s = number == 0 ? 1 : 0;
    p.packetno = number;
    ogg_stream_packetin(&stream.state, &p);
    while (ogg_stream_flush(&stream.state, &page) != 0) {
      if (!WritePage(writer, page)) return false;
    }
  }

  SampleReader reader(wave, stretcher, extra);
  std::vector<float> frame(2 * kFrame);
  const int64_t step = int64_t{kFrame} * 48000 / rate;
  int64_t granule = 0;
  int64_t lastGranule = 0;
  int lastSegments = 0;
  int64_t packetNumber = 2;
  bool endOfStream = false;
  bool lastRead = false;
  int samples = -1;  // frames read ahead into `frame`, -1 for none

  // Writes a page and keeps the counts of what is still buffered in the stream.
  const auto emit = [&](const ogg_page& p) {
    if (ogg_page_packets(&p) != 0) lastGranule = ogg_page_granulepos(&p);
    lastSegments -= p.header[26];
    return WritePage(writer, p);
  };

  for (;;) {
    if (samples < 0) {
      samples = reader.read(frame.data(), kFrame);
      endOfStream = samples < kFrame;
    }
    endOfStream = endOfStream || lastRead;
    std::fill(frame.begin() + 2 * samples, frame.end(), 0.0f);

    const opus_int32 bytes = opus_multistream_encode_float(e, frame.data(), kFrame, packet.data(),
                                                           static_cast<opus_int32>(packet.size()));
    // A frame the encoder refuses would leave a stream without its end: a failed save.
    if (bytes < 0) return false;
    samples = -1;
    granule += step;
    const int segments = (bytes + 255) / 255;

    while (((segments <= 255 && lastSegments + segments > 255) || granule - lastGranule > 48000) &&
           ogg_stream_flush_fill(&stream.state, &page, kMaxPageBytes) != 0) {
      if (!emit(page)) return false;
    }

    if (!endOfStream) {
      samples = reader.read(frame.data(), kFrame);
      if (samples < kFrame) lastRead = true;
      if (samples == 0) endOfStream = true;
    }

    ogg_packet p{};
    p.packet = packet.data();
    p.bytes = bytes;
    p.b_o_s = 0;
    p.e_o_s = endOfStream ? 1 : 0;
    p.granulepos = endOfStream
                       ? static_cast<int64_t>((reader.taken() * 48000 + rate - 1) / rate) + preSkip
                       : granule;
    p.packetno = packetNumber++;
    ogg_stream_packetin(&stream.state, &p);
    lastSegments += segments;

    for (;;) {
      const bool flush = endOfStream || granule + step - lastGranule > 48000 || lastSegments >= 255;
      const int got = flush ? ogg_stream_flush_fill(&stream.state, &page, kMaxPageBytes)
                            : ogg_stream_pageout_fill(&stream.state, &page, kMaxPageBytes);
      if (got == 0) break;
      if (!emit(page)) return false;
    }
    if (endOfStream) return true;
  }
}

}  // namespace qil
