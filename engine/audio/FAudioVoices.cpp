// Source voices on FAudio: creation, buffers, volumes, ratios, the send matrix and the filter,
// each checked before FAudio sees it; the callback table forwards to the voice layer's callback.
#include "audio/FAudioVoices.hpp"

#include <cmath>

namespace qil {

namespace {

// FAudio calls back with the table's address; the table is the first member.
struct CallbackBridge {
  FAudioVoiceCallback table;
  IVoiceCallback* target;
};

CallbackBridge* Bridge(FAudioVoiceCallback* cb) {
  // Valid only while `table` is the first member and CallbackBridge stays a plain struct: its
  // address is then the bridge's own. A virtual function or a member placed ahead of it would make
  // `target` read the wrong memory.
  return reinterpret_cast<CallbackBridge*>(cb);
}

void FAUDIOCALL OnPassStart(FAudioVoiceCallback* cb, uint32_t bytes) {
  Bridge(cb)->target->onProcessingPassStart(bytes);
}
void FAUDIOCALL OnPassEnd(FAudioVoiceCallback*) {}
void FAUDIOCALL OnStreamEnd(FAudioVoiceCallback* cb) {
  Bridge(cb)->target->onStreamEnd();
}
void FAUDIOCALL OnBufferStart(FAudioVoiceCallback*, void*) {}
void FAUDIOCALL OnBufferEnd(FAudioVoiceCallback*, void*) {}
void FAUDIOCALL OnLoopEnd(FAudioVoiceCallback*, void*) {}
void FAUDIOCALL OnVoiceError(FAudioVoiceCallback* cb, void*, uint32_t) {
  Bridge(cb)->target->onVoiceError();
}

class FAudioSourceVoiceImpl : public ISourceVoice {
 public:
  FAudioSourceVoiceImpl(const VoiceFormat& format, uint32_t flags, FAudioMasteringVoice* master,
                        uint32_t masterChannels, IVoiceCallback* callback)
      : format_(format), flags_(flags), master_(master), masterChannels_(masterChannels) {
    // Positional, in the order FAudio declares the members. The three buffer and loop handlers
    // share one signature, as do OnStreamEnd and OnPassEnd, so a swap among them would still
    // compile.
    bridge_.table = FAudioVoiceCallback{OnBufferEnd,  OnBufferStart, OnLoopEnd,  OnStreamEnd,
                                        OnVoiceError, OnPassEnd,     OnPassStart};
    bridge_.target = callback;
  }
  ~FAudioSourceVoiceImpl() override {
    // Null when the creation failed before adopt. Otherwise the voice goes here, before the
    // members do, so bridge_ outlives the voice that calls through it.
    if (voice_) FAudioVoice_DestroyVoice(voice_);
  }

  // Without a target FAudio gets no table at all, which is why the handlers use `target`
  // unchecked. The address lies inside this object, so the object must not move while the voice
  // exists.
  FAudioVoiceCallback* callback() { return bridge_.target ? &bridge_.table : nullptr; }
  void adopt(FAudioSourceVoice* voice) { voice_ = voice; }

  bool start() override { return FAudioSourceVoice_Start(voice_, 0, 0) == 0; }
  bool stop() override { return FAudioSourceVoice_Stop(voice_, 0, 0) == 0; }
  bool flush() override { return FAudioSourceVoice_FlushSourceBuffers(voice_) == 0; }
  bool submit(const VoiceBuffer& b) override {
    if (!IsValidVoiceBuffer(b, format_)) return false;
    FAudioBuffer buffer{};
    buffer.Flags = b.flags;
    buffer.AudioBytes = b.audioBytes;
    // FAudio keeps this pointer and does not copy the samples: they must stay in place until the
    // buffer has played or been flushed.
    buffer.pAudioData = static_cast<const uint8_t*>(b.audioData);
    buffer.PlayBegin = b.playBegin;
    buffer.PlayLength = b.playLength;
    buffer.LoopBegin = b.loopBegin;
    buffer.LoopLength = b.loopLength;
    buffer.LoopCount = b.loopCount;
    if (state().buffersQueued >= FAUDIO_MAX_QUEUED_BUFFERS) return false;
    return FAudioSourceVoice_SubmitSourceBuffer(voice_, &buffer, nullptr) == 0;
  }
  VoiceState state() override {
    FAudioVoiceState s{};
    FAudioSourceVoice_GetState(voice_, &s, 0);
    return VoiceState{s.BuffersQueued, s.SamplesPlayed};
  }
  bool setVolume(float volume) override {
    // The limit is on the magnitude, so a negative volume, which inverts the signal, passes. The
    // finite test is needed for NaN, as NaN compares false with the limit and would get through.
    if (!std::isfinite(volume) || std::fabs(volume) > FAUDIO_MAX_VOLUME_LEVEL) return false;
    return FAudioVoice_SetVolume(voice_, volume, 0) == 0;
  }
  bool setChannelVolumes(uint32_t count, const float* volumes) override {
    if (count != format_.channels || !volumes) return false;
    for (uint32_t i = 0; i < count; ++i) {
      if (!std::isfinite(volumes[i]) || std::fabs(volumes[i]) > FAUDIO_MAX_VOLUME_LEVEL) {
        return false;
      }
    }
    return FAudioVoice_SetChannelVolumes(voice_, count, volumes, 0) == 0;
  }
  bool setFrequencyRatio(float ratio) override {
    // Out of range values are clamped by the engine to the voice's range; NaN is refused.
    if (!std::isfinite(ratio) || ratio <= 0.0f) return false;
    return FAudioSourceVoice_SetFrequencyRatio(voice_, ratio, 0) == 0;
  }
  bool setOutputMatrix(uint32_t src, uint32_t dst, const float* levels) override {
    if (src != format_.channels || dst != masterChannels_ || !levels) return false;
    // One level per pair of channels: a stereo voice on a 5.1 output has 2 * 6 = 12. All are
    // checked before the call, so one bad level leaves the old matrix in force.
    for (uint32_t i = 0; i < src * dst; ++i) {
      if (!std::isfinite(levels[i]) || std::fabs(levels[i]) > FAUDIO_MAX_VOLUME_LEVEL) {
        return false;
      }
    }
    return FAudioVoice_SetOutputMatrix(voice_, master_, src, dst, levels, 0) == 0;
  }
  bool setLowPassFilter(float frequency, float oneOverQ) override {
    if (!(flags_ & kVoiceUseFilter)) return false;
    // Written as a negated range so that NaN, which fails both comparisons, is refused. The
    // frequency is FAudio's normalised value, not Hz: 1000 is refused.
    if (!(frequency >= 0.0f && frequency <= FAUDIO_MAX_FILTER_FREQUENCY)) return false;
    if (!(oneOverQ > 0.0f && oneOverQ <= FAUDIO_MAX_FILTER_ONEOVERQ)) return false;
    FAudioFilterParameters p{FAudioLowPassFilter, frequency, oneOverQ};
    return FAudioVoice_SetFilterParameters(voice_, &p, 0) == 0;
  }
  uint32_t channels() const override { return format_.channels; }

 private:
  VoiceFormat format_;
  uint32_t flags_;
  FAudioMasteringVoice* master_;
  uint32_t masterChannels_;
  CallbackBridge bridge_{};
  FAudioSourceVoice* voice_ = nullptr;
};

}  // namespace

std::unique_ptr<ISourceVoice> FAudioVoiceFactory::createSourceVoice(const VoiceFormat& format,
                                                                    uint32_t flags,
                                                                    float maxFrequencyRatio,
                                                                    IVoiceCallback* callback) {
  if (!engine_ || !master_) return nullptr;
  if (!IsValidVoiceFormat(format) || !IsValidMaxFrequencyRatio(maxFrequencyRatio)) return nullptr;
  if (flags & ~kVoiceUseFilter) return nullptr;
  // The wrapper is made before the FAudio voice because the creation call needs the address of its
  // callback table; adopt then hands it the voice.
  auto voice =
      std::make_unique<FAudioSourceVoiceImpl>(format, flags, master_, masterChannels_, callback);
  FAudioWaveFormatEx wfx{};
  wfx.wFormatTag = format.formatTag;
  wfx.nChannels = format.channels;
  wfx.nSamplesPerSec = format.samplesPerSec;
  wfx.nAvgBytesPerSec = format.avgBytesPerSec;
  wfx.nBlockAlign = format.blockAlign;
  wfx.wBitsPerSample = format.bitsPerSample;
  wfx.cbSize = 0;
  FAudioSourceVoice* raw = nullptr;
  if (FAudio_CreateSourceVoice(engine_, &raw, &wfx, flags, maxFrequencyRatio, voice->callback(),
                               nullptr, nullptr) != 0 ||
      !raw) {
    // The wrapper is dropped with no voice adopted, so its destructor destroys nothing.
    return nullptr;
  }
  voice->adopt(raw);
  return voice;
}

}  // namespace qil
