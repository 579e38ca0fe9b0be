// The streaming stretcher: its instance's life, and each operation handed to the time-stretch
// component of the engine's table.
#include "audio/WaveStretcher.hpp"

#include "audio/IQuillonSoundTouch.hpp"
#include "audio/SoundTouchFunctions.hpp"
#include "base/QuillonEngine.hpp"

namespace qil {

namespace {

IQuillonSoundTouch* Component() {
  return QuillonEngine::Find<IQuillonSoundTouch>();
}

const SoundTouchFunctions* Functions(IQuillonSoundTouch* st) {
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
  if (const SoundTouchFunctions* f = Functions(Component())) f->destroyInstance(instance);
}

WaveStretcher::WaveStretcher() : m_data(std::make_shared<CWaveStretcher>()) {}

WaveStretcher::WaveStretcher(uint32_t rate) : WaveStretcher() {
  m_data->buffer.assign(CWaveStretcher::kBlockFrames * 2, 0.0f);
  if (const SoundTouchFunctions* f = Functions(Component())) MakeInstance(*m_data, *f, rate);
}

void WaveStretcher::reset(uint32_t rate) {
  const SoundTouchFunctions* f = Functions(Component());
  if (!f) return;
  if (m_data->instance) f->destroyInstance(m_data->instance);
  m_data->instance = nullptr;
  MakeInstance(*m_data, *f, rate);
  m_data->flushed = false;
  if (m_data->buffer.empty()) m_data->buffer.assign(CWaveStretcher::kBlockFrames * 2, 0.0f);
}

void WaveStretcher::setParameters(double tempo, double pitchSemitones, uint32_t rate) {
  if (IQuillonSoundTouch* st = Component()) st->setParameters(*m_data, tempo, pitchSemitones, rate);
}

bool WaveStretcher::putSamples(const WaveSample* frames, uint64_t count, bool final) {
  IQuillonSoundTouch* st = Component();
  return st ? st->putSamples(*m_data, frames, count, final) : false;
}

uint32_t WaveStretcher::numSamples() {
  IQuillonSoundTouch* st = Component();
  return st ? st->numSamples(*m_data) : 0;
}

uint64_t WaveStretcher::receiveSamplesFloat(float* out, uint64_t count) {
  IQuillonSoundTouch* st = Component();
  return st ? st->receiveSamplesFloat(*m_data, out, count) : 0;
}

uint64_t WaveStretcher::receiveSamples(WaveSample* out, uint64_t count) {
  IQuillonSoundTouch* st = Component();
  return st ? st->receiveSamples(*m_data, out, count) : 0;
}

}  // namespace qil
