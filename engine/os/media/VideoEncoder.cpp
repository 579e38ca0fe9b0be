// The video encoder: an FFmpeg output context, one video stream, an encoder (none for
// uncompressed AVI, whose rows go into the file as given) and a scaler from the caller's
// layout to the encoder's pixel format.
#include "os/media/VideoEncoder.hpp"

#include <cstdio>
#include <cstring>

#include "os/media/FFmpeg.hpp"
#include "os/media/MediaFiles.hpp"

namespace qil::os::media {

namespace {

// The file's I/O context belongs to the replacement that writes it.
struct OutputDeleter {
  void operator()(AVFormatContext* context) const { Av().avformat_free_context(context); }
};
using FormatOutput = std::unique_ptr<AVFormatContext, OutputDeleter>;

constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}

bool IsAVI(VideoFormat format) {
  return format == VideoFormat::MSVideo1 || format == VideoFormat::IYUV ||
         format == VideoFormat::Cinepak || format == VideoFormat::Uncompressed;
}

struct EncoderChoice {
  const char* name;  // FFmpeg's encoder, nullptr: none
  AVPixelFormat pixelFormat;
  uint32_t tag;  // AVI codec tag, 0: the muxer's own
};

EncoderChoice ChoiceFor(VideoFormat format) {
  switch (format) {
    case VideoFormat::MSVideo1:
      return {"msvideo1", AV_PIX_FMT_RGB555LE, FourCC('m', 's', 'v', 'c')};
    case VideoFormat::IYUV:
      return {"rawvideo", AV_PIX_FMT_YUV420P, FourCC('I', 'Y', 'U', 'V')};
    case VideoFormat::Cinepak:
      return {"cinepak", AV_PIX_FMT_RGB24, FourCC('c', 'v', 'i', 'd')};
    case VideoFormat::Uncompressed:
      return {nullptr, AV_PIX_FMT_BGR24, 0};
    case VideoFormat::H264:
      return {"libx264", AV_PIX_FMT_YUV420P, 0};
    case VideoFormat::WMV1:
      return {"wmv1", AV_PIX_FMT_YUV420P, 0};
    case VideoFormat::WMV2:
      return {"wmv2", AV_PIX_FMT_YUV420P, 0};
    case VideoFormat::WMV3:
      return {"wmv3", AV_PIX_FMT_YUV420P, 0};
    case VideoFormat::VC1:
      return {"vc1", AV_PIX_FMT_YUV420P, 0};
  }
  return {nullptr, AV_PIX_FMT_NONE, 0};
}

// Why frames of these settings cannot be written; empty when they can.
std::string SettingsError(const VideoEncoderSettings& settings) {
  if (settings.width < 1 || settings.height < 1 || settings.scale < 1 || settings.rate < 1 ||
      settings.timeNum < 1 || settings.timeDen < 1) {
    return "frame size and rate must be positive";
  }
  const int bytesPerPixel = settings.layout == PixelLayout::BGR24 ? 3 : 4;
  if (settings.stride < settings.width * bytesPerPixel) return "rows shorter than the frame width";
  if (settings.format == VideoFormat::Uncompressed &&
      (settings.layout != PixelLayout::BGR24 || !settings.bottomUp ||
       settings.stride != ((settings.width * 24 + 31) & ~31) / 8)) {
    return "uncompressed frames are bottom-up 24-bit rows padded to 4 bytes";
  }
  return {};
}

// Why the chosen encoder cannot take these settings; empty when it can (or none is needed).
std::string EncoderError(const VideoEncoderSettings& settings, const EncoderChoice& choice,
                         const AVCodec* encoder) {
  if (settings.format != VideoFormat::Uncompressed && !encoder) {
    return std::string("no encoder for ") + (choice.name ? choice.name : "this format");
  }
  // 4:2:0 encoders code 2x2 blocks; libx264 also leaks on this refusal, so it is made here.
  if (choice.pixelFormat == AV_PIX_FMT_YUV420P && settings.format != VideoFormat::IYUV &&
      (settings.width % 2 || settings.height % 2)) {
    return std::string(choice.name) + " needs an even width and height";
  }
  return {};
}

// The encoder's state for the settings, not yet opened; null without memory.
CodecContext MakeCodec(const AVCodec* encoder, const EncoderChoice& choice,
                       const VideoEncoderSettings& settings, AVRational timeUnit,
                       const AVFormatContext& output) {
  CodecContext codec(Av().avcodec_alloc_context3(encoder));
  if (!codec) return codec;
  codec->width = settings.width;
  codec->height = settings.height;
  codec->pix_fmt = choice.pixelFormat;
  codec->framerate = AVRational{settings.rate, settings.scale};
  codec->time_base = timeUnit;
  codec->sample_aspect_ratio = AVRational{1, 1};
  if (settings.bitRate > 0) codec->bit_rate = settings.bitRate;
  codec->max_b_frames = 0;
  if (IsAVI(settings.format)) {
    codec->gop_size = 1;  // every frame a key frame
    codec->keyint_min = 1;
  }
  if (settings.format == VideoFormat::H264) {
    // A screen recording's frames come at 60 a second and must leave at that rate on one core
    // of a busy machine: x264's fastest preset, tuned to keep no frames back (no look-ahead, no
    // frame threads), on one thread of its own. 768 x 480 then takes 3-6 ms a frame.
    Av().av_opt_set(codec->priv_data, "preset", "ultrafast", 0);
    Av().av_opt_set(codec->priv_data, "tune", "zerolatency", 0);
    codec->thread_count = 1;
  }
  if (output.oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  return codec;
}

}  // namespace

bool CanEncode(VideoFormat format) {
  // Uncompressed frames need no encoder, but the AVI muxer is FFmpeg's too.
  if (!FFmpegAvailable()) return false;
  if (format == VideoFormat::Uncompressed) return true;
  const EncoderChoice choice = ChoiceFor(format);
  return choice.name && Av().avcodec_find_encoder_by_name(choice.name);
}

std::string EncoderName(VideoFormat format) {
  if (format == VideoFormat::Uncompressed) return "uncompressed";
  return CanEncode(format) ? ChoiceFor(format).name : "";
}

struct VideoEncoder::State {
  VideoEncoderSettings settings;
  ReplacementOutput file;  // freed after the muxer that writes to it
  FormatOutput output;
  AVStream* stream = nullptr;  // owned by output
  CodecContext codec;          // none for uncompressed frames
  Scaler scaler;
  Frame frame;
  Packet packet;
  AVRational timeUnit{1, 60};
  int64_t frameDuration = 0;  // in the time unit, for packets the encoder leaves without one
  int64_t frames = 0;
  bool failed = false;

  ~State() {
    // Closed without finish: the file at the path stays as it was.
    output.reset();
    file.discard();
  }

  // Writes every packet the encoder has ready; false on an encoder or muxer error.
  bool drain(std::string& error) {
    for (;;) {
      int r = Av().avcodec_receive_packet(codec.get(), packet.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) {
        error = "encoding a frame failed: " + ErrorText(r);
        return false;
      }
      if (!writePacket(error)) return false;
    }
  }

  bool writePacket(std::string& error) {
    if (packet->duration <= 0) packet->duration = frameDuration;
    Av().av_packet_rescale_ts(packet.get(), timeUnit, stream->time_base);
    packet->stream_index = stream->index;
    if (IsAVI(settings.format)) packet->flags |= AV_PKT_FLAG_KEY;
    int r = Av().av_interleaved_write_frame(output.get(), packet.get());
    Av().av_packet_unref(packet.get());
    if (r < 0) {
      error = "writing a frame failed: " + ErrorText(r);
      return false;
    }
    ++frames;
    return true;
  }

  // Opens the encoder for the stream and makes the frame and the scaler that feed it.
  bool openEncoder(const AVCodec* encoder, const EncoderChoice& choice, const AVFormatContext& out,
                   AVStream* st, std::string& error) {
    CodecContext made = MakeCodec(encoder, choice, settings, timeUnit, out);
    if (!made) {
      error = "no memory for the encoder";
      return false;
    }
    int r = Av().avcodec_open2(made.get(), encoder, nullptr);
    if (r < 0) {
      error = std::string(choice.name) + " refused " + std::to_string(settings.width) + "x" +
              std::to_string(settings.height) + ": " + ErrorText(r);
      return false;
    }
    r = Av().avcodec_parameters_from_context(st->codecpar, made.get());
    if (r < 0) {
      error = "stream parameters: " + ErrorText(r);
      return false;
    }
    if (choice.tag) st->codecpar->codec_tag = choice.tag;
    st->time_base = made->time_base;
    st->avg_frame_rate = made->framerate;
    if (!makeFrame(*made, error)) return false;
    codec = std::move(made);
    return true;
  }

  // The frame the caller's rows are converted into, and the conversion.
  bool makeFrame(const AVCodecContext& made, std::string& error) {
    frame.reset(Av().av_frame_alloc());
    if (!frame) {
      error = "no memory for frames";
      return false;
    }
    frame->format = made.pix_fmt;
    frame->width = made.width;
    frame->height = made.height;
    const int r = Av().av_frame_get_buffer(frame.get(), 0);
    if (r < 0) {
      error = "no memory for frames: " + ErrorText(r);
      return false;
    }
    const AVPixelFormat source =
        settings.layout == PixelLayout::BGR24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGR0;
    scaler.reset(Av().sws_getContext(settings.width, settings.height, source, settings.width,
                                     settings.height, made.pix_fmt, SWS_POINT, nullptr, nullptr,
                                     nullptr));
    if (!scaler) {
      error = "no pixel conversion to the encoder's format";
      return false;
    }
    return true;
  }

  // Uncompressed: the rows are the packets. The marker keeps the height positive in the
  // bitmap header, that is bottom-up rows, as they are stored.
  bool describeRows(AVStream* st, std::string& error) {
    AVCodecParameters* par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_RAWVIDEO;
    par->codec_tag = 0;
    par->format = AV_PIX_FMT_BGR24;
    par->width = settings.width;
    par->height = settings.height;
    par->bits_per_coded_sample = 24;
    static const char kMarker[] = "BottomUp";  // with its terminating zero
    par->extradata =
        static_cast<uint8_t*>(Av().av_mallocz(sizeof kMarker + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata) {
      error = "no memory for the stream";
      return false;
    }
    std::memcpy(par->extradata, kMarker, sizeof kMarker);
    par->extradata_size = int(sizeof kMarker);
    st->time_base = timeUnit;
    st->avg_frame_rate = AVRational{settings.rate, settings.scale};
    return true;
  }
};

VideoEncoder::VideoEncoder() = default;
VideoEncoder::~VideoEncoder() = default;

bool VideoEncoder::isOpen() const {
  return state_ != nullptr;
}

int64_t VideoEncoder::framesWritten() const {
  return state_ ? state_->frames : 0;
}

bool VideoEncoder::open(const VideoEncoderSettings& settings) {
  abandon();
  error_.clear();
  if (!FFmpegAvailable()) {
    error_ = "cannot write " + settings.path + ": " + FFmpegLoadError();
    return false;
  }
  error_ = SettingsError(settings);
  if (!error_.empty()) return false;
  const EncoderChoice choice = ChoiceFor(settings.format);
  const AVCodec* encoder = choice.name ? Av().avcodec_find_encoder_by_name(choice.name) : nullptr;
  error_ = EncoderError(settings, choice, encoder);
  if (!error_.empty()) return false;

  auto state = std::make_unique<State>();
  state->settings = settings;
  state->timeUnit = AVRational{settings.timeNum, settings.timeDen};
  AVFormatContext* raw = nullptr;
  int r = Av().avformat_alloc_output_context2(
      &raw, nullptr, IsAVI(settings.format) ? "avi" : nullptr, settings.path.c_str());
  if (r < 0 || !raw) {
    error_ = "no container for " + settings.path;
    return false;
  }
  FormatOutput output(raw);
  AVStream* stream = Av().avformat_new_stream(output.get(), nullptr);
  if (!stream) {
    error_ = "no memory for the stream";
    return false;
  }
  const bool described = encoder ? state->openEncoder(encoder, choice, *output, stream, error_)
                                 : state->describeRows(stream, error_);
  if (!described) return false;
  state->packet.reset(Av().av_packet_alloc());
  if (!state->packet) {
    error_ = "no memory for packets";
    return false;
  }

  // Written beside the path, which keeps its old content until finish puts the new file there.
  if (!state->file.open(settings.path, output.get(), &error_)) return false;
  state->stream = stream;
  state->output = std::move(output);
  r = Av().avformat_write_header(state->output.get(), nullptr);
  if (r < 0) {
    error_ = "writing the header failed: " + ErrorText(r);
    return false;
  }
  state_ = std::move(state);
  return true;
}

bool VideoEncoder::writeFrame(const uint8_t* pixels, int64_t time, int64_t duration) {
  if (!state_) {
    error_ = "not open";
    return false;
  }
  if (!pixels) {
    error_ = "no pixels";
    return false;
  }
  State& s = *state_;
  const VideoEncoderSettings& set = s.settings;
  bool ok = true;
  if (!s.codec) {
    const int size = set.stride * set.height;
    if (Av().av_new_packet(s.packet.get(), size) < 0) {
      error_ = "no memory for a frame";
      s.failed = true;
      return false;
    }
    std::memcpy(s.packet->data, pixels, size_t(size));
    s.packet->pts = s.packet->dts = time;
    s.packet->duration = duration;
    s.frameDuration = duration;
    ok = s.writePacket(error_);
  } else {
    int r = Av().av_frame_make_writable(s.frame.get());
    if (r < 0) {
      error_ = "no memory for a frame: " + ErrorText(r);
      s.failed = true;
      return false;
    }
    // Bottom-up rows are read from the last row with a negative step.
    const uint8_t* first =
        set.bottomUp ? pixels + ptrdiff_t(set.stride) * (set.height - 1) : pixels;
    const uint8_t* planes[4] = {first, nullptr, nullptr, nullptr};
    const int strides[4] = {set.bottomUp ? -set.stride : set.stride, 0, 0, 0};
    Av().sws_scale(s.scaler.get(), planes, strides, 0, set.height, s.frame->data,
                   s.frame->linesize);
    s.frame->pts = time;
    s.frameDuration = duration;
    s.frame->pict_type = AV_PICTURE_TYPE_NONE;
    r = Av().avcodec_send_frame(s.codec.get(), s.frame.get());
    if (r < 0) {
      error_ = "encoding a frame failed: " + ErrorText(r);
      ok = false;
    } else {
      ok = s.drain(error_);
    }
  }
  if (!ok) s.failed = true;
  return ok;
}

bool VideoEncoder::finish() {
  if (!state_) {
    error_ = "not open";
    return false;
  }
  std::unique_ptr<State> state = std::move(state_);
  State& s = *state;
  bool ok = !s.failed;
  if (!ok) error_ = "a frame could not be written; the file is incomplete";
  if (ok && s.codec) {
    int r = Av().avcodec_send_frame(s.codec.get(), nullptr);
    ok = (r >= 0 || r == AVERROR_EOF) && s.drain(error_);
  }
  if (ok) {
    int r = Av().av_write_trailer(s.output.get());
    if (r < 0) {
      error_ = "writing the index failed: " + ErrorText(r);
      ok = false;
    }
  }
  if (ok) ok = s.file.commit(&error_);
  return ok;  // otherwise the state's destructor drops the new file
}

void VideoEncoder::abandon() {
  state_.reset();
}

}  // namespace qil::os::media
