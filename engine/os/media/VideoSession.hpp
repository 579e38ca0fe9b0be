// Video playback on FFmpeg: a media source that opens a file or bytes in memory and decodes its
// best video stream to RGBA frames and its best audio stream to 16-bit stereo, and a playback
// session on top of it that runs its own thread: it paces the frames on a clock, plays the sound
// through SDL audio, and reports what happens as events from that thread. Callers never see
// FFmpeg's types. A session's operations may be called from any one thread; its event handler
// runs on the session's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qil::os::media {

// Times are in 100-nanosecond units from the start of the presentation.
constexpr int64_t kTimeUnitsPerSecond = 10'000'000;

// One decoded video frame: RGBA, rows from the top, at the stream's native size.
struct VideoFrame {
  int32_t width = 0;
  int32_t height = 0;
  int64_t time = 0;
  std::vector<uint8_t> rgba;
};

// Decoded sound: interleaved 16-bit stereo at `rate`.
struct AudioBlock {
  int32_t rate = 0;
  int64_t time = 0;
  std::vector<int16_t> samples;
};

// The streams of one file and their decoders. Not thread-safe: one thread at a time.
class MediaSource {
 public:
  ~MediaSource();
  MediaSource(const MediaSource&) = delete;
  MediaSource& operator=(const MediaSource&) = delete;

  // Null, with the reason in `error`, when the input cannot be opened, has neither a video nor
  // an audio stream that can be decoded, or has no duration. Every other stream is ignored.
  // Only the input's own bytes are read: a path names a local regular file (no protocol), and
  // a playlist or list that names further files or addresses is refused.
  static std::unique_ptr<MediaSource> OpenFile(const std::string& utf8Path, std::string* error);
  // The bytes are copied; the source reads them as a file.
  static std::unique_ptr<MediaSource> OpenMemory(const uint8_t* data, size_t size,
                                                 std::string* error);

  int64_t duration() const { return duration_; }
  bool hasVideo() const;
  bool hasAudio() const;
  // The video stream's size; (0, 0) without video.
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  // The sound is delivered at this rate (the stream's own); 0 without audio.
  int32_t audioRate() const { return audioRate_; }

  enum class Item { Nothing, Video, Audio, End, Error };
  // Reads and decodes until one frame or one block of sound is out, the input has ended, or a
  // read fails. A packet that does not decode is skipped.
  Item next(VideoFrame& frame, AudioBlock& audio);
  // Moves to `time` (or the key frame before it); decoding goes on from there.
  bool seek(int64_t time);

  struct State;

 private:
  MediaSource();
  bool openStreams(std::string* error);

  std::unique_ptr<State> state_;
  int64_t duration_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t audioRate_ = 0;
};

enum class SessionEvent : int32_t {
  // The decoders are open and the first frame (if any) is on show.
  TopologyReady = 1,
  Started = 2,
  Paused = 3,
  Stopped = 4,
  // Every stream has been played to its end; the session is stopped at the end.
  EndOfPresentation = 5,
  // The session's thread has ended; no event follows.
  Closed = 6,
  // Reading or decoding failed while playing; the session is stopped.
  Error = 7,
};

class VideoSession {
 public:
  using EventHandler = std::function<void(SessionEvent)>;

  // Takes the source. The thread starts at once and reports TopologyReady first. The handler is
  // called on the session's thread, one event at a time, in order.
  VideoSession(std::unique_ptr<MediaSource> source, EventHandler handler);
  // Closes and waits for the thread.
  ~VideoSession();
  VideoSession(const VideoSession&) = delete;
  VideoSession& operator=(const VideoSession&) = delete;

  int64_t duration() const { return duration_; }
  bool hasVideo() const { return hasVideo_; }
  bool hasAudio() const { return hasAudio_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

  // Plays from `position`; without one, resumes where it paused, or from 0 after a stop or the
  // end. Reports Started. False once closing.
  bool start(std::optional<int64_t> position = std::nullopt);
  // Reports Paused; the position stays. False unless playing.
  bool pause();
  // Reports Stopped; the position goes back to 0. False once closing.
  bool stop();
  // 0..1, applied to the sound as it is queued; mute keeps the volume.
  void setVolume(float volume);
  void setMute(bool mute);
  float volume() const;
  bool muted() const;
  // The presentation clock.
  int64_t position() const;
  // A copy of the frame on show; false before the first one. `serial` grows with each new
  // frame shown.
  bool currentFrame(VideoFrame& frame, uint64_t* serial = nullptr) const;
  uint64_t frameSerial() const;
  // Asks the thread to stop; it reports Closed as its last act. Does not wait.
  void close();
  // Waits for the thread after close (close first if not yet asked).
  void shutdown();

  struct Shared;

 private:
  void run();

  std::unique_ptr<Shared> shared_;
  int64_t duration_ = 0;
  bool hasVideo_ = false;
  bool hasAudio_ = false;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

// The layer's entry points for the engine's table of media functions (the source resolver and
// the media session slots). False, with the reason in `error`, when the file cannot be played.
bool CreateMediaSource(const std::string& utf8Path, std::unique_ptr<MediaSource>* source,
                       std::string* error);
bool CreateMediaSession(std::unique_ptr<MediaSource> source, VideoSession::EventHandler handler,
                        std::shared_ptr<VideoSession>* session);

}  // namespace qil::os::media
