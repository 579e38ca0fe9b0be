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

// One save in progress, a member a step: the encoder and its settings, the two header packets,
// then one 960-sample frame a pass, each packet paged as soon as a page is due (a full segment
// table, a second of audio buffered, or the end).
class OpusSave {
 public:
  OpusSave(IWriter& writer, uint32_t rate)
      : writer_(writer), rate_(rate), step_(int64_t{kFrame} * 48000 / rate) {}

  // The encoder with its controls, and from its look-ahead the pre-skip and the padding.
  bool openEncoder(int32_t bitRate);
  bool openStream();
  bool writeHeaders();
  // Frames of silence, at the coding rate, that push the encoder's look-ahead out at the end.
  int paddingFrames() const { return extra_; }
  // Encodes and pages the whole clip, the packet flagged end-of-stream last.
  bool encode(SampleReader& reader);

 private:
  void readFrame(SampleReader& reader);
  bool flushBeforePacket(int segments);
  void readAhead(SampleReader& reader);
  void queuePacket(opus_int32 bytes, int segments, uint64_t taken);
  bool writeDuePages();
  bool emit(const ogg_page& page);

  IWriter& writer_;
  const uint32_t rate_;
  const int64_t step_;  // granule positions a frame covers (at 48 kHz)
  std::unique_ptr<OpusMSEncoder, EncoderDeleter> encoder_;
  std::vector<unsigned char> packet_;
  int preSkip_ = 0;
  int extra_ = 0;
  OggStream stream_;
  ogg_page page_{};
  std::vector<float> frame_ = std::vector<float>(2 * kFrame);
  int samples_ = -1;  // frames read ahead into `frame_`, -1 for none
  int64_t granule_ = 0;
  int64_t lastGranule_ = 0;
  int lastSegments_ = 0;
  int64_t packetNumber_ = 2;
  bool endOfStream_ = false;
  bool lastRead_ = false;
};

bool OpusSave::openEncoder(int32_t bitRate) {
  int streams = 0;
  int coupled = 0;
  std::array<unsigned char, 256> mapping{};
  int error = OPUS_OK;
  encoder_.reset(opus_multistream_surround_encoder_create(static_cast<opus_int32>(rate_), 2, 0,
                                                          &streams, &coupled, mapping.data(),
                                                          OPUS_APPLICATION_AUDIO, &error));
  if (!encoder_ || error != OPUS_OK) return false;
  packet_.resize(static_cast<size_t>((1275 * 3 + 7) * streams));

  OpusMSEncoder* e = encoder_.get();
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
  preSkip_ = static_cast<int>(48000.0 / rate_ * lookahead);
  extra_ = static_cast<int>(rate_ / 48000.0 * preSkip_);
  return true;
}

bool OpusSave::openStream() {
  if (ogg_stream_init(&stream_.state, std::rand()) == -1) return false;
  stream_.ready = true;
  return true;
}

// Each header packet on pages of its own.
bool OpusSave::writeHeaders() {
  std::string head = IdentificationHeader(static_cast<uint32_t>(preSkip_), rate_);
  std::string tags = CommentHeader(opus_get_version_string());
  for (auto [bytes, number] : {std::pair{&head, 0}, std::pair{&tags, 1}}) {
    ogg_packet p{};
    p.packet = reinterpret_cast<unsigned char*>(bytes->data());
    p.bytes = static_cast<long>(bytes->size());
    p.b_o_s = number == 0 ? 1 : 0;
    p.packetno = number;
    ogg_stream_packetin(&stream_.state, &p);
    while (ogg_stream_flush(&stream_.state, &page_) != 0) {
      if (!WritePage(writer_, page_)) return false;
    }
  }
  return true;
}

bool OpusSave::encode(SampleReader& reader) {
  for (;;) {
    readFrame(reader);
    const opus_int32 bytes =
        opus_multistream_encode_float(encoder_.get(), frame_.data(), kFrame, packet_.data(),
                                      static_cast<opus_int32>(packet_.size()));
    // A frame the encoder refuses would leave a stream without its end: a failed save.
    if (bytes < 0) return false;
    samples_ = -1;
    granule_ += step_;
    const int segments = (bytes + 255) / 255;
    if (!flushBeforePacket(segments)) return false;
    readAhead(reader);
    queuePacket(bytes, segments, reader.taken());
    if (!writeDuePages()) return false;
    if (endOfStream_) return true;
  }
}

// The frame to encode, unless one was read ahead; silence after what the reader gave.
void OpusSave::readFrame(SampleReader& reader) {
  if (samples_ < 0) {
    samples_ = reader.read(frame_.data(), kFrame);
    endOfStream_ = samples_ < kFrame;
  }
  endOfStream_ = endOfStream_ || lastRead_;
  std::fill(frame_.begin() + 2 * samples_, frame_.end(), 0.0f);
}

// Cuts the pages before the packet when it would overflow the segment table or a second of
// audio is buffered.
bool OpusSave::flushBeforePacket(int segments) {
  while (((segments <= 255 && lastSegments_ + segments > 255) || granule_ - lastGranule_ > 48000) &&
         ogg_stream_flush_fill(&stream_.state, &page_, kMaxPageBytes) != 0) {
    if (!emit(page_)) return false;
  }
  return true;
}

// The next frame, read now so that this packet knows whether it is the last.
void OpusSave::readAhead(SampleReader& reader) {
  if (endOfStream_) return;
  samples_ = reader.read(frame_.data(), kFrame);
  if (samples_ < kFrame) lastRead_ = true;
  if (samples_ == 0) endOfStream_ = true;
}

// The last packet's granule position counts the frames taken, not the padding.
void OpusSave::queuePacket(opus_int32 bytes, int segments, uint64_t taken) {
  ogg_packet p{};
  p.packet = packet_.data();
  p.bytes = bytes;
  p.b_o_s = 0;
  p.e_o_s = endOfStream_ ? 1 : 0;
  p.granulepos = endOfStream_ ? static_cast<int64_t>((taken * 48000 + rate_ - 1) / rate_) + preSkip_
                              : granule_;
  p.packetno = packetNumber_++;
  ogg_stream_packetin(&stream_.state, &p);
  lastSegments_ += segments;
}

// Pages as they fill, flushed at the end, before a second of audio is buffered, or with a
// full segment table.
bool OpusSave::writeDuePages() {
  for (;;) {
    const bool flush =
        endOfStream_ || granule_ + step_ - lastGranule_ > 48000 || lastSegments_ >= 255;
    const int got = flush ? ogg_stream_flush_fill(&stream_.state, &page_, kMaxPageBytes)
                          : ogg_stream_pageout_fill(&stream_.state, &page_, kMaxPageBytes);
    if (got == 0) return true;
    if (!emit(page_)) return false;
  }
}

// Writes a page and keeps the counts of what is still buffered in the stream.
bool OpusSave::emit(const ogg_page& page) {
  if (ogg_page_packets(&page) != 0) lastGranule_ = ogg_page_granulepos(&page);
  lastSegments_ -= page.header[26];
  return WritePage(writer_, page);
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

  OpusSave save(writer, rate);
  if (!save.openEncoder(bitRate) || !save.openStream() || !save.writeHeaders()) return false;
  SampleReader reader(wave, stretcher, save.paddingFrames());
  return save.encode(reader);
}

}  // namespace qil
