// The thin voice layer between the sound logic and the audio engine: source voices in the
// shape of XAudio2's, so the streaming, fades and one-shots can run against a fake in tests.
// The FAudio implementation checks every precondition itself (FAudio checks none at run time).
#pragma once

#include <cstdint>
#include <memory>

namespace qil {

inline constexpr uint16_t kWaveFormatPCM = 1;
inline constexpr uint16_t kWaveFormatFloat = 3;
inline constexpr uint32_t kVoiceUseFilter = 0x0008;
inline constexpr uint32_t kEndOfStream = 0x0040;
inline constexpr uint32_t kMaxLoopCount = 254;
inline constexpr float kMinFrequencyRatio = 1.0f / 1024.0f;
inline constexpr float kMaxFrequencyRatio = 1024.0f;

struct VoiceFormat {
  uint16_t formatTag = kWaveFormatPCM;
  uint16_t channels = 2;
  uint32_t samplesPerSec = 44100;
  uint32_t avgBytesPerSec = 44100 * 4;
  uint16_t blockAlign = 4;
  uint16_t bitsPerSample = 16;
};

// One queued buffer; offsets and lengths in frames, the data is not copied.
struct VoiceBuffer {
  uint32_t flags = 0;
  uint32_t audioBytes = 0;
  const void* audioData = nullptr;
  uint32_t playBegin = 0;
  uint32_t playLength = 0;
  uint32_t loopBegin = 0;
  uint32_t loopLength = 0;
  uint32_t loopCount = 0;
};

struct VoiceState {
  uint32_t buffersQueued = 0;
  uint64_t samplesPlayed = 0;
};

// Called on the audio thread. Implementations never take the sound component's mutex.
class IVoiceCallback {
 public:
  virtual ~IVoiceCallback() = default;
  virtual void onProcessingPassStart(uint32_t bytesRequired) = 0;
  virtual void onStreamEnd() = 0;
  virtual void onVoiceError() = 0;
};

// One source voice; destroying the object destroys the voice (and waits for its callback).
class ISourceVoice {
 public:
  virtual ~ISourceVoice() = default;
  virtual bool start() = 0;
  virtual bool stop() = 0;
  virtual bool flush() = 0;
  virtual bool submit(const VoiceBuffer& buffer) = 0;
  virtual VoiceState state() = 0;
  virtual bool setVolume(float volume) = 0;
  // `count` must equal the voice's channel count.
  virtual bool setChannelVolumes(uint32_t count, const float* volumes) = 0;
  virtual bool setFrequencyRatio(float ratio) = 0;
  // The send to the mastering voice: src = the voice's channels, dst = the master's.
  virtual bool setOutputMatrix(uint32_t src, uint32_t dst, const float* levels) = 0;
  // A low-pass filter; the voice must have been made with kVoiceUseFilter.
  virtual bool setLowPassFilter(float frequency, float oneOverQ) = 0;
  virtual uint32_t channels() const = 0;
};

class IVoiceFactory {
 public:
  virtual ~IVoiceFactory() = default;
  // Null when the format, flags or ratio are not acceptable or the engine refuses.
  virtual std::unique_ptr<ISourceVoice> createSourceVoice(const VoiceFormat& format, uint32_t flags,
                                                          float maxFrequencyRatio,
                                                          IVoiceCallback* callback) = 0;
};

// The preconditions a source voice's creator and its buffers must meet.
bool IsValidVoiceFormat(const VoiceFormat& format);
bool IsValidMaxFrequencyRatio(float ratio);
bool IsValidVoiceBuffer(const VoiceBuffer& buffer, const VoiceFormat& format);

}  // namespace qil
