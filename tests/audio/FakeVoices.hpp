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

inline uint32_t g_fakeNow = 0;
inline uint32_t FakeClock() {
  return g_fakeNow;
}

class FakeVoiceFactory;

struct FakeVoiceRecord {
  VoiceFormat format;
  uint32_t flags = 0;
  float maxRatio = 0;
  IVoiceCallback* callback = nullptr;
  std::vector<std::string> calls;
  std::vector<VoiceBuffer> buffers;
  VoiceState state;
  bool alive = true;
  bool running = false;
  float volume = 1.0f;
  std::vector<float> channelVolumes;
  float ratio = 1.0f;
  std::vector<float> matrix;
  float filterFrequency = -1.0f;
  float filterOneOverQ = -1.0f;

  // Frames the submitted buffers carry, loops included.
  uint64_t framesSubmitted() const {
    uint64_t n = 0;
    for (const VoiceBuffer& b : buffers) n += uint64_t{b.playLength} * (b.loopCount + 1u);
    return n;
  }
  // Marks everything submitted as played and no buffer queued.
  void playAll() {
    state.samplesPlayed = framesSubmitted();
    state.buffersQueued = 0;
  }
};

class FakeVoice : public ISourceVoice {
 public:
  FakeVoice(std::shared_ptr<FakeVoiceRecord> record, bool startFails)
      : m_record(std::move(record)), m_startFails(startFails) {}
  ~FakeVoice() override {
    m_record->alive = false;
    m_record->calls.push_back("destroy");
  }
  bool start() override {
    m_record->calls.push_back("start");
    if (m_startFails) return false;
    m_record->running = true;
    return true;
  }
  bool stop() override {
    m_record->calls.push_back("stop");
    m_record->running = false;
    return true;
  }
  bool flush() override {
    m_record->calls.push_back("flush");
    m_record->buffers.clear();
    m_record->state.buffersQueued = 0;
    return true;
  }
  bool submit(const VoiceBuffer& b) override {
    m_record->calls.push_back("submit");
    if (!IsValidVoiceBuffer(b, m_record->format)) return false;
    m_record->buffers.push_back(b);
    ++m_record->state.buffersQueued;
    return true;
  }
  VoiceState state() override { return m_record->state; }
  bool setVolume(float v) override {
    m_record->calls.push_back("volume");
    m_record->volume = v;
    return true;
  }
  bool setChannelVolumes(uint32_t count, const float* v) override {
    m_record->calls.push_back("channelVolumes");
    if (count != m_record->format.channels) return false;
    m_record->channelVolumes.assign(v, v + count);
    return true;
  }
  bool setFrequencyRatio(float r) override {
    m_record->calls.push_back("ratio");
    m_record->ratio = r;
    return true;
  }
  bool setOutputMatrix(uint32_t src, uint32_t dst, const float* levels) override {
    m_record->calls.push_back("matrix");
    m_record->matrix.assign(levels, levels + src * dst);
    return true;
  }
  bool setLowPassFilter(float frequency, float oneOverQ) override {
    m_record->calls.push_back("filter");
    m_record->filterFrequency = frequency;
    m_record->filterOneOverQ = oneOverQ;
    return true;
  }
  uint32_t channels() const override { return m_record->format.channels; }

 private:
  std::shared_ptr<FakeVoiceRecord> m_record;
  bool m_startFails;
};

class FakeVoiceFactory : public IVoiceFactory {
 public:
  std::unique_ptr<ISourceVoice> createSourceVoice(const VoiceFormat& format, uint32_t flags,
                                                  float maxRatio,
                                                  IVoiceCallback* callback) override {
    if (refuse || !IsValidVoiceFormat(format) || !IsValidMaxFrequencyRatio(maxRatio)) {
      return nullptr;
    }
    auto record = std::make_shared<FakeVoiceRecord>();
    record->format = format;
    record->flags = flags;
    record->maxRatio = maxRatio;
    record->callback = callback;
    voices.push_back(record);
    return std::make_unique<FakeVoice>(record, startFails);
  }

  // Every voice made, oldest first, alive or not.
  std::vector<std::shared_ptr<FakeVoiceRecord>> voices;
  bool refuse = false;
  bool startFails = false;
};

}  // namespace qil::test
