// The audio clip: synthesis, resizing, the mono-float form, and its file output handed to the
// writers.
#include "audio/Wave.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/OpusWriter.hpp"

namespace qil {

// Holds a clip's frames and rate, fills them by copying or synthesis, and passes the clip to the
// writers for file output. Each frame is a 16-bit left and right pair until the mono-float
// conversion reuses the same four bytes, after which the 16-bit view of the clip no longer means
// anything. The rate is clamped wherever a caller supplies one.
void CopyFrames16(const int16_t* samples, uint64_t frames, bool mono, WaveSample* out) {
  if (mono) {
    for (uint64_t i = 0; i < frames; ++i) out[i] = WaveSample{samples[i], samples[i]};
  } else {
    std::copy_n(samples, frames * 2, reinterpret_cast<int16_t*>(out));
  }
}

namespace {
uint32_t ClampRate(uint32_t rate) {
  return std::clamp(rate, Wave::kMinRate, Wave::kMaxRate);
}
}  // namespace

Wave::Wave(uint64_t frames) : samples_(frames) {}

Wave::Wave(Wave&& other) noexcept : samples_(std::move(other.samples_)), rate_(other.rate_) {
  other.samples_.clear();
}

Wave& Wave::operator=(Wave&& other) noexcept {
  // Without this test, assigning a clip to itself would reach the clear below and lose its frames.
  if (this != &other) {
    samples_ = std::move(other.samples_);
    other.samples_.clear();
    rate_ = other.rate_;
  }
  return *this;
}

Wave::Wave(double length, const std::function<double(double)>& generator, uint32_t samplingRate) {
  // The count uses the rate as passed; a negative or NaN length would not convert.
  const double count = static_cast<double>(samplingRate) * length;
  // The upper bound is 2^64, the first value a 64-bit count cannot hold; NaN fails both
  // comparisons and gives no frames.
  const uint64_t frames =
      (count > 0.0 && count < 18446744073709551616.0) ? static_cast<uint64_t>(count) : 0;
  samples_.resize(frames);
  rate_ = ClampRate(samplingRate);
  const double step = 1.0 / static_cast<double>(rate_);
  for (uint64_t i = 0; i < frames; ++i) {
    const double v = generator(static_cast<double>(i) * step) * 32767.0;
    // Truncation toward zero, then the low 16 bits: values beyond full scale wrap.
    int64_t s = 0;
    // NaN and infinity become silence. The clamp to the 32-bit range keeps the cast defined; an
    // amplitude of 1.5 gives 49150, whose low 16 bits read as -16386.
    if (std::isfinite(v)) {
      s = static_cast<int64_t>(std::clamp(v, -2147483648.0, 2147483647.0));
    }
    const auto bits =
        static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(s) & 0xFFFFu));
    samples_[i] = WaveSample{bits, bits};
  }
}

void Wave::clear() {
  samples_.clear();
  rate_ = kDefaultRate;
}

void Wave::resize(uint64_t frames) {
  samples_.resize(frames);
}

void Wave::resize(uint64_t frames, const WaveSample& fill) {
  samples_.resize(frames, fill);
}

void Wave::setSamplingRate(uint32_t rate) {
  rate_ = ClampRate(rate);
}

void Wave::convertToMonoFloat() {
  for (WaveSample& frame : samples_) {
    // The sum needs 32 bits, since two full-scale channels exceed 16. Dividing by 65536 halves and
    // scales in one step: 16384 and 0 give 0.25, and -32768 twice gives -1. A second call would
    // read the floats as samples, so convert a clip once.
    const int32_t sum = static_cast<int32_t>(frame.left) + static_cast<int32_t>(frame.right);
    const float value = static_cast<float>(sum) * (1.0f / 65536.0f);
    std::memcpy(static_cast<void*>(&frame), &value, sizeof(float));
  }
}

bool Wave::save(const String& path, AudioFormat format) const {
  return SaveWave(*this, path, format);
}

bool Wave::saveWithFormat(AudioFormat format, const String& path) const {
  return SaveWaveWithFormat(*this, format, path);
}

bool Wave::saveWAV(IWriter& writer, WAVEFormat format) const {
  return SaveWAV(*this, writer, format);
}

bool Wave::saveOggVorbis(IWriter& writer, int32_t quality,
                         const std::optional<LoopRange>& loop) const {
  return SaveOggVorbis(*this, writer, quality, loop);
}

bool Wave::saveOggOpus(IWriter& writer, int32_t bitRate) const {
  return SaveOggOpus(*this, writer, bitRate);
}

}  // namespace qil
