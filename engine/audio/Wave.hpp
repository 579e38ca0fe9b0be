// An in-memory audio clip: interleaved 16-bit stereo frames with a sampling rate.
// A plain value type with no locking; a clip handed to the sound component belongs to it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "audio/WaveWriter.hpp"
#include "text/Array.hpp"
#include "text/String.hpp"

namespace qil {

// One stereo frame; an array of them is an interleaved 16-bit stereo PCM buffer.
struct WaveSample {
  int16_t left = 0;
  int16_t right = 0;
};
static_assert(sizeof(WaveSample) == 4);

// Stores `frames` frames of signed 16-bit samples at `out`: one sample a frame when `mono` (both
// channels take it), else two interleaved (left, right).
void CopyFrames16(const int16_t* samples, uint64_t frames, bool mono, WaveSample* out);

class Wave {
 public:
  static constexpr uint32_t kDefaultRate = 44100;
  static constexpr uint32_t kMinRate = 4000;
  static constexpr uint32_t kMaxRate = 192000;

  Wave() = default;
  explicit Wave(uint64_t frames);
  Wave(const Wave&) = default;
  Wave& operator=(const Wave&) = default;
  // Takes the frames; the source keeps its rate.
  Wave(Wave&& other) noexcept;
  Wave& operator=(Wave&& other) noexcept;
  // Synthesises length seconds: the generator maps time in seconds to an amplitude in -1..1
  // (beyond full scale the 16-bit value wraps). A length that is not above 0 gives no frames.
  Wave(double length, const std::function<double(double)>& generator, uint32_t samplingRate);

  // No frames (the storage stays) and the rate back to 44100.
  void clear();
  void resize(uint64_t frames);
  void resize(uint64_t frames, const WaveSample& fill);
  // Clamped to 4000..192000.
  void setSamplingRate(uint32_t rate);
  uint32_t samplingRate() const { return rate_; }
  // Rewrites every frame in place as one 32-bit float, the mean of its channels (full scale ±1).
  void convertToMonoFloat();

  // File output (WaveWriter.hpp, OpusWriter.hpp): save takes the kind from the path's
  // extension when the format is Unknown; false for a clip without frames or an empty path.
  bool save(const String& path, AudioFormat format = AudioFormat::Unknown) const;
  bool saveWithFormat(AudioFormat format, const String& path) const;
  bool saveWAV(IWriter& writer, WAVEFormat format) const;
  bool saveOggVorbis(IWriter& writer, int32_t quality,
                     const std::optional<LoopRange>& loop = std::nullopt) const;
  bool saveOggOpus(IWriter& writer, int32_t bitRate) const;

  uint64_t size() const { return samples_.size(); }
  bool empty() const { return samples_.empty(); }
  WaveSample& operator[](size_t i) { return samples_[i]; }
  const WaveSample& operator[](size_t i) const { return samples_[i]; }
  WaveSample* begin() { return samples_.data(); }
  WaveSample* end() { return samples_.data() + samples_.size(); }
  const WaveSample* begin() const { return samples_.data(); }
  const WaveSample* end() const { return samples_.data() + samples_.size(); }
  WaveSample* data() { return samples_.data(); }
  const WaveSample* data() const { return samples_.data(); }

 private:
  Array<WaveSample> samples_;
  uint32_t rate_ = kDefaultRate;
};

}  // namespace qil
