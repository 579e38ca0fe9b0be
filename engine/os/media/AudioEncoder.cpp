// Audio encoding on FFmpeg: a source decoded, converted to 44100 Hz stereo, encoded and muxed.
#include "os/media/AudioEncoder.hpp"

#include <algorithm>
#include <cstdio>

#include "os/media/FFmpeg.hpp"
#include "os/media/MediaFiles.hpp"

namespace qil::os::media {

namespace {

// Transcodes one audio file into another in a single pass. openSource, configureOutput and
// configureContainer prepare the State, the container after the output because it is checked
// against the chosen codec; encodeToFile then does the work. Packets from the demuxer become
// decoded frames, which the resampler converts to the encoder's format and a sample queue cuts
// into frames of the size the encoder wants; its packets go to the muxer. The steps share the
// State, and each stage is drained before it is fed again. The target is replaced by the commit at
// the very end.
AVCodecID CodecId(AudioCodec codec) {
  switch (codec) {
    case AudioCodec::MP3:
      return AV_CODEC_ID_MP3;
    case AudioCodec::AAC:
      return AV_CODEC_ID_AAC;
    case AudioCodec::WMA:
      return AV_CODEC_ID_WMAV2;
  }
  return AV_CODEC_ID_NONE;
}

// Returns a reference to the shared name, not a copy. WMA leaves the switch and takes the last
// return, as does a value outside the enumeration.
const std::string& EncoderName(AudioCodec codec) {
  switch (codec) {
    case AudioCodec::MP3:
      return AudioEncoderNames::mp3;
    case AudioCodec::AAC:
      return AudioEncoderNames::aac;
    case AudioCodec::WMA:
      break;
  }
  return AudioEncoderNames::wma;
}

const std::string& MuxerName(AudioContainer container) {
  switch (container) {
    case AudioContainer::MP3:
      return AudioEncoderNames::mp3Muxer;
    case AudioContainer::MPEG4:
      return AudioEncoderNames::mpeg4Muxer;
    case AudioContainer::ASF:
      break;
  }
  return AudioEncoderNames::asfMuxer;
}

const AVCodec* FindEncoder(AudioCodec codec) {
  if (!FFmpegAvailable()) return nullptr;
  const AVCodec* encoder = Av().avcodec_find_encoder_by_name(EncoderName(codec).c_str());
  // A name can belong to an encoder of another codec; that counts as having no encoder.
  return encoder != nullptr && encoder->id == CodecId(codec) ? encoder : nullptr;
}

bool TakesRate(const AVCodec* encoder, int rate) {
  // FFmpeg gives no list when the encoder sets no limit; a list ends with 0.
  if (encoder->supported_samplerates == nullptr) return true;
  for (const int* r = encoder->supported_samplerates; *r != 0; ++r) {
    if (*r == rate) return true;
  }
  return false;
}

bool TakesStereo(const AVCodec* encoder) {
  if (encoder->ch_layouts == nullptr) return true;
  const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  // The list ends with an entry that has no channels.
  for (const AVChannelLayout* l = encoder->ch_layouts; l->nb_channels != 0; ++l) {
    if (Av().av_channel_layout_compare(l, &stereo) == 0) return true;
  }
  return false;
}

// The file's I/O context belongs to the replacement that writes it.
struct OutputDeleter {
  void operator()(AVFormatContext* context) const { Av().avformat_free_context(context); }
};
struct FifoDeleter {
  void operator()(AVAudioFifo* fifo) const { Av().av_audio_fifo_free(fifo); }
};

// Sample planes of av_samples_alloc_array_and_samples, freed with the object.
struct SampleBuffer {
  uint8_t** data = nullptr;
  ~SampleBuffer() {
    // The first plane pointer holds the one block that all planes share, so it is freed before the
    // array of pointers. Without an array there is no data[0] to read.
    if (data != nullptr) Av().av_freep(&data[0]);
    Av().av_freep(&data);
  }
};

}  // namespace

// Either 1 or 0, since just the one encoder named for the codec is looked for.
int CountAudioEncoders(AudioCodec codec) {
  return FindEncoder(codec) != nullptr ? 1 : 0;
}

struct AudioEncoder::State {
  // The source's bytes and the demuxer over them, freed in reverse order.
  std::unique_ptr<ByteSource> source;
  AVIOContext* sourceIO = nullptr;
  bool refusedNestedInput = false;
  FormatInput input;
  int streamIndex = -1;
  CodecContext decoder;
  Packet packet;
  Packet encoded;
  Frame decodedFrame;
  // Chosen by configureOutput and kept, because opening the encoder and cutting the frames both
  // need its description.
  const AVCodec* encoderCodec = nullptr;
  CodecContext encoder;
  ReplacementOutput file;  // freed after the muxer that writes to it
  std::unique_ptr<AVFormatContext, OutputDeleter> output;
  // Belongs to output and is freed with it.
  AVStream* stream = nullptr;
  Resampler resampler;
  std::unique_ptr<AVAudioFifo, FifoDeleter> fifo;
  // Samples per channel in each frame handed to the encoder.
  int frameSize = 0;
  // Time stamp of the next frame, counted in samples because the encoder's time base is one over
  // the rate: frames of 1152 get 0, 1152, 2304.
  int64_t pts = 0;

  ~State() {
    // The muxer goes before the file it writes to, and the demuxer before the I/O context it reads
    // through. The source is a member and goes after this body.
    output.reset();
    file.discard();  // an unfinished file: the old one stays
    input.reset();
    FreeIO(&sourceIO);
  }
};

AudioEncoder::AudioEncoder() : state_(std::make_unique<State>()) {}

AudioEncoder::~AudioEncoder() = default;

SourceStep AudioEncoder::openSource(const std::string& path) {
  State& s = *state_;
  if (!FFmpegAvailable()) {
    error_ = "cannot open " + path + ": " + FFmpegLoadError();
    return SourceStep::Open;
  }
  // The source's own bytes only: a local file, never a list of other files or addresses.
  s.source = OpenLocalFile(path, &error_);
  if (!s.source) return SourceStep::Open;
  int r = OpenOwnBytes(*s.source, path.c_str(), &s.refusedNestedInput, &s.sourceIO, s.input);
  // Running out of memory is reported as a step of its own and sets no text.
  if (r == AVERROR(ENOMEM)) return SourceStep::Allocate;
  if (r < 0) {
    error_ = "cannot open " + path + ": " + OpenErrorText(r, s.refusedNestedInput);
    return SourceStep::Open;
  }
  AVFormatContext* context = s.input.get();
  r = Av().avformat_find_stream_info(context, nullptr);
  if (r < 0) {
    error_ = "cannot read " + path + ": " + OpenErrorText(r, s.refusedNestedInput);
    return SourceStep::Open;
  }
  const AVCodec* decoder = nullptr;
  // The first audio stream decides. When it has no decoder, later ones are not tried, and the
  // message below covers both cases.
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      s.streamIndex = static_cast<int>(i);
      decoder = Av().avcodec_find_decoder(context->streams[i]->codecpar->codec_id);
      break;
    }
  }
  if (decoder == nullptr) {
    error_ = "no audio stream with a decoder in " + path;
    return SourceStep::Stream;
  }
  s.packet.reset(Av().av_packet_alloc());
  s.encoded.reset(Av().av_packet_alloc());
  s.decodedFrame.reset(Av().av_frame_alloc());
  if (!s.packet || !s.encoded || !s.decodedFrame) return SourceStep::Session;
  s.decoder.reset(Av().avcodec_alloc_context3(decoder));
  if (!s.decoder) return SourceStep::Decoder;
  // The container's parameters have to be in the context before it is opened, since many decoders
  // need the set-up data stored there.
  r = Av().avcodec_parameters_to_context(s.decoder.get(),
                                         context->streams[s.streamIndex]->codecpar);
  if (r >= 0) r = Av().avcodec_open2(s.decoder.get(), decoder, nullptr);
  if (r < 0) {
    error_ = "cannot open the decoder: " + ErrorText(r);
    return SourceStep::Decoder;
  }
  // A file without a channel mask: the usual layout for its channel count.
  if (s.decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    // The count is saved first because uninit clears the layout. StartConversion later gives this
    // layout to the resampler as its input.
    const int channels = s.decoder->ch_layout.nb_channels;
    Av().av_channel_layout_uninit(&s.decoder->ch_layout);
    Av().av_channel_layout_default(&s.decoder->ch_layout, channels);
  }
  return SourceStep::None;
}

OutputStep AudioEncoder::configureOutput(AudioCodec codec) {
  State& s = *state_;
  if (!FFmpegAvailable()) {
    error_ = "no encoder " + EncoderName(codec) + ": " + FFmpegLoadError();
    return OutputStep::Count;
  }
  // Tells a codec that FFmpeg does not know at all (Codec) from a known one without a usable
  // encoder (Count).
  if (Av().avcodec_descriptor_get(CodecId(codec)) == nullptr) return OutputStep::Codec;
  const AVCodec* encoder = FindEncoder(codec);
  if (encoder == nullptr) {
    error_ = "no encoder " + EncoderName(codec);
    return OutputStep::Count;
  }
  if (!TakesRate(encoder, kAudioOutputRate) || !TakesStereo(encoder)) return OutputStep::Type;
  if (encoder->sample_fmts == nullptr || encoder->sample_fmts[0] == AV_SAMPLE_FMT_NONE) {
    return OutputStep::Format;
  }
  // Filled in a local and moved into State at the end, so a failure leaves an earlier choice in
  // place.
  CodecContext context(Av().avcodec_alloc_context3(encoder));
  if (!context) return OutputStep::Context;
  const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  if (Av().av_channel_layout_copy(&context->ch_layout, &stereo) < 0) return OutputStep::Copy;
  context->sample_rate = kAudioOutputRate;
  // The encoder's first listed format is taken as it is; the resampler is set up to deliver it.
  context->sample_fmt = encoder->sample_fmts[0];
  context->bit_rate = kDefaultAudioBitRate;
  // One tick per sample, which lets EncodeQueued use a plain sample count as the time stamp.
  context->time_base = AVRational{1, kAudioOutputRate};
  s.encoder = std::move(context);
  s.encoderCodec = encoder;
  return OutputStep::None;
}

// Replaces the default that configureOutput set, so it goes after that call, and before
// encodeToFile, which opens the encoder with it. Zero and negative rates are refused.
bool AudioEncoder::setBitRate(int64_t bitsPerSecond) {
  if (!state_->encoder || bitsPerSecond <= 0) return false;
  state_->encoder->bit_rate = bitsPerSecond;
  return true;
}

// Sets the profile without looking at the codec, so the caller asks for it when the output is AAC.
// Like the bit rate, it has to be set before the encoder is opened.
bool AudioEncoder::setLowComplexityProfile() {
  if (!state_->encoder) return false;
  state_->encoder->profile = FF_PROFILE_AAC_LOW;
  return true;
}

ContainerStep AudioEncoder::configureContainer(AudioContainer container) {
  State& s = *state_;
  if (!FFmpegAvailable()) {
    error_ = "no muxer " + MuxerName(container) + ": " + FFmpegLoadError();
    return ContainerStep::Muxer;
  }
  const AVOutputFormat* format =
      Av().av_guess_format(MuxerName(container).c_str(), nullptr, nullptr);
  if (format == nullptr) {
    error_ = "no muxer " + MuxerName(container);
    return ContainerStep::Muxer;
  }
  AVFormatContext* context = nullptr;
  if (Av().avformat_alloc_output_context2(&context, format, nullptr, nullptr) < 0 ||
      context == nullptr) {
    return ContainerStep::Allocate;
  }
  s.output.reset(context);
  // A muxer's own codec counts even where its codec query only answers for cover art (MP3).
  if (!s.encoder ||
      (format->audio_codec != s.encoder->codec_id &&
       Av().avformat_query_codec(format, s.encoder->codec_id, FF_COMPLIANCE_NORMAL) != 1)) {
    error_ = "the muxer " + MuxerName(container) + " does not store the codec";
    // Dropped again, so that encodeToFile finds no output and refuses to start.
    s.output.reset();
    return ContainerStep::Codec;
  }
  return ContainerStep::None;
}

namespace {

// Opens the encoder, adds its stream, creates the temporary file beside the target and writes
// the container's header.
EncodeStep StartFile(AudioEncoder::State& s, const std::string& target, std::string& error) {
  AVCodecContext* encoder = s.encoder.get();
  AVFormatContext* output = s.output.get();
  // Such containers keep the codec's set-up data once in their header instead of in the packets.
  // The encoder has to know this before it is opened.
  if ((output->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
    encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  int r = Av().avcodec_open2(encoder, s.encoderCodec, nullptr);
  if (r < 0) {
    error = "cannot open the encoder: " + ErrorText(r);
    return EncodeStep::Create;
  }
  s.stream = Av().avformat_new_stream(output, nullptr);
  if (s.stream == nullptr) return EncodeStep::Create;
  // Copied after the encoder is open, because opening fills in the set-up data that the header
  // needs.
  r = Av().avcodec_parameters_from_context(s.stream->codecpar, encoder);
  if (r < 0) return EncodeStep::Create;
  s.stream->time_base = encoder->time_base;
  // Written beside the target, which keeps its old content until the new one is complete.
  if (!s.file.open(target, output, &error)) return EncodeStep::Create;

  // The muxer may choose another time base for the stream here, which is why DrainEncoder rescales
  // each packet.
  r = Av().avformat_write_header(output, nullptr);
  if (r < 0) {
    error = "cannot write the header: " + ErrorText(r);
    return EncodeStep::Header;
  }
  return EncodeStep::None;
}

// Sets up the conversion from the decoder's samples to the encoder's and the queue of
// converted samples that feeds the encoder whole frames.
bool StartConversion(AudioEncoder::State& s, std::string& error) {
  AVCodecContext* encoder = s.encoder.get();
  AVCodecContext* decoder = s.decoder.get();
  SwrContext* resampler = nullptr;
  int r = Av().swr_alloc_set_opts2(&resampler, &encoder->ch_layout, encoder->sample_fmt,
                                   encoder->sample_rate, &decoder->ch_layout, decoder->sample_fmt,
                                   decoder->sample_rate, 0, nullptr);
  s.resampler.reset(resampler);
  if (r >= 0) r = Av().swr_init(resampler);
  // Encoders that take frames of any size may give 0 here; they get blocks of 1152 samples.
  s.frameSize = encoder->frame_size;
  if (s.frameSize <= 0 || (s.encoderCodec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) {
    s.frameSize = 1152;
  }
  // Room for two frames to begin with; FFmpeg enlarges the queue when a write needs more.
  s.fifo.reset(Av().av_audio_fifo_alloc(encoder->sample_fmt, 2, s.frameSize * 2));
  if (r < 0 || !s.fifo) {
    error = "cannot convert the samples: " + ErrorText(r);
    return false;
  }
  return true;
}

// Hands every packet the encoder has ready to the muxer.
bool DrainEncoder(AudioEncoder::State& s) {
  AVCodecContext* encoder = s.encoder.get();
  for (;;) {
    int got = Av().avcodec_receive_packet(encoder, s.encoded.get());
    // EAGAIN means the encoder wants more input, EOF that it has been flushed; either way nothing
    // is left to take now.
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
    if (got < 0) return false;
    // From samples to the stream's own ticks: with a stream time base of 1/1000, time stamp 44100
    // at 44100 Hz becomes 1000.
    Av().av_packet_rescale_ts(s.encoded.get(), encoder->time_base, s.stream->time_base);
    s.encoded->stream_index = s.stream->index;
    // The muxer takes over the packet's data and leaves it empty, so the same packet serves for
    // the next receive.
    if (Av().av_interleaved_write_frame(s.output.get(), s.encoded.get()) < 0) return false;
  }
}

// Encodes whole frames from the queue; at the end also the rest, padded with silence for an
// encoder that takes only whole frames.
bool EncodeQueued(AudioEncoder::State& s, bool end) {
  AVCodecContext* encoder = s.encoder.get();
  const bool smallLast = (s.encoderCodec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
  for (;;) {
    const int queued = Av().av_audio_fifo_size(s.fifo.get());
    // With frames of 1024 and 2500 samples queued, two frames go out and 452 samples wait for
    // more. At the end those 452 are sent too, and the then empty queue ends the loop.
    if (queued < s.frameSize && !(end && queued > 0)) return true;
    const int n = std::min(queued, s.frameSize);
    // A new frame each time, since the encoder may still hold on to the samples of the last one.
    Frame frame(Av().av_frame_alloc());
    if (!frame) return false;
    // For the 452 left over above, an encoder that takes a short last frame gets 452; another gets
    // 1024, of which the last 572 are silence.
    frame->nb_samples = smallLast ? n : s.frameSize;
    frame->format = encoder->sample_fmt;
    frame->sample_rate = encoder->sample_rate;
    if (Av().av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout) < 0) return false;
    if (Av().av_frame_get_buffer(frame.get(), 0) < 0) return false;
    if (frame->nb_samples > n) {
      Av().av_samples_set_silence(frame->extended_data, n, frame->nb_samples - n, 2,
                                  encoder->sample_fmt);
    }
    if (Av().av_audio_fifo_read(s.fifo.get(), reinterpret_cast<void**>(frame->extended_data), n) <
        n) {
      return false;
    }
    frame->pts = s.pts;
    s.pts += frame->nb_samples;
    // Draining after each frame makes room in the encoder, so the next send is not turned away
    // with EAGAIN.
    if (Av().avcodec_send_frame(encoder, frame.get()) < 0 || !DrainEncoder(s)) return false;
  }
}

// Converts decoded samples (null: what the converter still holds) into the queue and encodes
// the whole frames it then holds.
bool Convert(AudioEncoder::State& s, const AVFrame* in) {
  SwrContext* resampler = s.resampler.get();
  const int inSamples = in != nullptr ? in->nb_samples : 0;
  for (;;) {
    // An upper bound that includes what the resampler holds from earlier calls; while flushing, 0
    // means that nothing is left.
    const int room = Av().swr_get_out_samples(resampler, inSamples);
    if (room < 0) return false;
    if (room == 0) return true;
    SampleBuffer out;
    if (Av().av_samples_alloc_array_and_samples(&out.data, nullptr, 2, room, s.encoder->sample_fmt,
                                                0) < 0) {
      return false;
    }
    // Null input with a count of 0 makes the resampler give up the samples it kept back for the
    // rate conversion.
    const int got = Av().swr_convert(
        resampler, out.data, room,
        in != nullptr ? const_cast<const uint8_t**>(in->extended_data) : nullptr, inSamples);
    if (got < 0) return false;
    if (got > 0 &&
        Av().av_audio_fifo_write(s.fifo.get(), reinterpret_cast<void**>(out.data), got) < got) {
      return false;
    }
    // Input is taken whole in one call; only the flush may need several.
    if (in != nullptr || got == 0) return EncodeQueued(s, false);
    if (!EncodeQueued(s, false)) return false;
  }
}

// Converts and encodes every frame the decoder has ready.
bool DrainDecoder(AudioEncoder::State& s) {
  for (;;) {
    const int got = Av().avcodec_receive_frame(s.decoder.get(), s.decodedFrame.get());
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
    // Every other error stops the work, damaged data included, whereas AudioDecoder::decode passes
    // over that.
    if (got < 0) return false;
    const bool ok = Convert(s, s.decodedFrame.get());
    // Emptied before the result is checked, so a failure does not leave the samples behind in the
    // shared frame.
    Av().av_frame_unref(s.decodedFrame.get());
    if (!ok) return false;
  }
}

// Decodes the whole source, encodes it and writes the container's trailer: what failed, or
// nullptr when every step succeeded.
const char* Transcode(AudioEncoder::State& s) {
  AVCodecContext* decoder = s.decoder.get();
  AVCodecContext* encoder = s.encoder.get();
  for (;;) {
    const int r = Av().av_read_frame(s.input.get(), s.packet.get());
    if (r == AVERROR_EOF) break;
    if (r < 0) return "cannot read the source";
    bool ok = true;
    if (s.packet->stream_index == s.streamIndex) {
      ok = Av().avcodec_send_packet(decoder, s.packet.get()) >= 0 && DrainDecoder(s);
    }
    Av().av_packet_unref(s.packet.get());
    if (!ok) return "cannot decode the source";
  }
  // The stages are flushed in the order the samples pass through them: decoder, resampler, queue,
  // encoder. Flushing one before the stage that feeds it would lose the end of the sound.
  if (Av().avcodec_send_packet(decoder, nullptr) < 0 || !DrainDecoder(s)) {
    return "cannot decode the source";
  }
  if (!Convert(s, nullptr) || !EncodeQueued(s, true)) return "cannot encode";
  if (Av().avcodec_send_frame(encoder, nullptr) < 0 || !DrainEncoder(s)) return "cannot encode";
  // Comes after the last packet, since the trailer completes what the muxer has gathered about
  // them.
  if (Av().av_write_trailer(s.output.get()) < 0) return "cannot finish the file";
  return nullptr;
}

}  // namespace

EncodeStep AudioEncoder::encodeToFile(const std::string& target) {
  State& s = *state_;
  // Checks that the three preparing calls have left their results; nothing is created when one is
  // missing.
  if (target.empty() || !s.input || !s.encoder || !s.output) return EncodeStep::Target;
  const EncodeStep created = StartFile(s, target, error_);
  if (created != EncodeStep::None) return created;
  if (!StartConversion(s, error_)) return EncodeStep::Start;
  if (const char* failure = Transcode(s)) {
    error_ = failure;
    return EncodeStep::Encode;
  }
  // The one place where the new file takes the target's name. A return before it leaves the
  // temporary file for State's destructor to discard.
  if (!s.file.commit(&error_)) return EncodeStep::Encode;
  return EncodeStep::None;
}

}  // namespace qil::os::media
