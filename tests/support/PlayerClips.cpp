// Encodes the media tests' clips with libx264 and FFmpeg's AAC encoder into MP4.
#include "support/PlayerClips.hpp"

#include <cmath>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "support/TempDirectory.hpp"

namespace qil::test {

namespace {

struct Writer {
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  AVPacket* packet = av_packet_alloc();
  std::string* error;

  explicit Writer(std::string* e) : error(e) {}
  ~Writer() {
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    if (format) {
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
    }
    av_packet_free(&packet);
  }

  bool fail(const std::string& what) {
    if (error) *error = what;
    return false;
  }

  bool drain(AVCodecContext* codec, AVStream* stream) {
    for (;;) {
      const int r = avcodec_receive_packet(codec, packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return fail("receive_packet");
      // Without a duration the muxer's edit list would end before the last frame.
      if (packet->duration == 0 && codec == video) packet->duration = 1;
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (av_interleaved_write_frame(format, packet) < 0) return fail("write_frame");
    }
  }
};

}  // namespace

std::string ClipFolder() {
  static const TempDirectory folder("qil-clips");
  return folder.path();
}

bool WriteClip(const std::string& path, const ClipRecipe& recipe, std::string* error) {
  av_log_set_level(AV_LOG_ERROR);
  Writer w(error);
  if (avformat_alloc_output_context2(&w.format, nullptr, "mp4", path.c_str()) < 0) {
    return w.fail("output context");
  }
  if (recipe.video) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec) return w.fail("no video encoder");
    w.video = avcodec_alloc_context3(codec);
    w.video->width = recipe.width;
    w.video->height = recipe.height;
    w.video->time_base = {1, recipe.fps};
    w.video->framerate = {recipe.fps, 1};
    w.video->pix_fmt = AV_PIX_FMT_YUV420P;
    w.video->gop_size = 5;
    w.video->max_b_frames = 0;
    if (w.format->oformat->flags & AVFMT_GLOBALHEADER) {
      w.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    av_opt_set(w.video->priv_data, "preset", "ultrafast", 0);
    av_opt_set(w.video->priv_data, recipe.detailed ? "crf" : "qp", recipe.detailed ? "23" : "4", 0);
    if (avcodec_open2(w.video, codec, nullptr) < 0) return w.fail("open video encoder");
    w.videoStream = avformat_new_stream(w.format, nullptr);
    avcodec_parameters_from_context(w.videoStream->codecpar, w.video);
    w.videoStream->time_base = w.video->time_base;
  }
  if (recipe.audioSeconds > 0) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) return w.fail("no audio encoder");
    w.audio = avcodec_alloc_context3(codec);
    w.audio->sample_rate = 44100;
    w.audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&w.audio->ch_layout, &stereo);
    w.audio->bit_rate = 96000;
    w.audio->time_base = {1, 44100};
    if (w.format->oformat->flags & AVFMT_GLOBALHEADER) {
      w.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (avcodec_open2(w.audio, codec, nullptr) < 0) return w.fail("open audio encoder");
    w.audioStream = avformat_new_stream(w.format, nullptr);
    avcodec_parameters_from_context(w.audioStream->codecpar, w.audio);
    w.audioStream->time_base = w.audio->time_base;
  }
  if (avio_open(&w.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return w.fail("avio_open");
  if (avformat_write_header(w.format, nullptr) < 0) return w.fail("write_header");

  if (w.video) {
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = recipe.width;
    frame->height = recipe.height;
    av_frame_get_buffer(frame, 0);
    SwsContext* sws =
        sws_getContext(recipe.width, recipe.height, AV_PIX_FMT_RGBA, recipe.width, recipe.height,
                       AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
    std::vector<uint8_t> rgba(size_t(recipe.width) * recipe.height * 4);
    bool ok = true;
    for (int i = 0; i < recipe.frames && ok; ++i) {
      const int third = recipe.height / 3;
      for (int y = 0; y < recipe.height; ++y) {
        for (int x = 0; x < recipe.width; ++x) {
          uint8_t* p = &rgba[(size_t(y) * recipe.width + x) * 4];
          const int g = FrameGrey(i);
          if (y < third) {
            p[0] = 255, p[1] = 0, p[2] = 0;
          } else if (y < recipe.height - third && recipe.detailed) {
            const uint32_t h = uint32_t(x + 3 * i) * 73856093u ^ uint32_t(y) * 19349663u;
            p[0] = uint8_t(h >> 8), p[1] = uint8_t(x * 2 + i), p[2] = uint8_t(y + (h & 63));
          } else if (y < recipe.height - third) {
            p[0] = uint8_t(g), p[1] = uint8_t(g), p[2] = uint8_t(g);
          } else {
            p[0] = 0, p[1] = 0, p[2] = 255;
          }
          p[3] = 255;
        }
      }
      av_frame_make_writable(frame);
      const uint8_t* src[1] = {rgba.data()};
      const int stride[1] = {recipe.width * 4};
      sws_scale(sws, src, stride, 0, recipe.height, frame->data, frame->linesize);
      frame->pts = i;
      ok = avcodec_send_frame(w.video, frame) >= 0 && w.drain(w.video, w.videoStream);
    }
    sws_freeContext(sws);
    av_frame_free(&frame);
    if (!ok) return w.fail("encode video");
    avcodec_send_frame(w.video, nullptr);
    if (!w.drain(w.video, w.videoStream)) return false;
  }
  if (w.audio) {
    AVFrame* frame = av_frame_alloc();
    frame->format = w.audio->sample_fmt;
    frame->nb_samples = w.audio->frame_size;
    av_channel_layout_copy(&frame->ch_layout, &w.audio->ch_layout);
    frame->sample_rate = w.audio->sample_rate;
    av_frame_get_buffer(frame, 0);
    const int64_t total = int64_t(recipe.audioSeconds * 44100);
    bool ok = true;
    for (int64_t at = 0; at < total && ok; at += frame->nb_samples) {
      av_frame_make_writable(frame);
      for (int c = 0; c < 2; ++c) {
        auto* samples = reinterpret_cast<float*>(frame->data[c]);
        for (int s = 0; s < frame->nb_samples; ++s) {
          samples[s] = 0.5f * float(std::sin(2.0 * M_PI * 440.0 * double(at + s) / 44100.0));
        }
      }
      frame->pts = at;
      ok = avcodec_send_frame(w.audio, frame) >= 0 && w.drain(w.audio, w.audioStream);
    }
    av_frame_free(&frame);
    if (!ok) return w.fail("encode audio");
    avcodec_send_frame(w.audio, nullptr);
    if (!w.drain(w.audio, w.audioStream)) return false;
  }
  if (av_write_trailer(w.format) < 0) return w.fail("write_trailer");
  return true;
}

}  // namespace qil::test
