// The sound component's operations against the recording voice layer: ids, creation failures,
// writeSamples bounds, one-shots (pruning, the limit of 20, speeds, volumes, pause and resume)
// and the 3D operations' calls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/CXAudio.hpp"
#include "audio/FakeVoices.hpp"
#include "support/CapturingLogger.hpp"

namespace qil {
namespace {

using test::FakeVoiceFactory;

// Drives CXAudio28 through its public calls, by sound id, and checks what reaches the voice layer.
// The fixture hands the component a recording factory, a settable clock and a 3D calculation with
// fixed results, so no audio device is needed. A test then reads the records in factory->voices,
// which stand in order of creation: a sound's own voice is made by create, and its one-shots
// follow. A destroyed voice keeps its place with alive set to false, so indices stay valid through
// a test.
Wave Clip(uint64_t frames) {
  Wave wave(frames);
  // The left sample holds the frame's index, so a read shows which frame it came from: frame 96
  // holds 96.
  for (uint64_t i = 0; i < frames; ++i) wave[i] = WaveSample{static_cast<int16_t>(i), 0};
  return wave;
}

// Writes fixed results in place of a real 3D calculation, so the expected voice settings are known
// in advance. With one source channel the matrix has one entry per output channel; for two outputs
// it becomes 0 and 0.333. The Doppler factor of 1 leaves the speed at 1.0.
void FakeCalculate(const F3DAUDIO_HANDLE, const F3DAUDIO_LISTENER*, const F3DAUDIO_EMITTER*,
                   uint32_t flags, F3DAUDIO_DSP_SETTINGS* dsp) {
  EXPECT_EQ(flags, 0x27u);
  EXPECT_EQ(dsp->SrcChannelCount, 1u);
  dsp->pMatrixCoefficients[0] = 0.0f;
  dsp->pMatrixCoefficients[dsp->DstChannelCount - 1] = 0.333f;
  dsp->LPFDirectCoefficient = 0.75f;
  dsp->DopplerFactor = 1.0f;
}

class SoundComponent : public ::testing::Test {
 protected:
  SoundComponent() {
    auto owned = std::make_unique<FakeVoiceFactory>();
    // The raw pointer must be taken before the move, which leaves the unique_ptr null.
    factory = owned.get();
    sound.clock = &test::FakeClock;
    sound.useVoicesForTest(std::move(owned), &FakeCalculate, 3);
  }
  // Declared before the component, so it is built first and destroyed last, and its logger is
  // there for the component's whole life.
  qil::test::LoggerEngine engine;
  CXAudio28 sound;
  FakeVoiceFactory* factory = nullptr;
};

TEST_F(SoundComponent, CreateCountsIdsFromOneAndRefusesEmptyClips) {
  EXPECT_EQ(sound.create(Clip(100), {}, 1.0, false), 1u);
  // Passing the clip as an rvalue hands its samples over, which leaves the caller's Wave empty.
  Wave moved = Clip(100);
  EXPECT_EQ(sound.create(std::move(moved), {}, 1.0, false), 2u);
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(sound.create(Wave(), {}, 1.0, false), 0u);
  factory->refuse = true;
  EXPECT_EQ(sound.create(Clip(100), {}, 1.0, false), 0u);
  // The empty clip logs one message; the refused voice logs two, first from the voice layer and
  // then from the component.
  EXPECT_THAT(engine.logger().utf8Texts(),
              ::testing::ElementsAre("XAudio2: 空の Wave から Sound を作成することはできません。",
                                     "Sound: CreateSourceVoice failed",
                                     "XAudio2: Sound の作成に失敗しました。"));
  EXPECT_EQ(sound.soundCount(), 2u);
  // A second release of the same id and the release of an unknown one change nothing: the count
  // goes from 2 to 1.
  sound.release(1);
  sound.release(1);
  sound.release(77);
  EXPECT_EQ(sound.soundCount(), 1u);
  EXPECT_FALSE(factory->voices[0]->alive);
}

TEST_F(SoundComponent, WriteSamplesChecksTheRangeWithoutOverflow) {
  const uint32_t id = sound.create(Clip(100), {}, 1.0, false);
  const WaveSample frames[3] = {{1, 2}, {3, 4}, {5, 6}};
  struct Case {
    uint64_t offset;
    uint64_t count;
    bool nullPointer;
    bool ok;
  };
  // The clip has 100 frames, so 97 + 3 just fits and 98 + 3 does not. 1 + UINT64_MAX wraps to 0
  // and UINT64_MAX + 2 wraps to 1, so a plain test of the sum against 100 would let both through.
  // A count of zero succeeds and writes nothing.
  const Case cases[] = {{100, 1, false, false},        {98, 3, false, false},
                        {0, 1, true, false},           {1, UINT64_MAX, false, false},
                        {UINT64_MAX, 2, false, false}, {50, 0, false, true},
                        {97, 3, false, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(sound.writeSamples(id, c.offset, c.nullPointer ? nullptr : frames, c.count), c.ok)
        << c.offset << "+" << c.count;
  }
  // The one case that writes puts the third frame, {5, 6}, at 99; frame 96, just before the range,
  // keeps its own value.
  EXPECT_EQ(sound.getWave(id)[99].left, 5);
  EXPECT_EQ(sound.getWave(id)[96].left, 96);
}

TEST_F(SoundComponent, MasterVolumeAndPerSoundSettersClamp) {
  sound.setMasterVolume(1.5);
  EXPECT_EQ(sound.getMasterVolume(), 1.0);
  sound.setMasterVolume(-2);
  EXPECT_EQ(sound.getMasterVolume(), 0.0);
  const uint32_t id = sound.create(Clip(100), {}, 0.5, false);
  sound.setVolume(id, {2, -1});
  EXPECT_EQ(sound.getVolume(id).left, 1.0);
  EXPECT_EQ(sound.getVolume(id).right, 0.0);
  sound.setSpeed(id, 2.0);
  // The maximum speed of 0.5 given to create caps the setter; the lower bound is 1/1024, or
  // 0.0009765625.
  EXPECT_EQ(sound.getSpeed(id), 0.5);
  sound.setSpeed(id, 0.0001);
  EXPECT_EQ(sound.getSpeed(id), 0.0009765625);
  EXPECT_EQ(sound.getSpeedRange(id).min, 0.0009765625);
  EXPECT_EQ(sound.getSpeedRange(id).max, 0.5);
  sound.setTempo(id, 20);
  EXPECT_EQ(sound.getTempo(id), 10.0);
  const uint32_t spatial = sound.create(Clip(100), {}, 1.0, true);
  sound.setTempo(spatial, 20);
  EXPECT_EQ(sound.getTempo(spatial), 1.0);
  EXPECT_TRUE(sound.is3D(spatial));
  EXPECT_FALSE(sound.is3D(id));
}

TEST_F(SoundComponent, TwentyOneOneShotsKeepTwentyAndDestroyTheOldest) {
  const uint32_t id = sound.create(Clip(44100), {}, 1.0, false);
  // The 21 one-shots take voices 1 to 21. The last one goes over the limit of 20, so the oldest,
  // voice 1, is destroyed.
  for (int i = 0; i < 21; ++i) ASSERT_TRUE(sound.playOneShot(id, {1, 1}, 1.0));
  auto data = sound.soundForTest(id);
  EXPECT_EQ(data->oneShots.size(), 20u);
  ASSERT_EQ(factory->voices.size(), 22u);  // the sound's own voice first
  EXPECT_FALSE(factory->voices[1]->alive);
  EXPECT_TRUE(factory->voices[2]->alive);
  const auto& last = *factory->voices.back();
  ASSERT_EQ(last.buffers.size(), 1u);
  EXPECT_EQ(last.buffers[0].flags, kEndOfStream);
  EXPECT_EQ(last.buffers[0].audioBytes, 44100u * 4);
  // A one-shot submits the whole clip as one buffer; as in XAudio2, a play length of 0 plays all
  // of it.
  EXPECT_EQ(last.buffers[0].playLength, 0u);
  EXPECT_TRUE(last.running);
}

TEST_F(SoundComponent, OneShotSpeedSetsTheVoicesMaximumRatio) {
  const uint32_t id = sound.create(Clip(1000), {}, 1.0, false);
  struct Case {
    double speed;
    float maxRatio;
    double stored;
  };
  // The voice's maximum ratio is the speed but at least 1, so 0.5 gives 1.0 and 3.0 gives 3.0. A
  // speed of 0 is stored as 1/1024.
  const Case cases[] = {{0.5, 1.0f, 0.5}, {3.0, 3.0f, 3.0}, {0.0, 1.0f, 1.0 / 1024.0}};
  for (const Case& c : cases) {
    ASSERT_TRUE(sound.playOneShot(id, {1.5, -0.5}, c.speed));
    const auto& rec = sound.soundForTest(id)->oneShots.back();
    EXPECT_FLOAT_EQ(factory->voices.back()->maxRatio, c.maxRatio) << c.speed;
    EXPECT_EQ(rec.speed, c.stored) << c.speed;
    EXPECT_EQ(rec.volume.left, 1.0);
    EXPECT_EQ(rec.volume.right, 0.0);
  }
  // This speed is not cut down to a ratio the voice layer accepts, so making the voice fails and
  // the call returns false.
  EXPECT_FALSE(sound.playOneShot(id, {1, 1}, 5000.0));
  EXPECT_TRUE(engine.logger().contains(u"Sound: CreateSourceVoice failed"));
}

TEST_F(SoundComponent, OneShotsPruneFinishedPauseAndResumeWithTheNextPlay) {
  const uint32_t id = sound.create(Clip(1000), {}, 1.0, false);
  ASSERT_TRUE(sound.playOneShot(id, {1, 1}, 1.0));
  ASSERT_TRUE(sound.playOneShot(id, {1, 1}, 1.0));
  factory->voices[1]->playAll();  // the first one-shot has finished
  // Pausing first drops the finished one-shot and destroys its voice, then stops the one still
  // sounding.
  sound.pauseOneShots(id);
  auto data = sound.soundForTest(id);
  ASSERT_EQ(data->oneShots.size(), 1u);
  EXPECT_FALSE(factory->voices[1]->alive);
  EXPECT_FALSE(factory->voices[2]->running);
  ASSERT_TRUE(sound.playOneShot(id, {1, 1}, 1.0));
  EXPECT_TRUE(factory->voices[2]->running) << "a new one-shot resumes the paused ones";
  sound.stopOneShots(id);
  EXPECT_TRUE(data->oneShots.empty());
  EXPECT_FALSE(factory->voices[3]->alive);
}

TEST_F(SoundComponent, ThreeDOperationsNeedA3DSound) {
  const uint32_t plain = sound.create(Clip(1000), {}, 1.0, false);
  const size_t voices = factory->voices.size();
  SoundEmitter emitter;
  emitter.positionX = 3;
  SoundListener listener;
  EXPECT_FALSE(sound.playOneShot3D(plain, emitter, listener));
  EXPECT_FALSE(sound.update3D(plain, emitter, listener));
  // An unchanged voice count shows that the refusal comes before a voice is made.
  EXPECT_EQ(factory->voices.size(), voices);

  const uint32_t spatial = sound.create(Clip(1000), {}, 1.0, true);
  ASSERT_TRUE(sound.update3D(spatial, emitter, listener));
  const auto& own = *factory->voices.back();
  EXPECT_THAT(own.calls, ::testing::ElementsAre("matrix", "ratio", "filter"));
  EXPECT_THAT(own.matrix, ::testing::ElementsAre(0.0f, 0.333f));
  // The filter frequency is 2 * sin(pi/6 * coefficient): for 0.75 that is 2 * sin(0.3927), about
  // 0.765.
  EXPECT_NEAR(own.filterFrequency, 2.0f * std::sin(0.5235988f * 0.75f), 1e-6);
  EXPECT_FLOAT_EQ(own.filterOneOverQ, 1.0f);
  EXPECT_EQ(sound.getSpeed(spatial), 1.0);

  ASSERT_TRUE(sound.playOneShot3D(spatial, emitter, listener));
  const auto& shot = *factory->voices.back();
  EXPECT_EQ(shot.flags, kVoiceUseFilter);
  EXPECT_FLOAT_EQ(shot.maxRatio, 2.0f);
  EXPECT_EQ(shot.format.formatTag, kWaveFormatFloat);
  // The 3D settings are applied before the start, so the first sample already sounds with them.
  EXPECT_THAT(shot.calls, ::testing::ElementsAre("submit", "matrix", "ratio", "filter", "start"));

  emitter.curveDistanceScaler = 0.0;  // would be divided by
  EXPECT_FALSE(sound.update3D(spatial, emitter, listener));
}

TEST_F(SoundComponent, UpdateVoicesStepsEverySound) {
  test::g_fakeNow = 1000;
  const uint32_t id = sound.create(Clip(44100), {}, 1.0, false);
  sound.play(id, 0.1);
  test::g_fakeNow = 1050;
  EXPECT_TRUE(sound.updateVoices());
  // 50 ms into a 100 ms fade the fraction is 0.5, and the voice gets its square, 0.25.
  EXPECT_FLOAT_EQ(factory->voices[0]->volume, 0.25f);
  EXPECT_TRUE(sound.isPlaying(id));
  sound.stop(id, 0.0);
  EXPECT_FALSE(sound.isPlaying(id));
  EXPECT_EQ(sound.getStreamPos(id), 0u);
}

}  // namespace
}  // namespace qil
