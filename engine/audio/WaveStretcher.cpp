// The streaming stretcher: its instance's life, and each operation handed to the time-stretch
// component of the engine's table.
#include "audio/WaveStretcher.hpp"

#include "audio/IQuillonSoundTouch.hpp"
#include "audio/SoundTouchFunctions.hpp"
#include "base/QuillonEngine.hpp"

namespace qil {

namespace {

// Looks up the time-stretch component afresh for every operation, so a stretcher keeps only its
// own data and no pointer to the component. Creating and destroying the instance goes through the
// function table; parameters and samples go through the component's own methods, which receive
// that data. When the component is not found, operations do nothing and report false or zero.
IQuillonSoundTouch* Component() {
  return QuillonEngine::Find<IQuillonSoundTouch>();
}

const SoundTouchFunctions* Functions(IQuillonSoundTouch* st) {
  // Null covers both a component that is not found and one that is unavailable, so callers need a
  // single test.
  if (!st || !st->isAvailable()) return nullptr;
  return static_cast<const SoundTouchFunctions*>(st->getFunctions());
}

void MakeInstance(CWaveStretcher& data, const SoundTouchFunctions& f, uint32_t rate) {
  // The sample rate is always set before the first put: SoundTouch throws without it.
  data.instance = f.createInstance();
  data.sampleRate = rate;
  if (data.instance) {
    f.setSampleRate(data.instance, rate);
    f.setChannels(data.instance, 2);
  }
}

}  // namespace

CWaveStretcher::~CWaveStretcher() {
  if (!instance) return;
  // Only the table can destroy the handle, so the component has to outlive the stretchers for
  // their instances to be released.
  if (const SoundTouchFunctions* f = Functions(Component())) f->destroyInstance(instance);
}

WaveStretcher::WaveStretcher() : data_(std::make_shared<CWaveStretcher>()) {}

WaveStretcher::WaveStretcher(uint32_t rate) : WaveStretcher() {
  data_->buffer.assign(CWaveStretcher::kBlockFrames * 2, 0.0f);
  if (const SoundTouchFunctions* f = Functions(Component())) MakeInstance(*data_, *f, rate);
}

void WaveStretcher::reset(uint32_t rate) {
  const SoundTouchFunctions* f = Functions(Component());
  // Leaves the old instance and its state untouched when there is no table to make a new one.
  if (!f) return;
  // Samples still held by the old instance go with it, as do the tempo and pitch set on it.
  if (data_->instance) f->destroyInstance(data_->instance);
  data_->instance = nullptr;
  MakeInstance(*data_, *f, rate);
  data_->flushed = false;
  // A default-constructed stretcher has no buffer yet; this gives it one block, two floats a frame
  // for stereo.
  if (data_->buffer.empty()) data_->buffer.assign(CWaveStretcher::kBlockFrames * 2, 0.0f);
}

void WaveStretcher::setParameters(double tempo, double pitchSemitones, uint32_t rate) {
  if (IQuillonSoundTouch* st = Component()) st->setParameters(*data_, tempo, pitchSemitones, rate);
}

bool WaveStretcher::putSamples(const WaveSample* frames, uint64_t count, bool final) {
  IQuillonSoundTouch* st = Component();
  return st ? st->putSamples(*data_, frames, count, final) : false;
}

uint32_t WaveStretcher::numSamples() {
  IQuillonSoundTouch* st = Component();
  return st ? st->numSamples(*data_) : 0;
}

uint64_t WaveStretcher::receiveSamplesFloat(float* out, uint64_t count) {
  IQuillonSoundTouch* st = Component();
  return st ? st->receiveSamplesFloat(*data_, out, count) : 0;
}

uint64_t WaveStretcher::receiveSamples(WaveSample* out, uint64_t count) {
  IQuillonSoundTouch* st = Component();
  return st ? st->receiveSamples(*data_, out, count) : 0;
}

}  // namespace qil
