// Speed of the FFT component at 4096 points beside FFTW on the same input, with a check that
// both give the same magnitudes. Prints the figures; QIL_FFT_BENCH_SECONDS sets the time spent
// on each (default 0.2 s).
#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "audio/CFFT.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Calls run in batches of 64 so the cost of reading the clock is spread thin. The loop tests its
// end after a batch, so even a time of 0 makes 64 calls and the division never meets a zero count.
// The time past the deadline is counted too, matching the calls made in it.
template <typename F>
double NanosecondsPerCall(double seconds, F&& call) {
  uint64_t calls = 0;
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  auto now = start;
  do {
    for (int i = 0; i < 64; ++i) call();
    calls += 64;
    now = Clock::now();
  } while (now < end);
  return std::chrono::duration<double, std::nano>(now - start).count() / calls;
}

}  // namespace

int main() {
  const char* env = std::getenv("QIL_FFT_BENCH_SECONDS");
  const double seconds = env ? std::atof(env) : 0.2;
  constexpr int n = 4096;

  std::vector<float> input(n);
  uint32_t seed = 1;
  for (float& v : input) {
    seed = seed * 1664525u + 1013904223u;
    // The shift leaves 24 bits, which a float holds exactly, so the samples lie in [-1, 1):
    // 12582912 / 8388608 - 1 = 0.5.
    v = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
  }

  qil::CFFT fft;
  fft.init();
  float* in = fftwf_alloc_real(n);
  fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
  // Planning with FFTW_MEASURE overwrites both arrays, so the input is copied in only afterwards,
  // by runFFTW.
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
  std::vector<float> reference(n / 2);
  const auto runFFTW = [&] {
    std::copy(input.begin(), input.end(), in);
    fftwf_execute(plan);
    for (int k = 0; k < n / 2; ++k) {
      const float re = out[k][0] / n, im = out[k][1] / n;
      // FFTW does not scale its result: a sine of amplitude A on bin k comes out as A * n / 2, and
      // dividing by n and doubling gives A back.
      reference[k] = 2.0f * std::sqrt(re * re + im * im);
    }
  };

  runFFTW();
  const qil::FFTResult result =
      fft.analyzeSamples(input.data(), n, 44100, qil::FFTSampleLength::SL4K);
  double worst = 0;
  for (int k = 0; k < n / 2; ++k) {
    worst = std::fmax(worst, std::fabs(result.buffer[k] - reference[k]));
  }

  const double ours = NanosecondsPerCall(
      seconds, [&] { fft.analyzeSamples(input.data(), n, 44100, qil::FFTSampleLength::SL4K); });
  const double theirs = NanosecondsPerCall(seconds, runFFTW);
  std::printf(
      "FFT 4096 points: ours %.0f ns, FFTW %.0f ns (ratio %.2f); largest magnitude "
      "difference %.2e\n",
      ours, theirs, ours / theirs, worst);

  fftwf_destroy_plan(plan);
  fftwf_free(out);
  fftwf_free(in);
  fftwf_cleanup();
  // Only the magnitudes decide the exit code; a slow run still passes.
  return worst < 1e-4 ? 0 : 1;
}
