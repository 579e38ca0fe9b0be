// The recording's frame grid and its writer thread.
#include "graphics/RecordingWriter.hpp"

#include <cmath>
#include <utility>

namespace qil {

RecordingClock::RecordingClock(int32_t timeScale, int32_t timeRate)
    : frameSeconds_(timeRate > 0 && timeScale > 0 ? double(timeScale) / double(timeRate)
                                                  : 1.0 / 60.0) {}

int64_t RecordingClock::frameAt(double seconds) {
  if (!started_) {
    started_ = true;
    start_ = seconds;
  }
  const double frames = (seconds - start_) / frameSeconds_;
  return frames > 0 ? std::llround(frames) : 0;
}

RecordingWriter::RecordingWriter(std::unique_ptr<IFrameRecorder> recorder)
    : recorder_(std::move(recorder)) {}

RecordingWriter::~RecordingWriter() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

bool RecordingWriter::start(const String& path, Point size, int32_t codec, int32_t timeScale,
                            int32_t timeRate) {
  if (isRecording() || !recorder_) return false;
  // The thread starts with the first recording.
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  Job job;
  job.kind = Job::Kind::Open;
  job.path = path;
  job.size = size;
  job.codec = codec;
  job.timeScale = timeScale;
  job.timeRate = timeRate;
  {
    std::lock_guard lock(mutex_);
    openFailed_ = false;
  }
  // Handed over with the first frame: the open loads the media libraries, and while the loader
  // works, the main thread's own first calls into a library (the capture's, in this frame)
  // would wait for it.
  pendingOpen_ = std::move(job);
  openPending_ = true;
  size_ = size;
  recording_ = true;
  clock_ = RecordingClock(timeScale, timeRate);
  lastPushed_ = -1;
  return true;
}

bool RecordingWriter::isRecording() const {
  if (!recording_) return false;
  std::lock_guard lock(mutex_);
  return !openFailed_;
}

void RecordingWriter::push(const Image& frame, double seconds) {
  if (!recording_) return;
  const int64_t at = clock_.frameAt(seconds);
  // Two presents in one frame time: the later is skipped.
  if (at <= lastPushed_) return;
  {
    std::lock_guard lock(mutex_);
    handOverOpen();
    if (openFailed_ || queuedFrames_ >= kQueuedFrames) return;
    Job job;
    job.kind = Job::Kind::Frame;
    if (!spare_.empty()) {
      job.frame = std::move(spare_.front());
      spare_.pop_front();
    }
    job.frame = frame;
    job.at = at;
    jobs_.push_back(std::move(job));
    ++queuedFrames_;
  }
  lastPushed_ = at;
  wake_.notify_all();
}

void RecordingWriter::stop(double seconds) {
  if (!recording_) return;
  recording_ = false;
  Job job;
  job.kind = Job::Kind::Close;
  job.at = clock_.frameAt(seconds);
  {
    std::lock_guard lock(mutex_);
    handOverOpen();
    jobs_.push_back(std::move(job));
  }
  wake_.notify_all();
}

void RecordingWriter::handOverOpen() {
  if (!openPending_) return;
  openPending_ = false;
  jobs_.push_back(std::move(pendingOpen_));
}

void RecordingWriter::waitUntilWritten() {
  if (!thread_.joinable()) return;
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void RecordingWriter::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return quit_ || !jobs_.empty(); });
    if (jobs_.empty()) {
      // Quitting with nothing left: a recording still open is completed.
      if (recorder_ && recorder_->isOpened()) {
        busy_ = true;
        lock.unlock();
        Job close;
        close.kind = Job::Kind::Close;
        close.at = lastWritten_ + 1;
        write(close);
        lock.lock();
        busy_ = false;
      }
      idle_.notify_all();
      return;
    }
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    if (job.kind == Job::Kind::Frame) --queuedFrames_;
    busy_ = true;
    lock.unlock();
    write(job);
    lock.lock();
    if (job.kind == Job::Kind::Open && !recorder_->isOpened()) openFailed_ = true;
    if (job.kind == Job::Kind::Frame && spare_.size() < kQueuedFrames) {
      spare_.push_back(std::move(job.frame));
    }
    busy_ = false;
    if (jobs_.empty()) idle_.notify_all();
  }
}

void RecordingWriter::write(Job& job) {
  switch (job.kind) {
    case Job::Kind::Open:
      if (recorder_->isOpened()) recorder_->close();
      recorder_->open(job.path, job.size, job.codec, job.timeScale, job.timeRate);
      lastWritten_ = -1;
      last_ = Image();
      break;
    case Job::Kind::Frame: {
      if (!recorder_->isOpened() || job.at <= lastWritten_) break;
      const Point size = recorder_->size();
      const Image* frame = &job.frame;
      if (size.x != int32_t(job.frame.width()) || size.y != int32_t(job.frame.height())) {
        job.frame.scaleTo(scaled_, size, Interpolation::Nearest);
        frame = &scaled_;
      }
      // The frame before shows until this one's time.
      if (job.at > lastWritten_ + 1) recorder_->skipFrames(job.at - lastWritten_ - 1);
      recorder_->writeFrame(*frame);
      lastWritten_ = job.at;
      last_ = *frame;
      break;
    }
    case Job::Kind::Close:
      if (!recorder_->isOpened()) break;
      // The last frame lasts until the end: shown again at the last frame time before it.
      if (lastWritten_ >= 0 && job.at - 1 > lastWritten_) {
        if (job.at - 1 > lastWritten_ + 1) recorder_->skipFrames(job.at - 2 - lastWritten_);
        recorder_->writeFrame(last_);
        lastWritten_ = job.at - 1;
      }
      recorder_->close();
      break;
  }
}

}  // namespace qil
