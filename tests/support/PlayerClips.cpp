// Encodes the media tests' clips into MP4: the video with libx264, or with FFmpeg's own MPEG-4
// encoder where libx264 is missing, and the sound with FFmpeg's AAC encoder.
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

// Frame `i` in RGBA: a red top third, a blue bottom third and between them the frame's grey,
// or with `detailed` a pattern that moves from frame to frame.
void PaintFrame(const ClipRecipe& recipe, int i, uint8_t* rgba) {
  // Integer division leaves the remainder to the middle band: at height 100 a third is 33, so rows
  // 0 to 32 are red, 33 to 66 the middle and 67 to 99 blue.
  const int third = recipe.height / 3;
  for (int y = 0; y < recipe.height; ++y) {
    for (int x = 0; x < recipe.width; ++x) {
      // Rows are packed without padding, four bytes a pixel: at width 4, pixel (1, 2) starts at (2
      // * 4 + 1) * 4 = 36.
      uint8_t* p = &rgba[(size_t(y) * recipe.width + x) * 4];
      const int g = FrameGrey(i);
      if (y < third) {
        p[0] = 255, p[1] = 0, p[2] = 0;
      } else if (y < recipe.height - third && recipe.detailed) {
        // Adding 3 * i to x slides the noise three pixels to the left each frame. The arithmetic
        // is unsigned, so overflow wraps and the pattern is the same on each run.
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
}

// Owns the FFmpeg objects of one clip. The streams belong to the format context and are freed with
// it, so they have no release of their own.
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
      // The file must be closed while the context that holds its handle still exists.
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
    }
    av_packet_free(&packet);
  }

  // Always returns false so that callers can report and leave in one statement. A null error
  // pointer is allowed, and a later message replaces an earlier one.
  bool fail(const std::string& what) {
    if (error) *error = what;
    return false;
  }

  // Moves each packet the encoder has ready into the file. The header must be written first,
  // because the muxer may change the stream's time base at that point.
  bool drain(AVCodecContext* codec, AVStream* stream) {
    for (;;) {
      const int r = avcodec_receive_packet(codec, packet);
      // EAGAIN means the encoder wants another frame and EOF that a flush is complete; both are
      // normal ends.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return fail("receive_packet");
      // Without a duration the muxer's edit list would end before the last frame.
      if (packet->duration == 0 && codec == video) packet->duration = 1;
      // Converts encoder ticks to stream ticks: at 30 fps with a stream base of 1/15360, time 3
      // becomes 3 * 512 = 1536. The duration above is set first because it is in encoder ticks
      // too.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      // Takes over the packet's data and leaves the packet blank, so it can be used again for the
      // next one.
      if (av_interleaved_write_frame(format, packet) < 0) return fail("write_frame");
    }
  }

  // The video stream: libx264 (MPEG-4 part 2 without it), a key frame every five frames.
  bool openVideo(const ClipRecipe& recipe) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec) return fail("no video encoder");
    video = avcodec_alloc_context3(codec);
    video->width = recipe.width;
    video->height = recipe.height;
    // One tick is one frame, which lets encodeVideo use the frame index as the timestamp.
    video->time_base = {1, recipe.fps};
    video->framerate = {recipe.fps, 1};
    video->pix_fmt = AV_PIX_FMT_YUV420P;
    video->gop_size = 5;
    // Without B-frames, packets leave the encoder in display order.
    video->max_b_frames = 0;
    if (format->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(video->priv_data, "preset", "ultrafast", 0);
    // Detailed clips use constant quality, flat ones a low fixed quantiser that keeps their
    // colours close. These are libx264 options; the results are ignored, so an encoder that lacks
    // them still opens.
    av_opt_set(video->priv_data, recipe.detailed ? "crf" : "qp", recipe.detailed ? "23" : "4", 0);
    if (avcodec_open2(video, codec, nullptr) < 0) return fail("open video encoder");
    videoStream = avformat_new_stream(format, nullptr);
    // Copied after opening, since the encoder fills in its global header data only then.
    avcodec_parameters_from_context(videoStream->codecpar, video);
    videoStream->time_base = video->time_base;
    return true;
  }

  // The audio stream: AAC, stereo at 44.1 kHz.
  bool openAudio() {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) return fail("no audio encoder");
    audio = avcodec_alloc_context3(codec);
    audio->sample_rate = 44100;
    audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&audio->ch_layout, &stereo);
    audio->bit_rate = 96000;
    audio->time_base = {1, 44100};
    if (format->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(audio, codec, nullptr) < 0) return fail("open audio encoder");
    audioStream = avformat_new_stream(format, nullptr);
    avcodec_parameters_from_context(audioStream->codecpar, audio);
    audioStream->time_base = audio->time_base;
    return true;
  }

  bool encodeVideo(const ClipRecipe& recipe) {
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = recipe.width;
    frame->height = recipe.height;
    av_frame_get_buffer(frame, 0);
    // Source and target sizes match, so this converts only the colour format.
    SwsContext* sws =
        sws_getContext(recipe.width, recipe.height, AV_PIX_FMT_RGBA, recipe.width, recipe.height,
                       AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
    std::vector<uint8_t> rgba(size_t(recipe.width) * recipe.height * 4);
    bool ok = true;
    for (int i = 0; i < recipe.frames && ok; ++i) {
      PaintFrame(recipe, i, rgba.data());
      // The encoder may still hold the previous frame's buffer; this gives the frame a fresh one
      // where needed.
      av_frame_make_writable(frame);
      const uint8_t* src[1] = {rgba.data()};
      const int stride[1] = {recipe.width * 4};
      sws_scale(sws, src, stride, 0, recipe.height, frame->data, frame->linesize);
      frame->pts = i;
      // A failure ends the loop but not the function, so the scaler and frame are still freed
      // below.
      ok = avcodec_send_frame(video, frame) >= 0 && drain(video, videoStream);
    }
    sws_freeContext(sws);
    av_frame_free(&frame);
    if (!ok) return fail("encode video");
    // A null frame starts the flush; without it, frames the encoder still holds would be missing
    // from the clip.
    avcodec_send_frame(video, nullptr);
    return drain(video, videoStream);
  }

  // A 440 Hz sine on both channels for the recipe's seconds.
  bool encodeAudio(const ClipRecipe& recipe) {
    AVFrame* frame = av_frame_alloc();
    frame->format = audio->sample_fmt;
    // The encoder sets its frame size on opening, so openAudio must have run.
    frame->nb_samples = audio->frame_size;
    av_channel_layout_copy(&frame->ch_layout, &audio->ch_layout);
    frame->sample_rate = audio->sample_rate;
    av_frame_get_buffer(frame, 0);
    const int64_t total = int64_t(recipe.audioSeconds * 44100);
    bool ok = true;
    // Whole frames are sent, so the sound is rounded up: one second is 44100 samples, which at
    // 1024 a frame takes 44 frames, or 45056 samples.
    for (int64_t at = 0; at < total && ok; at += frame->nb_samples) {
      av_frame_make_writable(frame);
      for (int c = 0; c < 2; ++c) {
        // The format is planar, with a separate buffer for each channel.
        auto* samples = reinterpret_cast<float*>(frame->data[c]);
        for (int s = 0; s < frame->nb_samples; ++s) {
          // Counting from the clip's start keeps the wave continuous across frames.
          samples[s] = 0.5f * float(std::sin(2.0 * M_PI * 440.0 * double(at + s) / 44100.0));
        }
      }
      frame->pts = at;
      ok = avcodec_send_frame(audio, frame) >= 0 && drain(audio, audioStream);
    }
    av_frame_free(&frame);
    if (!ok) return fail("encode audio");
    avcodec_send_frame(audio, nullptr);
    return drain(audio, audioStream);
  }
};

}  // namespace

std::string ClipFolder() {
  // Created on the first call and kept until the program ends, so all callers share one folder.
  static const TempDirectory folder("qil-clips");
  return folder.path();
}

// Opens the encoders, then the file, then writes header, packets and trailer in that order. Each
// early return runs the Writer's destructor, which closes the file but does not delete it.
bool WriteClip(const std::string& path, const ClipRecipe& recipe, std::string* error) {
  av_log_set_level(AV_LOG_ERROR);
  Writer w(error);
  if (avformat_alloc_output_context2(&w.format, nullptr, "mp4", path.c_str()) < 0) {
    return w.fail("output context");
  }
  if (recipe.video && !w.openVideo(recipe)) return false;
  if (recipe.audioSeconds > 0 && !w.openAudio()) return false;
  // Comes after the encoders, so a missing encoder is reported before the file is created.
  if (avio_open(&w.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return w.fail("avio_open");
  if (avformat_write_header(w.format, nullptr) < 0) return w.fail("write_header");
  if (w.video && !w.encodeVideo(recipe)) return false;
  if (w.audio && !w.encodeAudio(recipe)) return false;
  // Also writes out packets the muxer still queues, and the MP4 index, without which the file
  // cannot be played.
  if (av_write_trailer(w.format) < 0) return w.fail("write_trailer");
  return true;
}

}  // namespace qil::test
