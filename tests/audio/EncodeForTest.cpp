// Writing the test tone files with FFmpeg's encoders and muxers.
#include "EncodeForTest.hpp"

#include <cmath>
#include <memory>
#include <numbers>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

namespace qil::test {

namespace {

std::string Error(const std::string& step, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return step + ": " + text;
}

// Owns the FFmpeg objects of one file, so each early return in WriteToneFile releases them; the
// free calls accept null. pb is closed first because avformat_free_context does not close it. Pass
// it by reference: a copy would free everything twice.
struct Output {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  ~Output() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    if (format != nullptr) {
      if (format->pb != nullptr) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }
};

// Time counts from the start of the file, not of the frame, so the sine runs on without a jump
// between frames. Planar formats have one plane per channel, indexed by i; packed ones share plane
// 0, where sample 3 of the second stereo channel is at 3 * 2 + 1 = 7.
void Fill(AVFrame& frame, const ToneFile& tone, int64_t first) {
  const auto format = static_cast<AVSampleFormat>(frame.format);
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  const int channels = frame.ch_layout.nb_channels;
  for (int i = 0; i < frame.nb_samples; ++i) {
    const double t = static_cast<double>(first + i) / tone.rate;
    const double v = tone.amplitude * std::sin(2 * std::numbers::pi * tone.hz * t);
    for (int c = 0; c < channels; ++c) {
      const double value = (tone.firstChannelOnly && c > 0) ? 0.0 : v;
      const int index = planar ? i : i * channels + c;
      uint8_t* plane = frame.extended_data[planar ? c : 0];
      // Switching on the packed counterpart lets one case serve both layouts, such as packed and
      // planar float.
      switch (av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_S16:
          reinterpret_cast<int16_t*>(plane)[index] = static_cast<int16_t>(value * 32767);
          break;
        case AV_SAMPLE_FMT_S32:
          reinterpret_cast<int32_t*>(plane)[index] = static_cast<int32_t>(value * 2147483647.0);
          break;
        case AV_SAMPLE_FMT_FLT:
          reinterpret_cast<float*>(plane)[index] = static_cast<float>(value);
          break;
        default:
          break;
      }
    }
  }
}

// EAGAIN (more input wanted) and EOF (flush complete) both end the loop with an empty string,
// which means success.
std::string Drain(Output& out, AVStream* stream) {
  for (;;) {
    int r = avcodec_receive_packet(out.codec, out.packet);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return {};
    if (r < 0) return Error("receive", r);
    // avformat_write_header may have changed the stream's time base, so timestamps are converted:
    // 44100 in units of 1/44100 becomes 90000 in units of 1/90000.
    av_packet_rescale_ts(out.packet, out.codec->time_base, stream->time_base);
    out.packet->stream_index = stream->index;
    r = av_interleaved_write_frame(out.format, out.packet);
    if (r < 0) return Error("write", r);
  }
}

}  // namespace

std::string WriteToneFile(const std::string& path, const ToneFile& tone) {
  av_log_set_level(AV_LOG_ERROR);
  Output out;
  int r =
      avformat_alloc_output_context2(&out.format, nullptr, tone.container.c_str(), path.c_str());
  if (r < 0) return Error("container", r);
  const AVCodec* encoder = avcodec_find_encoder_by_name(tone.codec.c_str());
  if (encoder == nullptr) return "no encoder " + tone.codec;
  AVStream* stream = avformat_new_stream(out.format, nullptr);
  out.codec = avcodec_alloc_context3(encoder);
  if (stream == nullptr || out.codec == nullptr) return "out of memory";
  out.codec->sample_fmt =
      encoder->sample_fmts != nullptr ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  out.codec->sample_rate = tone.rate;
  av_channel_layout_default(&out.codec->ch_layout, tone.channels);
  out.codec->bit_rate = tone.bitRate;
  out.codec->time_base = AVRational{1, tone.rate};
  // Containers such as MP4 keep the codec's setup data in the file header; the encoder has to know
  // this before it is opened.
  if ((out.format->oformat->flags & AVFMT_GLOBALHEADER) != 0)
    out.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if ((r = avcodec_open2(out.codec, encoder, nullptr)) < 0) return Error("open encoder", r);
  // Comes after opening, since only then has the encoder filled in its setup data.
  if ((r = avcodec_parameters_from_context(stream->codecpar, out.codec)) < 0)
    return Error("parameters", r);
  stream->time_base = out.codec->time_base;
  for (const auto& [key, value] : tone.tags)
    av_dict_set(&out.format->metadata, key.c_str(), value.c_str(), 0);
  if ((r = avio_open(&out.format->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0)
    return Error("open file", r);
  if ((r = avformat_write_header(out.format, nullptr)) < 0) return Error("header", r);

  out.frame = av_frame_alloc();
  out.packet = av_packet_alloc();
  // Zero means the encoder takes frames of any length, as PCM does.
  const int frameSize = out.codec->frame_size > 0 ? out.codec->frame_size : 1024;
  const auto total = static_cast<int64_t>(std::llround(tone.seconds * tone.rate));
  for (int64_t first = 0; first < total; first += frameSize) {
    // av_frame_unref below clears these fields, so they are set again in each round, before
    // av_frame_get_buffer sizes the buffer from them.
    out.frame->format = out.codec->sample_fmt;
    out.frame->sample_rate = tone.rate;
    av_channel_layout_copy(&out.frame->ch_layout, &out.codec->ch_layout);
    // The last frame holds the remainder: 44100 samples in frames of 1024 leave 68 after 43 full
    // ones.
    out.frame->nb_samples = static_cast<int>(std::min<int64_t>(frameSize, total - first));
    if ((r = av_frame_get_buffer(out.frame, 0)) < 0) return Error("frame", r);
    Fill(*out.frame, tone, first);
    out.frame->pts = first;
    if ((r = avcodec_send_frame(out.codec, out.frame)) < 0) return Error("send", r);
    av_frame_unref(out.frame);
    if (std::string e = Drain(out, stream); !e.empty()) return e;
  }
  // A null frame starts the flush; the packets the encoder still holds must be written before the
  // trailer.
  if ((r = avcodec_send_frame(out.codec, nullptr)) < 0) return Error("flush", r);
  if (std::string e = Drain(out, stream); !e.empty()) return e;
  if ((r = av_write_trailer(out.format)) < 0) return Error("trailer", r);
  return {};
}

}  // namespace qil::test
