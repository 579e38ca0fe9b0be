// Screen recording off the main thread: RecordingClock stamps each presented frame on the
// recording's frame grid from the present clock, and RecordingWriter hands the frames to a
// thread of its own (started with the first recording) that opens the recorder (and with it the
// media libraries), scales, encodes and closes the file. The main thread only copies a frame into a
// bounded queue and returns. Start, push, stop and the queries: main thread; the recorder: the
// writer thread only.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "image/Image.hpp"
#include "text/String.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

// Where recorded frames go: the video writer, or a stand-in set by tests.
class IFrameRecorder {
 public:
  virtual ~IFrameRecorder() = default;
  virtual bool open(const String& path, Point size, int32_t codec, int32_t timeScale,
                    int32_t timeRate) = 0;
  virtual bool isOpened() const = 0;
  virtual Point size() const = 0;
  virtual bool writeFrame(const Image& image) = 0;
  // The next frame comes `count` frame times later: the last one written shows that much
  // longer.
  virtual bool skipFrames(int64_t count) = 0;
  virtual void close() = 0;
};

// The frame grid of a recording: frame n covers [n, n + 1) frame times from the first present.
class RecordingClock {
 public:
  // Frame time = timeScale / timeRate seconds.
  RecordingClock(int32_t timeScale, int32_t timeRate);
  // The grid frame of a present at `seconds` on the present clock: 0 for the first one, then
  // the nearest frame time since it (never before 0).
  int64_t frameAt(double seconds);

 private:
  double frameSeconds_;
  double start_ = 0;
  bool started_ = false;
};

class RecordingWriter {
 public:
  // At most this many frames wait for the writer; a frame beyond them is dropped (the one
  // before it shows longer).
  static constexpr size_t kQueuedFrames = 3;

  explicit RecordingWriter(std::unique_ptr<IFrameRecorder> recorder);
  // Completes a recording still open or closing.
  ~RecordingWriter();
  RecordingWriter(const RecordingWriter&) = delete;
  RecordingWriter& operator=(const RecordingWriter&) = delete;

  // Starts a recording of frames of `size` with the codec and frame time: the recorder opens
  // the file on the writer thread. False when one is recording.
  bool start(const String& path, Point size, int32_t codec, int32_t timeScale, int32_t timeRate);
  // From start until stop, unless the recorder could not open the file.
  bool isRecording() const;
  // The recording's frame size.
  Point size() const { return size_; }
  // The frame presented at `seconds`, copied (scaled to the recording's size on the writer
  // thread when it has another size).
  void push(const Image& frame, double seconds);
  // Ends the recording at `seconds`: the last frame lasts until then; the writer completes the
  // file.
  void stop(double seconds);
  // Waits until the writer has done everything handed to it.
  void waitUntilWritten();

 private:
  struct Job {
    enum class Kind { Open, Frame, Close } kind = Kind::Frame;
    String path;
    Point size{0, 0};
    int32_t codec = 0, timeScale = 1, timeRate = 60;
    Image frame;
    int64_t at = 0;  // the grid frame of a frame, or the end of the recording
  };
  void run();
  void write(Job& job);
  // Queues the open of the recording started last, once (under the lock).
  void handOverOpen();

  std::unique_ptr<IFrameRecorder> recorder_;
  Point size_{0, 0};
  bool recording_ = false;
  RecordingClock clock_{1, 60};
  int64_t lastPushed_ = -1;
  Job pendingOpen_;
  bool openPending_ = false;

  mutable std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<Job> jobs_;
  size_t queuedFrames_ = 0;
  // Images of written frames, reused for the next copies.
  std::deque<Image> spare_;
  bool busy_ = false;
  bool openFailed_ = false;
  bool quit_ = false;
  // The writer thread's own: the last frame written and its grid frame.
  Image last_;
  Image scaled_;
  int64_t lastWritten_ = -1;
  std::thread thread_;
};

}  // namespace qil
