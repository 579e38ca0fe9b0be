// Screen recording off the main thread: RecordingClock stamps each presented frame on the
// recording's frame grid from the present clock, and RecordingWriter hands the frames to a
// thread of its own (started with the first recording) that opens the recorder (and with it the
// media libraries), scales, encodes and closes the file. The main thread only copies a frame
// into a queue of one second of frames and returns; when the queue is full it waits for the
// writer, so no presented frame is lost. Start, push, stop and the queries: main thread; the
// recorder: the writer thread only.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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
  // The queue holds this long of frames at the recording's rate (at least one frame): enough
  // for the writer to fall behind for a second of a busy machine, or while the first recording
  // of a process loads the media libraries.
  static constexpr double kQueuedSeconds = 1.0;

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
  // How many frames the queue holds.
  size_t capacity() const { return capacity_; }
  // The frame presented at `seconds`: `size` pixels in rows `pitch` bytes apart, copied (and
  // scaled to the recording's size on the writer thread when it has another size). Every frame
  // is written: one presented in a frame time already taken gets the next one; one like the
  // frame before (an unchanged screen) takes no slot of the queue; while the queue is full this
  // waits until the writer has taken a frame.
  void push(const uint8_t* pixels, size_t pitch, Point size, double seconds);
  void push(const Image& frame, double seconds) {
    push(reinterpret_cast<const uint8_t*>(frame.data()), size_t(frame.width()) * 4,
         Point{int32_t(frame.width()), int32_t(frame.height())}, seconds);
  }
  // Ends the recording at `seconds`: the last frame lasts until then; the writer completes the
  // file.
  void stop(double seconds);
  // Waits until the writer has done everything handed to it.
  void waitUntilWritten();

 private:
  struct Job {
    // Repeat: a frame like the one pushed before it, which the writer writes again.
    enum class Kind { Open, Frame, Repeat, Close } kind = Kind::Frame;
    String path;
    Point size{0, 0};  // the recording's (open) or the frame's (frame)
    int32_t codec = 0, timeScale = 1, timeRate = 60;
    // A frame's pixels (rows of size.x * 4 bytes) in the queue's storage, which the job keeps.
    std::shared_ptr<uint8_t[]> storage;
    const uint8_t* pixels = nullptr;
    int64_t at = 0;  // the grid frame of a frame, or the end of the recording
  };
  void run();
  void write(Job& job);
  // Queues the open of the recording started last, once (under the lock).
  void handOverOpen();
  // Main thread, the steps of a push. A frame larger than a slot scaled to the recording's size
  // (into fitted_), `pixels`, `pitch` and `size` then describing that.
  void fitToSlot(const uint8_t*& pixels, size_t& pitch, Point& size);
  // Whether the frame's pixels are those of the frame pushed last.
  bool samePrevious(const uint8_t* pixels, size_t pitch, Point size) const;
  // A free slot, waiting for the writer while none is; null once the open has failed.
  uint8_t* takeSlot();
  // The frame's rows into `slot`, which becomes the frame pushed last.
  void copyIntoSlot(uint8_t* slot, const uint8_t* pixels, size_t pitch, Point size);

  std::unique_ptr<IFrameRecorder> recorder_;
  Point size_{0, 0};
  bool recording_ = false;
  RecordingClock clock_{1, 60};
  int64_t lastPushed_ = -1;
  Job pendingOpen_;
  bool openPending_ = false;

  // The queue's frames: `capacity_` slots of `slotBytes_` in one block made at a recording's
  // start; the last job that uses it lets it go. A slot holds a frame of the recording's size,
  // or one a row and a column larger, as the capture of a window with an odd side is; a larger
  // frame is scaled before it is queued.
  std::shared_ptr<uint8_t[]> storage_;
  size_t slotBytes_ = 0;
  size_t capacity_ = 0;
  uint8_t* freshFrom_ = nullptr;  // main thread: the first slot no frame has been written to
  Image fitted_;                  // main thread: a frame scaled to fit a slot
  // Main thread: the slot of the frame pushed last, whose pixels stay as they are until the main
  // thread writes another frame (the writer only reads slots), so that a frame like it (an
  // unchanged screen) is queued without pixels and takes no slot.
  const uint8_t* previous_ = nullptr;
  Point previousSize_{0, 0};

  mutable std::mutex mutex_;
  std::condition_variable wake_, idle_, room_;
  std::deque<Job> jobs_;
  size_t queuedFrames_ = 0;
  // The slots of the current recording's storage that hold no frame, the one freed last at
  // the back (taken first).
  std::vector<uint8_t*> freeSlots_;
  bool busy_ = false;
  bool openFailed_ = false;
  bool quit_ = false;
  // The writer thread's own: the frame taken from the queue, it scaled, the last frame written
  // and its grid frame.
  Image frame_;
  Image scaled_;
  Image last_;
  int64_t lastWritten_ = -1;
  std::thread thread_;
};

}  // namespace qil
