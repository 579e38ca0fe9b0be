// Video playback: the media source (demuxing and decoding with libavformat and libavcodec,
// pictures to RGBA with libswscale, sound to 16-bit stereo with libswresample) and the session
// thread that paces frames on a steady clock and queues the sound to an SDL audio device. Without
// an audio device the sound is dropped at the clock's pace and playback goes on.
#include "os/media/VideoSession.hpp"

#include <SDL2/SDL.h>  // SDL_OpenAudioDevice, SDL_QueueAudio: the session's sound output

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "os/media/FFmpeg.hpp"
#include "os/media/MediaFiles.hpp"

namespace qil::os::media {

namespace {

constexpr AVRational kTimeUnits{1, int(kTimeUnitsPerSecond)};
// Largest picture side the engine's images hold.
constexpr int kMaxSide = 8192;
// Longest duration and farthest start time a container may state, in its microseconds: far
// beyond any real media, and small enough that times in 100 ns units, sums and differences
// of them stay inside 64 bits.
constexpr int64_t kMaxContainerTime = INT64_MAX / 4 / (kTimeUnitsPerSecond / AV_TIME_BASE);

// The caller's bytes, copied, as a source.
class MemoryInput final : public ByteSource {
 public:
  int64_t length() override { return int64_t(bytes.size()); }
  int64_t read(uint8_t* buffer, int64_t count) override {
    const int64_t n = std::clamp<int64_t>(int64_t(bytes.size()) - position, 0, count);
    if (n > 0) std::memcpy(buffer, bytes.data() + position, size_t(n));
    position += n;
    return n;
  }
  int64_t seek(int64_t offset, int origin) override {
    const int64_t target = origin == 1 ? position + offset : origin == 0 ? offset : -1;
    if (target < 0 || target > int64_t(bytes.size())) return -1;
    position = target;
    return target;
  }

  std::vector<uint8_t> bytes;
  int64_t position = 0;
};

}  // namespace

struct MediaSource::State {
  std::unique_ptr<ByteSource> file;
  std::unique_ptr<MemoryInput> memory;
  AVIOContext* io = nullptr;
  bool refusedNestedInput = false;
  FormatInput format;
  int videoIndex = -1;
  int audioIndex = -1;
  CodecContext video;
  CodecContext audio;
  Frame frame{Av().av_frame_alloc()};
  Packet packet{Av().av_packet_alloc()};
  Scaler scaler;
  // The scaler's picture, from its first `kScaledAlignment` boundary in rows that far apart,
  // with `kScaledPadding` bytes after them (what the scaler's vector code writes beyond a
  // picture).
  static constexpr size_t kScaledAlignment = 64;
  static constexpr size_t kScaledPadding = 256;
  std::vector<uint8_t> scaled;
  Resampler resampler;
  AVSampleFormat resamplerFormat = AV_SAMPLE_FMT_NONE;
  int resamplerRate = 0;
  AVChannelLayout resamplerLayout{};
  int64_t startTime = 0;  // 100 ns
  bool inputEnded = false;
  // `packet` is read but not yet taken by its decoder.
  bool packetHeld = false;
  bool videoEnded = true;
  bool audioEnded = true;

  ~State() {
    format.reset();
    FreeIO(&io);
    Av().av_channel_layout_uninit(&resamplerLayout);
  }

  int64_t timeOf(const AVFrame& f, int stream) const {
    int64_t pts = f.best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) pts = f.pts;
    if (pts == AV_NOPTS_VALUE) return -1;
    // A stream's time base and stamps come from the file: a stamp beyond the container's
    // range is taken as the range's end.
    const int64_t stamp =
        std::clamp<int64_t>(Av().av_rescale_q(pts, format->streams[stream]->time_base, kTimeUnits),
                            -kMaxContainerTime * (kTimeUnitsPerSecond / AV_TIME_BASE),
                            kMaxContainerTime * (kTimeUnitsPerSecond / AV_TIME_BASE));
    return std::max<int64_t>(stamp - startTime, 0);
  }

  // The steps of opening.
  bool readTiming(int64_t* duration, std::string* problem);
  void keepOnlyChosenStreams();
  // The steps of `next`.
  bool receive(const CodecContext& decoder, bool& ended);
  Item takePicture(VideoFrame& out, int32_t width, int32_t height);
  bool takeSound(AudioBlock& sound, int32_t rate);
  void matchResampler(const AVFrame& f, AVChannelLayout& layout, int32_t rate);
  bool convertSound(AudioBlock& sound, int32_t rate);
  void feedDecoders();
};

namespace {

// The best stream of `type` with its decoder open, or null when it has none that decodes
// within the engine's limits; `index` is set only with a decoder.
CodecContext OpenDecoder(AVFormatContext* format, AVMediaType type, int& index) {
  const AVCodec* codec = nullptr;
  const int found = Av().av_find_best_stream(format, type, -1, -1, &codec, 0);
  if (found < 0 || !codec) return nullptr;
  AVStream* stream = format->streams[found];
  if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) return nullptr;
  const AVCodecParameters* par = stream->codecpar;
  if (type == AVMEDIA_TYPE_VIDEO &&
      (par->width <= 0 || par->height <= 0 || par->width > kMaxSide || par->height > kMaxSide)) {
    return nullptr;
  }
  if (type == AVMEDIA_TYPE_AUDIO && (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0)) {
    return nullptr;
  }
  CodecContext context(Av().avcodec_alloc_context3(codec));
  if (!context || Av().avcodec_parameters_to_context(context.get(), par) < 0) return nullptr;
  context->pkt_timebase = stream->time_base;
  if (type == AVMEDIA_TYPE_VIDEO) {
    // Slices on two threads, never frames: the frame-threaded decoders free a packet they do
    // not own on some broken streams after a seek (a crash the fuzz target found).
    context->thread_count = 2;
    context->thread_type = FF_THREAD_SLICE;
  }
  if (Av().avcodec_open2(context.get(), codec, nullptr) < 0) return nullptr;
  index = found;
  return context;
}

}  // namespace

MediaSource::MediaSource() : state_(std::make_unique<State>()) {}
MediaSource::~MediaSource() = default;

bool MediaSource::hasVideo() const {
  return state_->video != nullptr;
}
bool MediaSource::hasAudio() const {
  return state_->audio != nullptr;
}

std::unique_ptr<MediaSource> MediaSource::OpenFile(const std::string& utf8Path,
                                                   std::string* error) {
  if (!FFmpegAvailable()) {
    if (error) *error = FFmpegLoadError();
    return nullptr;
  }
  std::unique_ptr<MediaSource> source(new MediaSource());
  State& s = *source->state_;
  // A local file's own bytes: no protocol, and no playlist or list followed to what it names.
  s.file = OpenLocalFile(utf8Path, error);
  if (!s.file) return nullptr;
  const int result =
      OpenOwnBytes(*s.file, utf8Path.c_str(), &s.refusedNestedInput, &s.io, s.format);
  if (result < 0) {
    if (error) *error = OpenErrorText(result, s.refusedNestedInput);
    return nullptr;
  }
  if (!source->openStreams(error)) return nullptr;
  return source;
}

std::unique_ptr<MediaSource> MediaSource::OpenMemory(const uint8_t* data, size_t size,
                                                     std::string* error) {
  if (!FFmpegAvailable()) {
    if (error) *error = FFmpegLoadError();
    return nullptr;
  }
  std::unique_ptr<MediaSource> source(new MediaSource());
  State& s = *source->state_;
  s.memory = std::make_unique<MemoryInput>();
  s.memory->bytes.assign(data, data + size);
  // Bytes a caller holds name no other input to read either.
  const int result = OpenOwnBytes(*s.memory, nullptr, &s.refusedNestedInput, &s.io, s.format);
  if (result < 0) {
    if (error)
      *error = result == AVERROR(ENOMEM) ? std::string("out of memory")
                                         : OpenErrorText(result, s.refusedNestedInput);
    return nullptr;
  }
  if (!source->openStreams(error)) return nullptr;
  return source;
}

bool MediaSource::openStreams(std::string* error) {
  State& s = *state_;
  // A container that asked for another input fails for that reason, whatever follows from it.
  const auto fail = [&](const std::string& text) {
    if (error) *error = s.refusedNestedInput ? OpenErrorText(0, true) : text;
    return false;
  };
  std::string problem;
  if (!s.readTiming(&duration_, &problem)) return fail(problem);
  s.video = OpenDecoder(s.format.get(), AVMEDIA_TYPE_VIDEO, s.videoIndex);
  s.audio = OpenDecoder(s.format.get(), AVMEDIA_TYPE_AUDIO, s.audioIndex);
  if (!s.video && !s.audio) return fail("no video or audio stream that can be decoded");
  s.keepOnlyChosenStreams();
  if (s.video) {
    width_ = s.video->width;
    height_ = s.video->height;
    s.videoEnded = false;
  }
  if (s.audio) {
    audioRate_ = s.audio->sample_rate;
    s.audioEnded = false;
  }
  if (!s.frame || !s.packet) {
    if (error) *error = "out of memory";
    return false;
  }
  // Streams were found, but what the container meant to play from elsewhere is not there.
  if (s.refusedNestedInput) return fail(std::string());
  return true;
}

MediaSource::Item MediaSource::next(VideoFrame& out, AudioBlock& sound) {
  State& s = *state_;
  for (;;) {
    if (s.receive(s.video, s.videoEnded)) {
      const Item item = s.takePicture(out, width_, height_);
      if (item != Item::Nothing) return item;
      continue;
    }
    if (s.receive(s.audio, s.audioEnded)) {
      if (s.takeSound(sound, audioRate_)) return Item::Audio;
      continue;
    }
    // Once the input has ended both decoders were flushed; the ones still open give EAGAIN
    // only when broken.
    if ((s.videoEnded && s.audioEnded) || s.inputEnded) return Item::End;
    s.feedDecoders();
  }
}

// The duration (100 ns) and the start time, once the streams have been probed.
bool MediaSource::State::readTiming(int64_t* duration, std::string* problem) {
  const int info = Av().avformat_find_stream_info(format.get(), nullptr);
  if (info < 0) {
    *problem = ErrorText(info);
    return false;
  }
  if (format->duration == AV_NOPTS_VALUE || format->duration <= 0) {
    *problem = "the presentation has no duration";
    return false;
  }
  if (format->duration > kMaxContainerTime) {
    *problem = "the presentation's duration is out of range";
    return false;
  }
  *duration = format->duration * (kTimeUnitsPerSecond / AV_TIME_BASE);
  startTime = format->start_time == AV_NOPTS_VALUE
                  ? 0
                  : std::clamp(format->start_time, -kMaxContainerTime, kMaxContainerTime) *
                        (kTimeUnitsPerSecond / AV_TIME_BASE);
  return true;
}

void MediaSource::State::keepOnlyChosenStreams() {
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    if (int(i) != videoIndex && int(i) != audioIndex) format->streams[i]->discard = AVDISCARD_ALL;
  }
}

// A frame of `decoder` into `frame`; any answer but "not yet" ends the decoder.
bool MediaSource::State::receive(const CodecContext& decoder, bool& ended) {
  if (ended) return false;
  const int r = Av().avcodec_receive_frame(decoder.get(), frame.get());
  if (r == 0) return true;
  if (r != AVERROR(EAGAIN)) ended = true;
  return false;
}

// The received frame as RGBA at the stream's size; Nothing for a frame without a picture.
MediaSource::Item MediaSource::State::takePicture(VideoFrame& out, int32_t width, int32_t height) {
  AVFrame* f = frame.get();
  if (f->width <= 0 || f->height <= 0) {
    Av().av_frame_unref(f);
    return Item::Nothing;
  }
  SwsContext* sws = Av().sws_getCachedContext(
      scaler.release(), f->width, f->height, AVPixelFormat(f->format), width, height,
      AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  scaler.reset(sws);
  if (!sws) {
    Av().av_frame_unref(f);
    return Item::Error;
  }
  out.width = width;
  out.height = height;
  out.time = timeOf(*f, videoIndex);
  // The scaler's vector code writes whole blocks, past the end of a row and of the picture, so
  // it writes into rows of its own alignment with room after the last; the rows are copied out.
  const size_t row = size_t(width) * 4;
  const size_t stride = (row + kScaledAlignment - 1) / kScaledAlignment * kScaledAlignment;
  scaled.resize(stride * size_t(height) + kScaledPadding + kScaledAlignment);
  uint8_t* picture = scaled.data();
  picture += (kScaledAlignment - reinterpret_cast<uintptr_t>(picture) % kScaledAlignment) %
             kScaledAlignment;
  uint8_t* planes[4] = {picture, nullptr, nullptr, nullptr};
  int strides[4] = {int(stride), 0, 0, 0};
  Av().sws_scale(sws, f->data, f->linesize, 0, f->height, planes, strides);
  Av().av_frame_unref(f);
  out.rgba.resize(row * size_t(height));
  for (int32_t y = 0; y < height; ++y) {
    std::memcpy(out.rgba.data() + row * size_t(y), picture + stride * size_t(y), row);
  }
  return Item::Video;
}

// The received frame as 16-bit stereo at `rate`; false when it gives no sound (it is dropped).
bool MediaSource::State::takeSound(AudioBlock& sound, int32_t rate) {
  AVFrame* f = frame.get();
  AVChannelLayout layout{};
  if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels <= 0) {
    Av().av_channel_layout_default(&layout, std::max(1, f->ch_layout.nb_channels));
  } else if (Av().av_channel_layout_copy(&layout, &f->ch_layout) < 0) {
    Av().av_frame_unref(f);
    return false;
  }
  matchResampler(*f, layout, rate);
  Av().av_channel_layout_uninit(&layout);
  if (!resampler || f->nb_samples <= 0) {
    Av().av_frame_unref(f);
    return false;
  }
  return convertSound(sound, rate);
}

// A new resampler when the frame's format, rate or layout differs from the last one's; null
// when it cannot be made.
void MediaSource::State::matchResampler(const AVFrame& f, AVChannelLayout& layout, int32_t rate) {
  const bool changed = !resampler || resamplerFormat != f.format ||
                       resamplerRate != f.sample_rate ||
                       Av().av_channel_layout_compare(&resamplerLayout, &layout) != 0;
  if (!changed || f.sample_rate <= 0) return;
  SwrContext* swr = nullptr;
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  if (Av().swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, rate, &layout,
                               AVSampleFormat(f.format), f.sample_rate, 0, nullptr) < 0 ||
      Av().swr_init(swr) < 0) {
    Av().swr_free(&swr);
  }
  resampler.reset(swr);
  resamplerFormat = AVSampleFormat(f.format);
  resamplerRate = f.sample_rate;
  Av().av_channel_layout_uninit(&resamplerLayout);
  Av().av_channel_layout_copy(&resamplerLayout, &layout);
}

bool MediaSource::State::convertSound(AudioBlock& sound, int32_t rate) {
  AVFrame* f = frame.get();
  const int capacity = Av().swr_get_out_samples(resampler.get(), f->nb_samples);
  if (capacity <= 0) {
    Av().av_frame_unref(f);
    return false;
  }
  sound.rate = rate;
  sound.time = timeOf(*f, audioIndex);
  sound.samples.resize(size_t(capacity) * 2);
  uint8_t* output[1] = {reinterpret_cast<uint8_t*>(sound.samples.data())};
  const int converted =
      Av().swr_convert(resampler.get(), output, capacity,
                       const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
  Av().av_frame_unref(f);
  if (converted <= 0) return false;
  sound.samples.resize(size_t(converted) * 2);
  return true;
}

// One packet on to its decoder: the held one again, else the next one read; at the end of the
// input the decoders are flushed.
void MediaSource::State::feedDecoders() {
  AVPacket* p = packet.get();
  if (packetHeld) {
    // The decoder wanted its output read first; the packet is sent again now.
    AVCodecContext* decoder = p->stream_index == videoIndex ? video.get() : audio.get();
    const bool ended = p->stream_index == videoIndex ? videoEnded : audioEnded;
    if (!ended && Av().avcodec_send_packet(decoder, p) == AVERROR(EAGAIN)) return;
    packetHeld = false;
    Av().av_packet_unref(p);
    return;
  }
  if (Av().av_read_frame(format.get(), p) < 0) {
    // The end of the input, or a read that fails: what the decoders hold is still played.
    inputEnded = true;
    if (!videoEnded) Av().avcodec_send_packet(video.get(), nullptr);
    if (!audioEnded) Av().avcodec_send_packet(audio.get(), nullptr);
    return;
  }
  int sent = 0;
  if (p->stream_index == videoIndex && !videoEnded) {
    sent = Av().avcodec_send_packet(video.get(), p);
  } else if (p->stream_index == audioIndex && !audioEnded) {
    sent = Av().avcodec_send_packet(audio.get(), p);
  }
  if (sent == AVERROR(EAGAIN)) {
    packetHeld = true;
    return;
  }
  Av().av_packet_unref(p);
}

bool MediaSource::seek(int64_t time) {
  State& s = *state_;
  const int64_t target = (std::clamp<int64_t>(time, 0, duration_) + s.startTime) /
                         (kTimeUnitsPerSecond / AV_TIME_BASE);
  if (Av().av_seek_frame(s.format.get(), -1, target, AVSEEK_FLAG_BACKWARD) < 0) {
    // Formats without an index still rewind to their first byte.
    if (time > 0 || Av().avio_seek(s.format->pb, 0, SEEK_SET) < 0) return false;
  }
  if (s.video) {
    Av().avcodec_flush_buffers(s.video.get());
    s.videoEnded = false;
  }
  if (s.audio) {
    Av().avcodec_flush_buffers(s.audio.get());
    s.audioEnded = false;
  }
  s.inputEnded = false;
  if (s.packetHeld) Av().av_packet_unref(s.packet.get());
  s.packetHeld = false;
  return true;
}

// ---------------------------------------------------------------------------------------------

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kFrameQueue = 4;
constexpr int64_t kAudioAhead = kTimeUnitsPerSecond / 2;        // decoded, not yet queued
constexpr int64_t kDeviceAhead = kTimeUnitsPerSecond * 3 / 20;  // queued to the device

enum class Run { Stopped, Playing, Paused };

int64_t BlockLength(const AudioBlock& block) {
  if (block.rate <= 0) return 0;
  return int64_t(block.samples.size() / 2) * kTimeUnitsPerSecond / block.rate;
}

}  // namespace

struct VideoSession::Shared {
  std::unique_ptr<MediaSource> source;
  EventHandler handler;

  mutable std::mutex mutex;
  std::condition_variable wake;
  Run run = Run::Stopped;
  std::atomic<bool> closing{false};
  std::optional<int64_t> seekTo;
  bool atEnd = false;
  int64_t basePosition = 0;
  Clock::time_point baseTime;
  std::deque<SessionEvent> events;
  float volume = 1.0f;
  bool mute = false;

  mutable std::mutex frameMutex;
  VideoFrame current;
  bool hasCurrent = false;
  std::atomic<uint64_t> serial{0};

  SDL_AudioDeviceID device = 0;
  bool audioSubsystem = false;
  std::thread thread;

  // Session thread only.
  std::deque<VideoFrame> frames;
  std::deque<AudioBlock> sound;
  bool inputEnded = false;
  bool failed = false;

  int64_t positionLocked(int64_t duration) const {
    if (run != Run::Playing) return basePosition;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - baseTime);
    return std::min(basePosition + elapsed.count() / 100, duration);
  }

  void publish(VideoFrame&& frame) {
    std::lock_guard lock(frameMutex);
    std::swap(current, frame);
    hasCurrent = true;
    serial.fetch_add(1);
  }

  void post(SessionEvent event) {
    events.push_back(event);
    wake.notify_all();
  }

  uint32_t queuedBytes() const { return device ? SDL_GetQueuedAudioSize(device) : 0; }

  void queue(const AudioBlock& block) {
    if (!device) return;
    float gain;
    {
      std::lock_guard lock(mutex);
      gain = mute ? 0.0f : volume;
    }
    std::vector<int16_t> scaled(block.samples.size());
    for (size_t i = 0; i < scaled.size(); ++i) scaled[i] = int16_t(float(block.samples[i]) * gain);
    SDL_QueueAudio(device, scaled.data(), uint32_t(scaled.size() * sizeof(int16_t)));
  }

  // Decodes from `time` until the first frame at or after it is ready; the last frame before
  // it goes on show. Sound that ends before `time` is dropped.
  void prerollTo(int64_t time) {
    VideoFrame frame;
    AudioBlock block;
    bool shown = false;
    while (!closing.load()) {
      const MediaSource::Item item = source->next(frame, block);
      if (item == MediaSource::Item::Video) {
        if (frame.time <= time || !shown) {
          // The first frame is shown even when it starts late, so there is always a picture.
          const bool future = frame.time > time;
          publish(std::move(frame));
          frame = VideoFrame();
          shown = true;
          if (future) break;
          continue;
        }
        frames.push_back(std::move(frame));
        frame = VideoFrame();
        break;
      }
      if (item == MediaSource::Item::Audio) {
        if (block.time + BlockLength(block) > time) {
          sound.push_back(std::move(block));
          block = AudioBlock();
          if (!source->hasVideo()) break;
        }
        continue;
      }
      inputEnded = true;
      failed = item == MediaSource::Item::Error;
      break;
    }
  }

  void seek(int64_t time) {
    frames.clear();
    sound.clear();
    if (device) SDL_ClearQueuedAudio(device);
    inputEnded = false;
    failed = false;
    if (!source->seek(time)) {
      inputEnded = true;
      return;
    }
    prerollTo(time);
  }

  // The steps of the session thread's pass (session thread only). Those given `lock` are
  // entered and left with `mutex` held.
  void deliverEvents(std::unique_lock<std::mutex>& lock);
  void seekAsAsked(std::unique_lock<std::mutex>& lock);
  void showDueFrame(int64_t now);
  void feedDevice(int64_t now);
  bool decodeWanted(bool video, bool audio) const;
  void decodeOne();
  void endPresentation(int64_t now);
  void waitForNextFrame(std::unique_lock<std::mutex>& lock, int64_t now);
};

VideoSession::VideoSession(std::unique_ptr<MediaSource> source, EventHandler handler)
    : shared_(std::make_unique<Shared>()) {
  Shared& s = *shared_;
  duration_ = source->duration();
  hasVideo_ = source->hasVideo();
  hasAudio_ = source->hasAudio();
  width_ = source->width();
  height_ = source->height();
  s.source = std::move(source);
  s.handler = std::move(handler);
  if (hasAudio_ && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    s.audioSubsystem = true;
    SDL_AudioSpec want{};
    want.freq = s.source->audioRate();
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    SDL_AudioSpec have{};
    s.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  }
  s.thread = std::thread([this] { run(); });
}

VideoSession::~VideoSession() {
  shutdown();
}

void VideoSession::run() {
  Shared& s = *shared_;
  s.prerollTo(0);
  std::unique_lock lock(s.mutex);
  s.post(SessionEvent::TopologyReady);
  for (;;) {
    s.deliverEvents(lock);
    if (s.closing.load()) break;
    if (s.seekTo) {
      s.seekAsAsked(lock);
      continue;
    }
    if (s.run != Run::Playing) {
      s.wake.wait(lock, [&] {
        return s.closing.load() || s.seekTo || !s.events.empty() || s.run == Run::Playing;
      });
      continue;
    }
    const int64_t now = s.positionLocked(duration_);
    lock.unlock();
    s.showDueFrame(now);
    s.feedDevice(now);
    if (s.decodeWanted(hasVideo_, hasAudio_)) {
      s.decodeOne();
      lock.lock();
      continue;
    }
    // The end comes with the clock at the duration; the device plays out what it holds.
    const bool drained = s.inputEnded && s.frames.empty() && s.sound.empty();
    lock.lock();
    if (s.run != Run::Playing || s.seekTo) continue;
    if (drained && (s.failed || now >= duration_)) {
      s.endPresentation(now);
      continue;
    }
    s.waitForNextFrame(lock, now);
  }
  lock.unlock();
  if (s.device) SDL_PauseAudioDevice(s.device, 1);
  if (s.handler) s.handler(SessionEvent::Closed);
}

// The handler runs without the lock, one event at a time, in order.
void VideoSession::Shared::deliverEvents(std::unique_lock<std::mutex>& lock) {
  while (!events.empty()) {
    const SessionEvent event = events.front();
    events.pop_front();
    lock.unlock();
    if (handler) handler(event);
    lock.lock();
  }
}

void VideoSession::Shared::seekAsAsked(std::unique_lock<std::mutex>& lock) {
  const int64_t time = *seekTo;
  seekTo.reset();
  lock.unlock();
  seek(time);
  lock.lock();
}

// The newest frame that is due goes on show; older due ones are skipped.
void VideoSession::Shared::showDueFrame(int64_t now) {
  std::optional<VideoFrame> due;
  while (!frames.empty() && frames.front().time <= now) {
    due = std::move(frames.front());
    frames.pop_front();
  }
  if (due) publish(std::move(*due));
}

// Late blocks are dropped; the device is kept a little ahead of the clock.
void VideoSession::Shared::feedDevice(int64_t now) {
  while (!sound.empty()) {
    const AudioBlock& block = sound.front();
    if (block.time + BlockLength(block) < now) {
      sound.pop_front();
      continue;
    }
    if (!device) break;
    const int64_t queued =
        int64_t(queuedBytes() / 4) * kTimeUnitsPerSecond / std::max(1, source->audioRate());
    if (queued >= kDeviceAhead) break;
    queue(block);
    sound.pop_front();
  }
}

// More input while the frame queue or the decoded sound runs short of its mark.
bool VideoSession::Shared::decodeWanted(bool video, bool audio) const {
  int64_t pending = 0;
  for (const AudioBlock& block : sound) pending += BlockLength(block);
  const bool wantVideo = video && frames.size() < kFrameQueue;
  const bool wantAudio = audio && pending < kAudioAhead;
  return !inputEnded && (wantVideo || wantAudio);
}

void VideoSession::Shared::decodeOne() {
  VideoFrame frame;
  AudioBlock block;
  const MediaSource::Item item = source->next(frame, block);
  if (item == MediaSource::Item::Video) {
    frames.push_back(std::move(frame));
  } else if (item == MediaSource::Item::Audio) {
    sound.push_back(std::move(block));
  } else {
    inputEnded = true;
    failed = item == MediaSource::Item::Error;
  }
}

// Stopped at the end (or where decoding failed); the event says which.
void VideoSession::Shared::endPresentation(int64_t now) {
  basePosition = now;
  run = Run::Stopped;
  atEnd = true;
  post(failed ? SessionEvent::Error : SessionEvent::EndOfPresentation);
}

// Until the next frame is due, at most 10 ms, or something is asked of the session.
void VideoSession::Shared::waitForNextFrame(std::unique_lock<std::mutex>& lock, int64_t now) {
  int64_t wait = kTimeUnitsPerSecond / 100;
  if (!frames.empty()) wait = std::clamp<int64_t>(frames.front().time - now, 0, wait);
  wake.wait_for(lock, std::chrono::nanoseconds(wait * 100),
                [&] { return closing.load() || seekTo || !events.empty() || run != Run::Playing; });
}

bool VideoSession::start(std::optional<int64_t> position) {
  Shared& s = *shared_;
  std::lock_guard lock(s.mutex);
  if (s.closing.load()) return false;
  if (position) {
    s.basePosition = std::clamp<int64_t>(*position, 0, duration_);
    s.seekTo = s.basePosition;
  } else if (s.atEnd) {
    s.basePosition = 0;
    s.seekTo = 0;
  }
  s.atEnd = false;
  if (s.run != Run::Playing) {
    s.run = Run::Playing;
    s.baseTime = Clock::now();
  } else if (position) {
    s.baseTime = Clock::now();
  }
  if (s.device) SDL_PauseAudioDevice(s.device, 0);
  s.post(SessionEvent::Started);
  return true;
}

bool VideoSession::pause() {
  Shared& s = *shared_;
  std::lock_guard lock(s.mutex);
  if (s.closing.load() || s.run != Run::Playing) return false;
  s.basePosition = s.positionLocked(duration_);
  s.run = Run::Paused;
  if (s.device) SDL_PauseAudioDevice(s.device, 1);
  s.post(SessionEvent::Paused);
  return true;
}

bool VideoSession::stop() {
  Shared& s = *shared_;
  std::lock_guard lock(s.mutex);
  if (s.closing.load()) return false;
  s.run = Run::Stopped;
  s.basePosition = 0;
  s.seekTo = 0;
  s.atEnd = false;
  if (s.device) {
    SDL_PauseAudioDevice(s.device, 1);
    SDL_ClearQueuedAudio(s.device);
  }
  s.post(SessionEvent::Stopped);
  return true;
}

void VideoSession::setVolume(float volume) {
  std::lock_guard lock(shared_->mutex);
  shared_->volume = std::clamp(volume, 0.0f, 1.0f);
}

void VideoSession::setMute(bool mute) {
  std::lock_guard lock(shared_->mutex);
  shared_->mute = mute;
}

float VideoSession::volume() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->volume;
}

bool VideoSession::muted() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->mute;
}

int64_t VideoSession::position() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->positionLocked(duration_);
}

bool VideoSession::currentFrame(VideoFrame& frame, uint64_t* serial) const {
  std::lock_guard lock(shared_->frameMutex);
  if (!shared_->hasCurrent) return false;
  frame = shared_->current;
  if (serial) *serial = shared_->serial.load();
  return true;
}

uint64_t VideoSession::frameSerial() const {
  return shared_->serial.load();
}

void VideoSession::close() {
  std::lock_guard lock(shared_->mutex);
  shared_->closing.store(true);
  shared_->wake.notify_all();
}

void VideoSession::shutdown() {
  Shared& s = *shared_;
  close();
  if (s.thread.joinable()) {
    if (s.thread.get_id() == std::this_thread::get_id()) {
      s.thread.detach();
      return;
    }
    s.thread.join();
  }
  if (s.device) {
    SDL_CloseAudioDevice(s.device);
    s.device = 0;
  }
  if (s.audioSubsystem) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    s.audioSubsystem = false;
  }
}

// SDL's audio start connects to D-Bus, whose library keeps the connection's buffers until the
// process ends. Weak, like the window and dialog layers' lists, and naming everything theirs
// name, so whichever list the link keeps covers all of them.
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\n";
}

bool CreateMediaSource(const std::string& utf8Path, std::unique_ptr<MediaSource>* source,
                       std::string* error) {
  if (!source) return false;
  *source = MediaSource::OpenFile(utf8Path, error);
  return *source != nullptr;
}

bool CreateMediaSession(std::unique_ptr<MediaSource> source, VideoSession::EventHandler handler,
                        std::shared_ptr<VideoSession>* session) {
  if (!session || !source) return false;
  try {
    *session = std::make_shared<VideoSession>(std::move(source), std::move(handler));
  } catch (const std::exception&) {
    // No thread could be started.
    return false;
  }
  return true;
}

}  // namespace qil::os::media
