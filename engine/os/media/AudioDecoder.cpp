// Audio decoding on FFmpeg: a file's first audio stream decoded to 16-bit samples, and its tags.
#include "os/media/AudioDecoder.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "os/media/FFmpeg.hpp"
#include "os/media/MediaFiles.hpp"

namespace qil::os::media {

namespace {

// Opens a container over a ByteSource, decodes one audio stream of it and reads its tags. Open
// builds a State that holds the demuxer, and AudioDecoder works on that State from then on.
// selectFirstAudioStream has to succeed before decode, which reads packets, sends those of the
// chosen stream to the codec and passes each frame to Convert. Convert has PrepareResampler match
// the converter to the frame, then gives the sink 16-bit samples. The channel count and rate fixed
// at selection decide which later frames still belong to the stream; tags works with or without a
// selection.
std::optional<uint32_t> LeadingNumber(const char* text) {
  if (text == nullptr) return std::nullopt;
  while (*text == ' ') ++text;
  if (*text < '0' || *text > '9') return std::nullopt;
  uint64_t value = 0;
  // Stops at the first character that is no digit, so "2004-05-01" gives 2004 and "3/12" gives 3.
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + static_cast<uint64_t>(*text - '0');
    // Checked after each digit, so the 64-bit value cannot overflow however long the text is;
    // "4294967296" is one too large and gives no number.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// Narrows without wrapping: -5 gives 0, and 5000000000 gives 4294967295.
uint32_t ClampToU32(int64_t value) {
  if (value <= 0) return 0;
  if (value > static_cast<int64_t>(UINT32_MAX)) return UINT32_MAX;
  return static_cast<uint32_t>(value);
}

}  // namespace

// Lives on the heap, so the addresses of its members that Open hands out stay good when the
// pointer to it moves into the AudioDecoder.
struct AudioDecoder::State {
  // Null for OpenAudioSource, whose caller keeps the source.
  std::unique_ptr<ByteSource> file;
  int64_t sourceLength = 0;
  AVIOContext* io = nullptr;
  bool refusedNestedInput = false;
  FormatInput format;
  CodecContext codec;
  Resampler resampler;
  // Index into the demuxer's streams, -1 until one is found. It can be set while codec is empty:
  // the stream was there, but its decoder did not open.
  int stream = -1;
  uint32_t channels = 2;
  // 0 when the codec gave no rate; Convert then takes frames of any positive rate.
  uint32_t rate = 0;
  // The input the resampler was set up for.
  int inRate = 0;
  int inFormat = -1;
  AVChannelLayout inLayout{};

  ~State() {
    // The demuxer goes before the I/O context it reads through; file, a member, is destroyed after
    // this body and so outlasts both.
    format.reset();
    FreeIO(&io);
    Av().av_channel_layout_uninit(&inLayout);
  }
};

AudioDecoder::AudioDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
AudioDecoder::~AudioDecoder() = default;

namespace {

// `name` only helps the format probe (by its extension); every byte comes from the source.
std::unique_ptr<AudioDecoder> Open(ByteSource& source, std::unique_ptr<ByteSource> file,
                                   const char* name) {
  // Comes before State is made, because State's destructor already calls FFmpeg through Av().
  if (!FFmpegAvailable()) return nullptr;
  auto state = std::make_unique<AudioDecoder::State>();
  state->file = std::move(file);
  state->sourceLength = source.length();
  // Containers such as playlists name further files or addresses: a file a user opens is
  // decoded from its own bytes only.
  if (OpenOwnBytes(source, name, &state->refusedNestedInput, &state->io, state->format) < 0) {
    return nullptr;
  }
  if (Av().avformat_find_stream_info(state->format.get(), nullptr) < 0) return nullptr;
  return std::make_unique<AudioDecoder>(std::move(state));
}

}  // namespace

std::unique_ptr<AudioDecoder> OpenAudioFile(const std::string& path) {
  std::unique_ptr<ByteSource> file = OpenLocalFile(path, nullptr);
  if (!file) return nullptr;
  // Bound before the call: the order in which arguments are evaluated is not fixed, so *file
  // beside std::move(file) could read a pointer already emptied. The object itself does not move.
  ByteSource& source = *file;
  return Open(source, std::move(file), path.c_str());
}

std::unique_ptr<AudioDecoder> OpenAudioSource(ByteSource& source) {
  return Open(source, nullptr, nullptr);
}

bool AudioDecoder::selectFirstAudioStream() {
  State& s = *state_;
  AVFormatContext* format = s.format.get();
  s.stream = -1;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      s.stream = static_cast<int>(i);
      break;
    }
  }
  if (s.stream < 0) return false;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    // Lets the demuxer drop the other streams' packets early; decode still checks the index of
    // each packet it gets.
    if (static_cast<int>(i) != s.stream) format->streams[i]->discard = AVDISCARD_ALL;
  }
  const AVCodecParameters* parameters = format->streams[s.stream]->codecpar;
  const AVCodec* decoder = Av().avcodec_find_decoder(parameters->codec_id);
  if (decoder == nullptr) return false;
  // Built in a local and moved into State once it is open, so that decode, which refuses to run
  // without a codec, finds no half-made one.
  CodecContext codec(Av().avcodec_alloc_context3(decoder));
  if (!codec || Av().avcodec_parameters_to_context(codec.get(), parameters) < 0) return false;
  if (Av().avcodec_open2(codec.get(), decoder, nullptr) < 0) return false;
  s.channels = codec->ch_layout.nb_channels == 1 ? 1 : 2;
  s.rate = codec->sample_rate > 0 ? static_cast<uint32_t>(codec->sample_rate) : 0;
  s.codec = std::move(codec);
  return true;
}

uint32_t AudioDecoder::channels() const {
  return state_->channels;
}

uint64_t AudioDecoder::expectedFrames() const {
  const State& s = *state_;
  // No codec packs more than this many frames into a byte of a real file; a header that claims
  // more is not believed.
  constexpr int64_t kFramesPerByte = 16;
  const AVFormatContext* format = s.format.get();
  if (s.rate == 0 || format->duration == AV_NOPTS_VALUE || format->duration <= 0) return 0;
  // The duration counts microseconds: 3000000 at 44100 Hz gives 132300 frames. A source of 5000
  // bytes allows 5000 * 16 = 80000, so the answer is then 80000.
  const int64_t frames = Av().av_rescale(format->duration, s.rate, AV_TIME_BASE);
  const int64_t plausible = std::max<int64_t>(s.sourceLength, 0) * kFramesPerByte;
  return static_cast<uint64_t>(std::clamp<int64_t>(frames, 0, plausible));
}
uint32_t AudioDecoder::samplingRate() const {
  return state_->rate;
}

namespace {

// Sets the resampler up for the frame's input; false when it cannot be.
bool PrepareResampler(AudioDecoder::State& s, const AVFrame& frame) {
  // The resampler is kept while rate, sample format and layout stay the same, and rebuilt when one
  // of them changes.
  if (s.resampler && frame.sample_rate == s.inRate && frame.format == s.inFormat &&
      Av().av_channel_layout_compare(&frame.ch_layout, &s.inLayout) == 0) {
    return true;
  }
  AVChannelLayout in{};
  // A frame that gives a channel count but no order gets FFmpeg's usual layout for that count; one
  // without a count is taken as mono.
  if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame.ch_layout.nb_channels <= 0) {
    Av().av_channel_layout_default(
        &in, frame.ch_layout.nb_channels > 0 ? frame.ch_layout.nb_channels : 1);
  } else if (Av().av_channel_layout_copy(&in, &frame.ch_layout) < 0) {
    return false;
  }
  AVChannelLayout out{};
  Av().av_channel_layout_default(&out, static_cast<int>(s.channels));
  SwrContext* raw = nullptr;
  // The rate is the same on both sides: just the sample format and the channels are converted.
  int result = Av().swr_alloc_set_opts2(&raw, &out, AV_SAMPLE_FMT_S16, frame.sample_rate, &in,
                                        static_cast<AVSampleFormat>(frame.format),
                                        frame.sample_rate, 0, nullptr);
  // Owned before the result is looked at, so the early return below frees it too.
  Resampler resampler(raw);
  if (result >= 0) result = Av().swr_init(resampler.get());
  Av().av_channel_layout_uninit(&out);
  if (result < 0) {
    Av().av_channel_layout_uninit(&in);
    return false;
  }
  // State changes from here on, after the last step that can fail. The plain copy hands over
  // whatever memory the layout holds, which is why `in` is not uninitialised on this path.
  Av().av_channel_layout_uninit(&s.inLayout);
  s.inLayout = in;
  s.inRate = frame.sample_rate;
  s.inFormat = frame.format;
  s.resampler = std::move(resampler);
  return true;
}

// What decode does next: Continue asks for more, End stops with success, Failed makes it return
// false.
enum class FrameResult { Continue, End, Failed };

FrameResult Convert(AudioDecoder::State& s, const AVFrame& frame, std::vector<int16_t>& out,
                    const AudioDecoder::Sink& sink) {
  if (frame.nb_samples <= 0) return FrameResult::Continue;
  // The decoder's output changed: the stream ends here, as at its end.
  const uint32_t channels = frame.ch_layout.nb_channels == 1 ? 1 : 2;
  // Compares counts after the mixdown: going from 6 channels to 2 is 2 against 2 and goes on
  // through a new resampler, while going from 2 to 1 ends the stream.
  if (channels != s.channels || (s.rate != 0 && static_cast<uint32_t>(frame.sample_rate) != s.rate))
    return FrameResult::End;
  if (frame.sample_rate <= 0) return FrameResult::Failed;
  if (!PrepareResampler(s, frame)) return FrameResult::Failed;
  // An upper bound in frames, so the buffer holds capacity * channels samples; swr_convert then
  // tells how many frames it really wrote.
  const int capacity = Av().swr_get_out_samples(s.resampler.get(), frame.nb_samples);
  if (capacity < 0) return FrameResult::Failed;
  out.resize(static_cast<size_t>(capacity) * s.channels);
  // One pointer is enough, because AV_SAMPLE_FMT_S16 is interleaved and has a single plane.
  auto* target = reinterpret_cast<uint8_t*>(out.data());
  const int frames =
      Av().swr_convert(s.resampler.get(), &target, capacity,
                       const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
  if (frames < 0) return FrameResult::Failed;
  if (frames > 0) sink(out.data(), static_cast<size_t>(frames));
  return FrameResult::Continue;
}

}  // namespace

// Needs a successful selectFirstAudioStream. It reads on from the demuxer's current position and
// does not rewind, so one decoder serves for one pass.
bool AudioDecoder::decode(const Sink& sink) {
  State& s = *state_;
  if (!s.codec) return false;
  Packet packet(Av().av_packet_alloc());
  Frame frame(Av().av_frame_alloc());
  if (!packet || !frame) return false;
  // Reused for each frame, so the samples a sink is given are good only during that call.
  std::vector<int16_t> out;

  // Takes every frame the decoder has ready.
  auto drain = [&]() -> FrameResult {
    for (;;) {
      const int received = Av().avcodec_receive_frame(s.codec.get(), frame.get());
      if (received == AVERROR(EAGAIN)) return FrameResult::Continue;
      if (received == AVERROR_EOF) return FrameResult::End;
      // Damaged data costs its own frame and no more; the next receive goes on after it.
      if (received == AVERROR_INVALIDDATA) continue;
      if (received < 0) return FrameResult::Failed;
      const FrameResult result = Convert(s, *frame, out, sink);
      Av().av_frame_unref(frame.get());
      if (result != FrameResult::Continue) return result;
    }
  };

  for (;;) {
    const int read = Av().av_read_frame(s.format.get(), packet.get());
    if (read == AVERROR_EOF) break;
    if (read < 0) return false;
    if (packet->stream_index != s.stream) {
      Av().av_packet_unref(packet.get());
      continue;
    }
    const int sent = Av().avcodec_send_packet(s.codec.get(), packet.get());
    // The codec keeps its own reference to what it needs, so the packet can be emptied for the
    // next read before the result is checked.
    Av().av_packet_unref(packet.get());
    if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN)) return false;
    const FrameResult result = drain();
    if (result == FrameResult::Failed) return false;
    if (result == FrameResult::End) return true;
  }
  // A null packet asks the codec for the frames it still holds back. If it refuses, what the sink
  // already has stands as the whole stream.
  if (Av().avcodec_send_packet(s.codec.get(), nullptr) < 0) return true;
  return drain() != FrameResult::Failed;
}

AudioTags AudioDecoder::tags() const {
  const State& s = *state_;
  const AVFormatContext* format = s.format.get();
  const AVStream* stream = nullptr;
  if (s.stream >= 0) {
    stream = format->streams[s.stream];
  } else {
    for (unsigned i = 0; i < format->nb_streams && stream == nullptr; ++i) {
      if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
        stream = format->streams[i];
    }
  }
  // The container's tags first (ID3, MPEG-4 atoms); Ogg keeps them on the stream.
  auto tag = [&](const char* key) -> const char* {
    // With no flags the key must match in full, but upper and lower case count as the same.
    const AVDictionaryEntry* entry = Av().av_dict_get(format->metadata, key, nullptr, 0);
    if (entry == nullptr && stream != nullptr)
      entry = Av().av_dict_get(stream->metadata, key, nullptr, 0);
    return entry != nullptr ? entry->value : nullptr;
  };
  auto text = [&](const char* key) -> std::string {
    const char* value = tag(key);
    return value != nullptr ? value : "";
  };
  AudioTags tags;
  tags.title = text("title");
  tags.artist = text("artist");
  tags.album = text("album");
  tags.albumArtist = text("album_artist");
  tags.year = LeadingNumber(tag("date"));
  // Also reached when "date" is there but does not begin with a number.
  if (!tags.year) tags.year = LeadingNumber(tag("year"));
  tags.track = LeadingNumber(tag("track"));
  int64_t durationUs = format->duration;
  // Without a container duration the stream's own is converted to microseconds: 441000 ticks of
  // 1/44100 s become 10000000, which gives 10000 ms. With neither, durationMs stays 0.
  if (durationUs == AV_NOPTS_VALUE && stream != nullptr && stream->duration != AV_NOPTS_VALUE)
    durationUs = Av().av_rescale_q(stream->duration, stream->time_base, AV_TIME_BASE_Q);
  if (durationUs != AV_NOPTS_VALUE) tags.durationMs = ClampToU32(durationUs / 1000);
  int64_t bitrate = stream != nullptr ? stream->codecpar->bit_rate : 0;
  if (bitrate <= 0) bitrate = format->bit_rate;
  tags.bitrate = ClampToU32(bitrate);
  return tags;
}

// The media component starts with the engine; an editor that plays no media never maps FFmpeg.
int32_t Startup() {
  return 0;
}

// Startup sets nothing up, so there is nothing to undo.
void Shutdown() {}

}  // namespace qil::os::media
