// The F3DAudio calculation with fixed orientations and its application to a voice.
#include "audio/Sound3D.hpp"

#include <bit>
#include <cmath>

namespace qil {

namespace {
F3DAUDIO_VECTOR Vec(double x, double y, double z) {
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}
}  // namespace

bool Calculate3D(F3DAudioCalculateFn calculate, const F3DAUDIO_HANDLE instance,
                 uint32_t channelMask, const SoundEmitter& emitter, const SoundListener& listener,
                 Sound3DResult& result) {
  if (!calculate) return false;
  const auto scaler = static_cast<float>(emitter.curveDistanceScaler);
  // Tested after narrowing to float, because a tiny positive double such as 1e-50 becomes 0 there.
  // The negated comparison also rejects NaN.
  if (!(scaler > 0.0f) || !std::isfinite(scaler)) return false;
  F3DAUDIO_LISTENER l{};
  l.OrientFront = {0, 0, 1};
  l.OrientTop = {0, 1, 0};
  l.Position = Vec(listener.positionX, listener.positionY, listener.positionZ);
  l.Velocity = Vec(listener.velocityX, listener.velocityY, listener.velocityZ);
  F3DAUDIO_EMITTER e{};
  e.OrientFront = {0, 0, 1};
  e.OrientTop = {0, 1, 0};
  e.Position = Vec(emitter.positionX, emitter.positionY, emitter.positionZ);
  e.Velocity = Vec(emitter.velocityX, emitter.velocityY, emitter.velocityZ);
  e.ChannelCount = 1;
  e.CurveDistanceScaler = scaler;
  e.DopplerScaler = static_cast<float>(emitter.dopplerScaler);
  result.srcChannels = 1;
  // One output for each speaker bit set in the mask: 0x3 gives 2, 0x3F gives 6.
  result.dstChannels = static_cast<uint32_t>(std::popcount(channelMask));
  // A mask of 0 still gets one element, so both arrays handed to the calculation have storage.
  const size_t outputs = result.dstChannels > 0 ? result.dstChannels : 1;
  result.matrix.assign(outputs, 0.0f);
  // The flags ask for delays, so the calculation needs room to write them; they are dropped on
  // return.
  std::vector<float> delays(outputs, 0.0f);
  F3DAUDIO_DSP_SETTINGS dsp{};
  dsp.pMatrixCoefficients = result.matrix.data();
  dsp.pDelayTimes = delays.data();
  dsp.SrcChannelCount = 1;
  dsp.DstChannelCount = result.dstChannels;
  calculate(instance, &l, &e, k3DCalculateFlags, &dsp);
  result.lpfDirect = dsp.LPFDirectCoefficient;
  result.doppler = dsp.DopplerFactor;
  return true;
}

// A failure part way leaves the earlier settings on the voice, as nothing is rolled back.
bool Apply3D(ISourceVoice& voice, const Sound3DResult& result) {
  if (!voice.setOutputMatrix(result.srcChannels, result.dstChannels, result.matrix.data())) {
    return false;
  }
  if (!voice.setFrequencyRatio(result.doppler)) return false;
  // The constant is pi/6, which maps the coefficient onto the filter's 0..1 range: 1 gives
  // 2·sin(pi/6) = 1.0, 0.5 gives about 0.518, and 0 gives 0.
  const float frequency = 2.0f * std::sin(0.5235988f * result.lpfDirect);
  return voice.setLowPassFilter(frequency, 1.0f);
}

}  // namespace qil
