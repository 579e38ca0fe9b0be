// A recording voice layer for the sound logic's tests: every voice logs its calls, keeps its
// submitted buffers and lets the test set what GetState reports; any creation can be refused.
// Plus a settable millisecond clock for the fades.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/VoiceLayer.hpp"

namespace qil::test {

// One value shared by the whole test program, which moves only when a test sets it. It carries
// over from one test to the next, so a test that depends on the time must set it first.
inline uint32_t g_fakeNow = 0;
inline uint32_t FakeClock() {
  return g_fakeNow;
}

class FakeVoiceFactory;

// What one voice was told and what it will report. The voice and the factory's list share it, so a
// test can still read the calls and the `alive` flag after the sound logic has destroyed the
// voice.
struct FakeVoiceRecord {
  VoiceFormat format;
  uint32_t flags = 0;
  float maxRatio = 0;
  IVoiceCallback* callback = nullptr;
  std::vector<std::string> calls;
  std::vector<VoiceBuffer> buffers;
  // Returned as it stands by the voice's state(). Submitting and flushing change only the queue
  // count; the played samples move only through playAll or the test itself.
  VoiceState state;
  bool alive = true;
  bool running = false;
  float volume = 1.0f;
  std::vector<float> channelVolumes;
  float ratio = 1.0f;
  std::vector<float> matrix;
  // Negative until a filter is set, so a test can tell that none was.
  float filterFrequency = -1.0f;
  float filterOneOverQ = -1.0f;

  // Frames the submitted buffers carry, loops included.
  uint64_t framesSubmitted() const {
    uint64_t n = 0;
    // A loop count of n means n + 1 passes: a play length of 1000 with 2 loops carries 3000
    // frames.
    for (const VoiceBuffer& b : buffers) n += uint64_t{b.playLength} * (b.loopCount + 1u);
    return n;
  }
  // Marks everything submitted as played and no buffer queued.
  void playAll() {
    // The total is set, not added, and the buffers stay listed, so a second call changes nothing.
    // No callback is invoked.
    state.samplesPlayed = framesSubmitted();
    state.buffersQueued = 0;
  }
};

class FakeVoice : public ISourceVoice {
 public:
  FakeVoice(std::shared_ptr<FakeVoiceRecord> record, bool startFails)
      : record_(std::move(record)), startFails_(startFails) {}
  ~FakeVoice() override {
    record_->alive = false;
    record_->calls.push_back("destroy");
  }
  bool start() override {
    // Logged before the failure check, so a refused start still shows among the calls, while
    // `running` stays as it was.
    record_->calls.push_back("start");
    if (startFails_) return false;
    record_->running = true;
    return true;
  }
  bool stop() override {
    record_->calls.push_back("stop");
    record_->running = false;
    return true;
  }
  bool flush() override {
    record_->calls.push_back("flush");
    // Frames submitted before a flush no longer count in framesSubmitted; samplesPlayed is left
    // alone.
    record_->buffers.clear();
    record_->state.buffersQueued = 0;
    return true;
  }
  bool submit(const VoiceBuffer& b) override {
    record_->calls.push_back("submit");
    // An invalid buffer leaves its "submit" in the log but is neither kept nor queued.
    if (!IsValidVoiceBuffer(b, record_->format)) return false;
    record_->buffers.push_back(b);
    ++record_->state.buffersQueued;
    return true;
  }
  VoiceState state() override { return record_->state; }
  bool setVolume(float v) override {
    record_->calls.push_back("volume");
    record_->volume = v;
    return true;
  }
  bool setChannelVolumes(uint32_t count, const float* v) override {
    record_->calls.push_back("channelVolumes");
    if (count != record_->format.channels) return false;
    record_->channelVolumes.assign(v, v + count);
    return true;
  }
  bool setFrequencyRatio(float r) override {
    record_->calls.push_back("ratio");
    record_->ratio = r;
    return true;
  }
  bool setOutputMatrix(uint32_t src, uint32_t dst, const float* levels) override {
    record_->calls.push_back("matrix");
    // `levels` must hold src * dst values, as that many are copied.
    record_->matrix.assign(levels, levels + src * dst);
    return true;
  }
  bool setLowPassFilter(float frequency, float oneOverQ) override {
    record_->calls.push_back("filter");
    record_->filterFrequency = frequency;
    record_->filterOneOverQ = oneOverQ;
    return true;
  }
  uint32_t channels() const override { return record_->format.channels; }

 private:
  std::shared_ptr<FakeVoiceRecord> record_;
  bool startFails_;
};

class FakeVoiceFactory : public IVoiceFactory {
 public:
  std::unique_ptr<ISourceVoice> createSourceVoice(const VoiceFormat& format, uint32_t flags,
                                                  float maxRatio,
                                                  IVoiceCallback* callback) override {
    // A refused creation adds nothing to `voices`, so the list counts only the voices really made.
    if (refuse || !IsValidVoiceFormat(format) || !IsValidMaxFrequencyRatio(maxRatio)) {
      return nullptr;
    }
    auto record = std::make_shared<FakeVoiceRecord>();
    record->format = format;
    record->flags = flags;
    record->maxRatio = maxRatio;
    record->callback = callback;
    voices.push_back(record);
    // The flag is copied into the voice, so changing `startFails` later affects only voices made
    // after that.
    return std::make_unique<FakeVoice>(record, startFails);
  }

  // Every voice made, oldest first, alive or not.
  std::vector<std::shared_ptr<FakeVoiceRecord>> voices;
  bool refuse = false;
  bool startFails = false;
};

}  // namespace qil::test
