// The FFT component: its twiddle tables, the real-input transform and the analyses.
#include "audio/CFFT.hpp"

#include <cmath>
#include <cstring>
#include <numbers>

#include "audio/IQuillonSound.hpp"
#include "audio/Sound.hpp"
#include "audio/Wave.hpp"
#include "base/QuillonEngine.hpp"

namespace qil {

struct CFFT::Work {
  // exp(-2 pi i j / kMaxLength) for j < kMaxLength / 2.
  alignas(16) float cosTable[kMaxLength / 2];
  alignas(16) float sinTable[kMaxLength / 2];
  // The same roots per butterfly stage, contiguous: stage len holds exp(-2 pi i j / len) for
  // j < len / 2 from index len / 2 - 1.
  alignas(16) float stageCos[kMaxLength / 2];
  alignas(16) float stageSin[kMaxLength / 2];
  // Bit reversal of 13-bit indices (the half-size transform of the largest N).
  uint16_t reversed[kMaxLength / 2];
  // The input, then the magnitudes.
  alignas(16) float real[kMaxLength];
  // The half-size complex sequence: real parts in [0, n/2), imaginary parts in [n/2, n).
  alignas(16) float imag[kMaxLength];
};

CFFT::CFFT() = default;
CFFT::~CFFT() = default;

uint32_t CFFT::LengthOf(FFTSampleLength length) {
  const auto k = static_cast<int32_t>(length);
  return (k >= 0 && k <= 6) ? (256u << k) : 0;
}

bool CFFT::init() {
  if (work_) return true;
  work_ = std::make_unique<Work>();
  for (uint32_t j = 0; j < kMaxLength / 2; ++j) {
    const double a = -2.0 * std::numbers::pi * j / kMaxLength;
    work_->cosTable[j] = static_cast<float>(std::cos(a));
    work_->sinTable[j] = static_cast<float>(std::sin(a));
  }
  constexpr uint32_t kBits = 13;
  static_assert((1u << kBits) == kMaxLength / 2);
  for (uint32_t i = 0; i < kMaxLength / 2; ++i) {
    uint32_t r = 0;
    for (uint32_t b = 0, v = i; b < kBits; ++b, v >>= 1) r = (r << 1) | (v & 1);
    work_->reversed[i] = static_cast<uint16_t>(r);
  }
  for (uint32_t len = 2; len <= kMaxLength / 2; len <<= 1) {
    for (uint32_t j = 0; j < len / 2; ++j) {
      work_->stageCos[len / 2 - 1 + j] = work_->cosTable[j * (kMaxLength / len)];
      work_->stageSin[len / 2 - 1 + j] = work_->sinTable[j * (kMaxLength / len)];
    }
  }
  std::memset(work_->real, 0, sizeof(work_->real));
  std::memset(work_->imag, 0, sizeof(work_->imag));
  return true;
}

const float* CFFT::transform(uint32_t n) {
  Work& w = *work_;
  const uint32_t m = n / 2;
  float* zr = w.imag;
  float* zi = w.imag + m;
  uint32_t bits = 0;
  while ((1u << bits) < m) ++bits;
  const uint32_t shift = 13 - bits;
  // Pack even samples as real and odd ones as imaginary parts, in bit-reversed order.
  for (uint32_t i = 0; i < m; ++i) {
    const uint32_t r = w.reversed[i] >> shift;
    zr[r] = w.real[2 * i];
    zi[r] = w.real[2 * i + 1];
  }
  // Radix-2 decimation in time.
  for (uint32_t len = 2; len <= m; len <<= 1) {
    const uint32_t half = len / 2;
    const float* wr = w.stageCos + half - 1;
    const float* wi = w.stageSin + half - 1;
    for (uint32_t i = 0; i < m; i += len) {
      float* ar = zr + i;
      float* ai = zi + i;
      float* br = zr + i + half;
      float* bi = zi + i + half;
      for (uint32_t j = 0; j < half; ++j) {
        const float tr = wr[j] * br[j] - wi[j] * bi[j];
        const float ti = wr[j] * bi[j] + wi[j] * br[j];
        br[j] = ar[j] - tr;
        bi[j] = ai[j] - ti;
        ar[j] += tr;
        ai[j] += ti;
      }
    }
  }
  // Split the half-size spectrum into the real input's bins 0..m-1; magnitude 2|X|/N.
  const float scale = 2.0f / static_cast<float>(n);
  const uint32_t stride = kMaxLength / n;
  for (uint32_t k = 0; k < m; ++k) {
    const uint32_t c = (m - k) & (m - 1);
    const float a = zr[k], b = zi[k], cr = zr[c], ci = zi[c];
    const float er = 0.5f * (a + cr), ei = 0.5f * (b - ci);
    const float orr = 0.5f * (b + ci), oi = -0.5f * (a - cr);
    const float wr = w.cosTable[k * stride], wi = w.sinTable[k * stride];
    const float xr = er + wr * orr - wi * oi;
    const float xi = ei + wr * oi + wi * orr;
    w.real[k] = scale * std::sqrt(xr * xr + xi * xi);
  }
  return w.real;
}

FFTResult CFFT::analyzeSamples(const float* samples, uint64_t count, uint32_t samplingRate,
                               FFTSampleLength length) {
  const uint32_t n = LengthOf(length);
  if (!work_ || n == 0 || samples == nullptr || count != n) return {};
  std::memcpy(work_->real, samples, n * sizeof(float));
  return {static_cast<double>(samplingRate) / n, n / 2, samplingRate, transform(n)};
}

FFTResult CFFT::analyzeFrames(const Wave& wave, int32_t position, FFTSampleLength length,
                              bool monoFloat) {
  const uint32_t n = LengthOf(length);
  if (!work_ || n == 0) return {};
  const int64_t first = static_cast<int64_t>(position) - n - 1;
  const uint64_t start = first > 0 ? static_cast<uint64_t>(first) : 0;
  const uint64_t end = std::min<uint64_t>(wave.size(), start + n);
  const uint64_t taken = end > start ? end - start : 0;
  float* real = work_->real;
  const WaveSample* frames = wave.data();
  for (uint64_t i = 0; i < taken; ++i) {
    const WaveSample& s = frames[start + i];
    if (monoFloat) {
      std::memcpy(&real[i], &s, sizeof(float));
    } else {
      real[i] = static_cast<float>((static_cast<int32_t>(s.left) + s.right) * (1.0 / 65536.0));
    }
  }
  std::memset(real + taken, 0, (n - taken) * sizeof(float));
  const uint32_t rate = wave.samplingRate();
  return {static_cast<double>(rate) / n, n / 2, rate, transform(n)};
}

FFTResult CFFT::analyzeWave(const Wave& wave, int32_t position, FFTSampleLength length) {
  return analyzeFrames(wave, position, length, false);
}

FFTResult CFFT::analyzeSound(const Sound& sound, FFTSampleLength length) {
  const uint32_t n = LengthOf(length);
  if (n == 0) return {};
  const auto position = static_cast<int32_t>(sound.getStreamPos() + n / 2);
  // A 3D sound keeps its clip as one float per frame.
  IQuillonSound* component = QuillonEngine::Find<IQuillonSound>();
  if (component && sound.id() != 0 && component->is3D(sound.id())) {
    return analyzeFrames(sound.getWave(), position, length, true);
  }
  return analyzeWave(sound.getWave(), position, length);
}

}  // namespace qil
