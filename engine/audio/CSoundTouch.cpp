// The time-stretch component: loading SoundTouch's C interface, whole-clip conversion and the
// streaming operations on a stretcher.
#include "audio/CSoundTouch.hpp"

#include <SoundTouchDLL.h>  // the C interface's declarations, checked against our table

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <type_traits>

#include "audio/WaveStretcher.hpp"
#include "base/Logger.hpp"

namespace qil {

// Runs audio through a time-stretch library found at run time: whole clips in processWave, or
// piece by piece on a caller's stretcher. isAvailable comes first: it copies the loaded function
// table into functions_, which the other operations call through. Both routes turn 16-bit stereo
// frames into interleaved floats, feed them in blocks of at most kBlock frames, flush at the end
// of the input and convert what comes back. The streaming operations do nothing on a stretcher
// without an instance.
static_assert(
    std::is_same_v<decltype(SoundTouchFunctions::putSamples), decltype(&soundtouch_putSamples)>);
// Functions are looked up by name at run time, where a wrong signature would go unnoticed until a
// call; these checks stop the build instead.
static_assert(std::is_same_v<decltype(SoundTouchFunctions::receiveSamples),
                             decltype(&soundtouch_receiveSamples)>);
static_assert(std::is_same_v<decltype(SoundTouchFunctions::setSampleRate),
                             decltype(&soundtouch_setSampleRate)>);

namespace {

// Counted in frames, so a float buffer for one block needs kBlock * 2 entries, left and right.
constexpr uint32_t kBlock = CWaveStretcher::kBlockFrames;

// Each string must match the exported symbol exactly, and each slot must be the one for that
// symbol, since the lookup goes by name alone.
void BindSoundTouch(os::FunctionBinder& bind, SoundTouchFunctions& f) {
  bind("soundtouch_createInstance", f.createInstance);
  bind("soundtouch_destroyInstance", f.destroyInstance);
  bind("soundtouch_setRate", f.setRate);
  bind("soundtouch_setTempo", f.setTempo);
  bind("soundtouch_setPitchSemiTones", f.setPitchSemiTones);
  bind("soundtouch_setChannels", f.setChannels);
  bind("soundtouch_setSampleRate", f.setSampleRate);
  bind("soundtouch_putSamples", f.putSamples);
  bind("soundtouch_setSetting", f.setSetting);
  bind("soundtouch_getSetting", f.getSetting);
  bind("soundtouch_numUnprocessedSamples", f.numUnprocessedSamples);
  bind("soundtouch_receiveSamples", f.receiveSamples);
  bind("soundtouch_numSamples", f.numSamples);
  bind("soundtouch_flush", f.flush);
  bind("soundtouch_isEmpty", f.isEmpty);
}

// The component's own line, at each component's first isAvailable.
void LogSoundTouchFailure(const os::LoadFailure& failure) {
  // A library that cannot be opened is logged as information, because stretching is optional; one
  // that opens but cannot be used is logged as a failure.
  if (failure.kind == os::LoadFailure::Kind::Open) {
    Logger::Write(LogLevel::Info, u"Engine/dll(x64)/SoundTouch/SoundTouch.dll は使用しません。");
  } else {
    Logger::Write(LogLevel::Fail, u"SoundTouch.dll 関数のロードに失敗しました。");
  }
}

// The reason, once per library on stderr.
void NameSoundTouchFailure(const os::LoadFailure& failure) {
  std::fprintf(stderr, "audio: SoundTouch is not available, sounds are not stretched: %s\n",
               failure.reason.c_str());
}

// Divides by 32768, so -32768 becomes exactly -1.0 and 32767 stays just below 1.0. out must hold 2
// * count floats.
void ToFloat(const WaveSample* frames, uint32_t count, float* out) {
  constexpr float kScale = 1.0f / 32768.0f;
  for (uint32_t i = 0; i < count; ++i) {
    out[2 * i] = static_cast<float>(frames[i].left) * kScale;
    out[2 * i + 1] = static_cast<float>(frames[i].right) * kScale;
  }
}

void ToSamples(const float* in, uint32_t count, WaveSample* out) {
  for (uint32_t i = 0; i < count; ++i) {
    out[i] = WaveSample{SoundTouchSampleToInt16(in[2 * i]), SoundTouchSampleToInt16(in[2 * i + 1])};
  }
}

}  // namespace

// 0.5 gives 16384, and 1.0 scales to 32768 and is held at 32767. The limits are tested before the
// cast because converting an out-of-range float to an integer is undefined.
int16_t SoundTouchSampleToInt16(float value) {
  const float scaled = value * 32768.0f;
  // Written as a negated comparison because every comparison with NaN is false; testing scaled <=
  // -32768 would let NaN through to the cast.
  if (!(scaled > -32768.0f)) return -32768;  // NaN and below full scale
  if (scaled >= 32767.0f) return 32767;
  return static_cast<int16_t>(static_cast<int32_t>(scaled));
}

std::shared_ptr<CSoundTouch::Library> CSoundTouch::MakeLibrary(std::string place) {
  return std::make_shared<Library>(std::vector<os::LibraryFile>{os::LibraryFile(std::move(place))},
                                   BindSoundTouch, NameSoundTouchFailure);
}

// The local static is built once, even when several threads arrive together; building it opens
// nothing.
const std::shared_ptr<CSoundTouch::Library>& CSoundTouch::ProcessLibrary() {
  static const std::shared_ptr<Library> library = MakeLibrary(kLibraryName);
  return library;
}

CSoundTouch::CSoundTouch() : CSoundTouch(ProcessLibrary()) {}

CSoundTouch::CSoundTouch(std::shared_ptr<Library> library) : library_(std::move(library)) {}

// Setting availability_ makes isAvailable answer from its stored value, so library_ is never
// asked.
void CSoundTouch::useFunctionsForTest(const SoundTouchFunctions& functions) {
  functions_ = functions;
  availability_ = true;
}

// The first call settles the answer for this component, failure included: later calls neither ask
// the library nor log again.
bool CSoundTouch::isAvailable() {
  if (availability_.hasValue()) return availability_.value();
  availability_ = false;
  // The first component that holds the library opens it; the answer is kept here too.
  const SoundTouchFunctions* functions = library_->get();
  if (functions == nullptr) {
    LogSoundTouchFailure(*library_->failure());
    return false;
  }
  functions_ = *functions;
  availability_ = true;
  return true;
}

// Gives null until isAvailable has succeeded; it does not trigger the load itself.
const void* CSoundTouch::getFunctions() {
  return (availability_.hasValue() && availability_.value()) ? &functions_ : nullptr;
}

// Without the library or an instance, output is left untouched.
void CSoundTouch::processWave(const Wave& input, Wave& output, uint32_t outputRate, double tempo,
                              double pitchSemitones) {
  if (!isAvailable()) return;
  if (input.empty()) {
    output.clear();
    output.setSamplingRate(outputRate);
    return;
  }
  const SoundTouchFunctions& f = functions_;
  void* h = f.createInstance();
  if (!h) return;
  const uint32_t inputRate = input.samplingRate();
  f.setSampleRate(h, inputRate);
  f.setChannels(h, 2);
  double lengthFactor = 1.0;
  // A rate outside the supported range means no conversion: the clip keeps its input rate.
  if (outputRate < Wave::kMinRate || outputRate > Wave::kMaxRate) outputRate = inputRate;
  if (outputRate != inputRate) {
    // From 48000 to 24000 Hz the ratio is 2, so half as many frames come out and the clip lasts as
    // long at its new rate.
    const double ratio = static_cast<double>(inputRate) / static_cast<double>(outputRate);
    f.setRate(h, static_cast<float>(ratio));
    lengthFactor = 1.0 / ratio;
  }
  // An out-of-range tempo is ignored here, whereas setParameters clamps it.
  if (tempo != 1.0 && tempo >= 0.1 && tempo <= 10.0) {
    f.setTempo(h, static_cast<float>(tempo));
    lengthFactor /= tempo;
  }
  if (pitchSemitones != 0.0) f.setPitchSemiTones(h, static_cast<float>(pitchSemitones));

  output.clear();
  Array<WaveSample> frames;
  // Only an estimate to save reallocations: ratio 2 with tempo 2 gives a factor of 0.25, so 48000
  // frames reserve 12000. The real length is whatever is received.
  frames.reserve(static_cast<size_t>(static_cast<double>(input.size()) * lengthFactor));
  std::vector<float> buffer(kBlock * 2);
  WaveSample block[kBlock];
  const WaveSample* in = input.data();
  uint64_t left = input.size();
  while (left > 0) {
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(left, kBlock));
    ToFloat(in, n, buffer.data());
    f.putSamples(h, buffer.data(), n);
    in += n;
    left -= n;
    // The flush has to come before the last drain, or the frames still held inside the stretcher
    // would be missing from the clip.
    if (left == 0) f.flush(h);
    // Drains until nothing is ready; each request is limited to kBlock, which is what buffer and
    // block can hold.
    while (const unsigned int got = f.receiveSamples(h, buffer.data(), kBlock)) {
      ToSamples(buffer.data(), got, block);
      frames.insert(frames.end(), block, block + got);
    }
  }
  f.destroyInstance(h);
  output = Wave(frames.size());
  std::copy(frames.begin(), frames.end(), output.begin());
  output.setSamplingRate(outputRate);
}

void CSoundTouch::setParameters(CWaveStretcher& stretcher, double tempo, double pitchSemitones,
                                uint32_t rate) {
  if (!stretcher.instance) return;
  tempo = std::clamp(tempo, 0.1, 10.0);
  rate = std::clamp(rate, Wave::kMinRate, Wave::kMaxRate);
  // Relates the stretcher's own rate to the wanted one, the same direction as in processWave.
  const double ratio = static_cast<double>(stretcher.sampleRate) / static_cast<double>(rate);
  if (ratio != 1.0) functions_.setRate(stretcher.instance, static_cast<float>(ratio));
  functions_.setTempo(stretcher.instance, static_cast<float>(tempo));
  functions_.setPitchSemiTones(stretcher.instance, static_cast<float>(pitchSemitones));
}

bool CSoundTouch::putSamples(CWaveStretcher& stretcher, const WaveSample* frames, uint64_t count,
                             bool final) {
  // A stretcher is finished once: a second final call returns false before any frame is fed.
  if (final) {
    if (stretcher.flushed) return false;
    stretcher.flushed = true;
  }
  if (!stretcher.instance) return false;
  // The stretcher's buffer is sized on first use and then shared by putSamples and receive.
  if (stretcher.buffer.size() < kBlock * 2) stretcher.buffer.assign(kBlock * 2, 0.0f);
  while (count > 0) {
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(count, kBlock));
    ToFloat(frames, n, stretcher.buffer.data());
    functions_.putSamples(stretcher.instance, stretcher.buffer.data(), n);
    frames += n;
    count -= n;
  }
  // Comes after the last block; a final call with count 0 just flushes.
  if (final) functions_.flush(stretcher.instance);
  return true;
}

uint32_t CSoundTouch::numSamples(CWaveStretcher& stretcher) {
  return stretcher.instance ? functions_.numSamples(stretcher.instance) : 0;
}

// The loop shared by both receive methods; store gets the floats, the frames received and the
// frame offset at which they belong.
template <class Store>
uint64_t CSoundTouch::receive(CWaveStretcher& stretcher, uint64_t count, Store store) {
  if (!stretcher.instance) return 0;
  if (stretcher.buffer.size() < kBlock * 2) stretcher.buffer.assign(kBlock * 2, 0.0f);
  // With 300 frames ready and count 1000, n is 300; the result may therefore be short of count.
  const uint64_t n = std::min<uint64_t>(numSamples(stretcher), count);
  uint64_t done = 0;
  while (done < n) {
    const auto want = static_cast<unsigned int>(std::min<uint64_t>(n - done, kBlock));
    const unsigned int got =
        functions_.receiveSamples(stretcher.instance, stretcher.buffer.data(), want);
    // Ends the loop if the library delivers less than it reported, which would otherwise spin
    // forever.
    if (got == 0) break;
    store(stretcher.buffer.data(), got, done);
    done += got;
  }
  return done;
}

uint64_t CSoundTouch::receiveSamplesFloat(CWaveStretcher& stretcher, float* out, uint64_t count) {
  return receive(stretcher, count, [out](const float* in, unsigned int got, uint64_t at) {
    // Offsets count frames and out counts floats, so frame 100 starts at float 200.
    std::copy(in, in + 2 * static_cast<size_t>(got), out + 2 * at);
  });
}

uint64_t CSoundTouch::receiveSamples(CWaveStretcher& stretcher, WaveSample* out, uint64_t count) {
  return receive(stretcher, count, [out](const float* in, unsigned int got, uint64_t at) {
    ToSamples(in, got, out + at);
  });
}

}  // namespace qil
