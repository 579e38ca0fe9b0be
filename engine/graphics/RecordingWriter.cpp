// The recording's frame grid and its writer thread.
#include "graphics/RecordingWriter.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "os/memory/LargePages.hpp"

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
  if (isRecording() || !recorder_ || size.x < 1 || size.y < 1) return false;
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
  const double rate = timeRate > 0 && timeScale > 0 ? double(timeRate) / double(timeScale) : 60;
  capacity_ = size_t(std::max(1.0, std::round(kQueuedSeconds * rate)));
  slotBytes_ = size_t(size.x + 1) * size_t(size.y + 1) * 4;
  // Not filled: a slot's pages are made when a frame is first copied there (a page fault each,
  // costly on some systems), and the slot written last is taken again first, so a writer that
  // keeps up touches one or two slots and only a writer that falls behind the rest.
  std::shared_ptr<uint8_t[]> storage =
      std::make_shared_for_overwrite<uint8_t[]>(capacity_ * slotBytes_);
  {
    // The writer gives slots back to the current storage only.
    std::lock_guard lock(mutex_);
    storage_ = storage;
    freeSlots_.clear();
    for (size_t slot = capacity_; slot-- > 0;) {
      freeSlots_.push_back(storage_.get() + slot * slotBytes_);
    }
  }
  freshFrom_ = storage.get();
  // Handed over with the first frame, after this frame's capture.
  pendingOpen_ = std::move(job);
  openPending_ = true;
  size_ = size;
  recording_ = true;
  clock_ = RecordingClock(timeScale, timeRate);
  lastPushed_ = -1;
  previous_ = nullptr;
  return true;
}

bool RecordingWriter::isRecording() const {
  if (!recording_) return false;
  std::lock_guard lock(mutex_);
  return !openFailed_;
}

void RecordingWriter::push(const uint8_t* pixels, size_t pitch, Point size, double seconds) {
  if (!recording_ || !pixels || size.x < 1 || size.y < 1) return;
  // One frame per present: a second present in a frame time takes the next one (the grid
  // catches up with the clock at the next slower present).
  const int64_t at = std::max(clock_.frameAt(seconds), lastPushed_ + 1);
  if (size.x > size_.x + 1 || size.y > size_.y + 1) fitToSlot(pixels, pitch, size);
  if (samePrevious(pixels, pitch, size)) {
    Job job;
    job.kind = Job::Kind::Repeat;
    job.at = at;
    {
      std::lock_guard lock(mutex_);
      handOverOpen();
      jobs_.push_back(std::move(job));
    }
    lastPushed_ = at;
    wake_.notify_all();
    return;
  }
  uint8_t* slot = takeSlot();
  if (!slot) return;
  copyIntoSlot(slot, pixels, pitch, size);
  Job job;
  job.kind = Job::Kind::Frame;
  job.size = size;
  job.pixels = slot;
  job.at = at;
  {
    std::lock_guard lock(mutex_);
    job.storage = storage_;
    jobs_.push_back(std::move(job));
    ++queuedFrames_;
  }
  lastPushed_ = at;
  wake_.notify_all();
}

void RecordingWriter::fitToSlot(const uint8_t*& pixels, size_t& pitch, Point& size) {
  // A window grown since the start: scaled here, so that the frame fits its slot.
  Image grown(uint32_t(size.x), uint32_t(size.y));
  for (int32_t y = 0; y < size.y; ++y) {
    std::memcpy(grown.data() + size_t(y) * size_t(size.x), pixels + pitch * size_t(y),
                size_t(size.x) * 4);
  }
  grown.scaleTo(fitted_, size_, Interpolation::Nearest);
  pixels = reinterpret_cast<const uint8_t*>(fitted_.data());
  pitch = size_t(size_.x) * 4;
  size = size_;
}

bool RecordingWriter::samePrevious(const uint8_t* pixels, size_t pitch, Point size) const {
  const size_t row = size_t(size.x) * 4;
  bool same = previous_ && size.x == previousSize_.x && size.y == previousSize_.y;
  for (int32_t y = 0; same && y < size.y; ++y) {
    same = std::memcmp(previous_ + row * y, pixels + pitch * y, row) == 0;
  }
  return same;
}

uint8_t* RecordingWriter::takeSlot() {
  uint8_t* slot = nullptr;
  {
    std::unique_lock lock(mutex_);
    handOverOpen();
    // A full queue waits for the writer: the frame is late rather than lost.
    room_.wait(lock, [this] { return openFailed_ || !freeSlots_.empty(); });
    if (openFailed_) return nullptr;
    slot = freeSlots_.back();
    freeSlots_.pop_back();
  }
  wake_.notify_all();
  return slot;
}

void RecordingWriter::copyIntoSlot(uint8_t* slot, const uint8_t* pixels, size_t pitch, Point size) {
  // Slots are first taken in the order of their addresses: one past the last used is new, and
  // its pages are made present in one request rather than a fault each as it is written.
  if (slot >= freshFrom_) {
    os::MakePagesPresent(slot, slotBytes_);
    freshFrom_ = slot + slotBytes_;
  }
  const size_t row = size_t(size.x) * 4;
  if (pitch == row) {
    std::memcpy(slot, pixels, row * size_t(size.y));
  } else {
    for (int32_t y = 0; y < size.y; ++y) std::memcpy(slot + row * y, pixels + pitch * y, row);
  }
  previous_ = slot;
  previousSize_ = size;
}

void RecordingWriter::stop(double seconds) {
  if (!recording_) return;
  recording_ = false;
  Job job;
  job.kind = Job::Kind::Close;
  job.at = std::max(clock_.frameAt(seconds), lastPushed_ + 1);
  std::shared_ptr<uint8_t[]> storage;
  {
    std::lock_guard lock(mutex_);
    handOverOpen();
    jobs_.push_back(std::move(job));
    // The frames still queued keep the storage until they are written.
    storage = std::move(storage_);
    freeSlots_.clear();
  }
  previous_ = nullptr;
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
    busy_ = true;
    lock.unlock();
    write(job);
    lock.lock();
    if (job.kind == Job::Kind::Open && !recorder_->isOpened()) openFailed_ = true;
    if (job.kind == Job::Kind::Frame) {
      --queuedFrames_;
      // Free again, unless a later recording has storage of its own by now.
      if (job.storage == storage_) freeSlots_.push_back(const_cast<uint8_t*>(job.pixels));
    }
    busy_ = false;
    room_.notify_all();
    if (jobs_.empty()) idle_.notify_all();
    // The storage goes with the last job that holds it, outside the lock.
    lock.unlock();
    job.storage.reset();
    lock.lock();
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
      // Copied out of the queue into an image of the writer's own (its storage is reused from
      // frame to frame), then scaled when the recording has another size.
      frame_.resize(uint32_t(job.size.x), uint32_t(job.size.y));
      std::memcpy(frame_.data(), job.pixels, size_t(job.size.x) * size_t(job.size.y) * 4);
      const Point size = recorder_->size();
      Image* frame = &frame_;
      if (size.x != job.size.x || size.y != job.size.y) {
        frame_.scaleTo(scaled_, size, Interpolation::Nearest);
        frame = &scaled_;
      }
      // The frame before shows until this one's time.
      if (job.at > lastWritten_ + 1) recorder_->skipFrames(job.at - lastWritten_ - 1);
      recorder_->writeFrame(*frame);
      lastWritten_ = job.at;
      // The frame written is kept as the last one; its old storage takes the next frame.
      std::swap(last_, *frame);
      break;
    }
    case Job::Kind::Repeat:
      if (!recorder_->isOpened() || job.at <= lastWritten_ || last_.isEmpty()) break;
      if (job.at > lastWritten_ + 1) recorder_->skipFrames(job.at - lastWritten_ - 1);
      recorder_->writeFrame(last_);
      lastWritten_ = job.at;
      break;
    case Job::Kind::Close:
      if (!recorder_->isOpened()) break;
      // The last frame lasts until the end: shown again at the last frame time before it.
      if (lastWritten_ >= 0 && job.at - 1 > lastWritten_) {
        if (job.at - 1 > lastWritten_ + 1) recorder_->skipFrames(job.at - 2 - lastWritten_);
        recorder_->writeFrame(last_);
        lastWritten_ = job.at - 1;
      }
      recorder_->close();
      // The writer's images go with the recording.
      frame_ = Image();
      scaled_ = Image();
      last_ = Image();
      break;
  }
}

}  // namespace qil
