// A sound's voice logic against the recording voice layer and a settable clock: loop regions,
// seeks, the refill's buffers, the end of a clip, the fade curves, requests and re-creation,
// and the stream with the stretcher on (the real library) and off.
#include "audio/SoundData.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "audio/CSoundTouch.hpp"
#include "audio/FakeVoices.hpp"
#include "support/CapturingLogger.hpp"
#include "support/NullSound.hpp"

namespace qil {
namespace {

using test::FakeVoiceFactory;
using test::FakeVoiceRecord;

// Runs SoundData without an audio device or a real thread: a test plays every outside role itself.
// It makes requests as a caller would, calls onProcessingPassStart and onStreamEnd as the voice
// would, and calls step as the update thread would, with time taken from g_fakeNow. The effects
// are read from the recorded buffers and calls and from the sound's own state. Order matters at
// the end of a clip: a refill queues the last buffer, the voice plays it, onStreamEnd reports it,
// and the next step settles the phase.
SoundLoop Looping(int64_t begin, int64_t end) {
  SoundLoop loop;
  loop.enabled = true;
  loop.beginSample = begin;
  loop.endSample = end;
  return loop;
}

Wave Clip(uint64_t frames, uint32_t rate = 44100) {
  Wave wave(frames);
  wave.setSamplingRate(rate);
  for (uint64_t i = 0; i < frames; ++i) {
    // The modulo keeps the value inside int16 range, and the negated right channel tells the two
    // channels apart.
    wave[i] = WaveSample{static_cast<int16_t>(i % 30000), static_cast<int16_t>(-(int)(i % 30000))};
  }
  return wave;
}

// Holds a sound and the factory it draws voices from. The factory is declared first because the
// sound's constructor uses it, and it is destroyed after the sound.
struct Fixture {
  explicit Fixture(uint64_t frames, SoundLoop loop = {},
                   SoundBackEnd backEnd = SoundBackEnd::XAudio28, bool is3D = false,
                   double maxSpeed = 2.0)
      : data(factory, Clip(frames), loop, maxSpeed, is3D, backEnd, &test::FakeClock) {}
  // The newest voice, so after a re-creation this is the replacement; the old record is reached
  // through factory.voices. At least one voice must have been made.
  FakeVoiceRecord& voice() { return *factory.voices.back(); }
  FakeVoiceFactory factory;
  SoundData data;
};

TEST(SoundLoopRegion, FollowsTheSettingAndClampsToTheClip) {
  struct Case {
    SoundLoop loop;
    uint64_t frames;
    int64_t begin, end;
  };
  // When both seconds are set they win over the samples: 0.5 and 1.0 at 44,100 Hz give 22050 and
  // 44100, not 7 and 8. With one of them set, the samples are used.
  SoundLoop seconds = Looping(7, 8);
  seconds.beginSeconds = 0.5;
  seconds.endSeconds = 1.0;
  SoundLoop onlyOneSecond = Looping(10, 20);
  onlyOneSecond.beginSeconds = 0.5;
  // An end of 0, or one before the begin, becomes the clip length, 1000. Any other end is held to
  // the last frame, so both 1000 and 2000 become 999. A negative begin becomes 0, and a loop that
  // is off gives 0 and 0.
  const Case cases[] = {
      {SoundLoop{}, 1000, 0, 0},
      {Looping(0, 0), 1000, 0, 1000},
      {Looping(10, 1000), 1000, 10, 999},
      {Looping(-5, 2000), 1000, 0, 999},
      {seconds, 100000, 22050, 44100},
      {onlyOneSecond, 1000, 10, 20},
      {Looping(500, 100), 1000, 500, 1000},
  };
  for (const Case& c : cases) {
    const SoundLoopRange r = LoopRegionFor(c.loop, c.frames, 44100);
    EXPECT_EQ(r.begin, c.begin) << c.loop.beginSample << ".." << c.loop.endSample;
    EXPECT_EQ(r.end, c.end) << c.loop.beginSample << ".." << c.loop.endSample;
  }
}

TEST(SoundData, MakesAStoppedVoiceInTheClipsFormat) {
  Fixture plain(1000);
  ASSERT_TRUE(plain.data.voiceMade());
  EXPECT_EQ(plain.voice().format.formatTag, kWaveFormatPCM);
  EXPECT_EQ(plain.voice().format.channels, 2);
  EXPECT_EQ(plain.voice().format.bitsPerSample, 16);
  EXPECT_EQ(plain.voice().format.avgBytesPerSec, 44100u * 4);
  EXPECT_EQ(plain.voice().flags, 0u);
  EXPECT_FLOAT_EQ(plain.voice().maxRatio, 2.0f);
  EXPECT_TRUE(plain.voice().calls.empty());
  EXPECT_EQ(plain.data.state(), SoundState::Stopped);
  // A new sound is Stopped but stays in the Entering phase until a step or a request settles it.
  EXPECT_EQ(plain.data.phase(), SoundPhase::Entering);

  // A 3D sound plays as mono float through a filtered voice, and a maximum speed of 5000 is held
  // to a ratio of 1024.
  Fixture spatial(1000, {}, SoundBackEnd::XAudio28, true, 5000.0);
  EXPECT_EQ(spatial.voice().format.formatTag, kWaveFormatFloat);
  EXPECT_EQ(spatial.voice().format.channels, 1);
  EXPECT_EQ(spatial.voice().format.bitsPerSample, 32);
  EXPECT_EQ(spatial.voice().flags, kVoiceUseFilter);
  EXPECT_FLOAT_EQ(spatial.voice().maxRatio, 1024.0f);
  EXPECT_DOUBLE_EQ(spatial.data.speedRange().min, 1.0 / 1024.0);
}

TEST(SoundData, EmptyClipOrRefusedVoiceMakesNoSound) {
  qil::test::LoggerEngine engine;
  FakeVoiceFactory factory;
  // An empty clip is turned down before a voice is asked for and logs nothing; the one message
  // below comes from the refused voice.
  SoundData empty(factory, Wave(), {}, 1.0, false, SoundBackEnd::XAudio28, &test::FakeClock);
  EXPECT_FALSE(empty.voiceMade());
  EXPECT_TRUE(factory.voices.empty());
  factory.refuse = true;
  SoundData refused(factory, Clip(10), {}, 1.0, false, SoundBackEnd::XAudio28, &test::FakeClock);
  EXPECT_FALSE(refused.voiceMade());
  EXPECT_THAT(engine.logger().utf8Texts(),
              ::testing::ElementsAre("Sound: CreateSourceVoice failed"));
}

TEST(SoundRefill, QueuesATenthOfASecondAheadAndWaitsWhileEnoughIsQueued) {
  struct Case {
    SoundBackEnd backEnd;
    uint64_t queued;
    bool refills;
  };
  // A refill happens once the queue is down to 2205 frames (a twentieth of a second) on XAudio28
  // or 3969 (0.09 s) on XAudio27. One frame more and it waits.
  const Case cases[] = {
      {SoundBackEnd::XAudio28, 2206, false},
      {SoundBackEnd::XAudio28, 2205, true},
      {SoundBackEnd::XAudio27, 3970, false},
      {SoundBackEnd::XAudio27, 3969, true},
  };
  for (const Case& c : cases) {
    Fixture f(44100, {}, c.backEnd);
    // The queued amount is frames submitted minus frames played, so these two values set it: 4410
    // - (4410 - 2205) leaves 2205 queued.
    f.data.stream().submitted = 4410;
    f.voice().state.samplesPlayed = 4410 - c.queued;
    f.data.stream().readPos = 4410;
    f.data.stream().onProcessingPassStart(0);
    ASSERT_EQ(f.voice().buffers.size(), c.refills ? 1u : 0u) << c.queued;
    if (c.refills) {
      // The refill tops the queue up to 4410 frames and no further: with 2205 queued it adds 2205.
      EXPECT_EQ(f.voice().buffers[0].playLength, 4410 - c.queued);
    }
  }
  Fixture first(44100);
  // The argument is in bytes: 1764 bytes at 4 bytes per frame are 441 frames. With nothing queued
  // the refill still adds the full 4410, and the buffer points into the clip itself instead of a
  // copy.
  first.data.stream().onProcessingPassStart(1764);
  ASSERT_EQ(first.voice().buffers.size(), 1u);
  EXPECT_EQ(first.voice().buffers[0].playLength, 4410u);
  EXPECT_EQ(first.voice().buffers[0].audioData, first.data.clip().data());
  EXPECT_EQ(first.data.streamPos(), 4410u);
}

TEST(SoundRefill, ShortClipQueuesOneBufferThatEndsTheStream) {
  Fixture f(1000);
  f.data.requestPlay(0.0);
  f.data.stream().onProcessingPassStart(1764);
  ASSERT_EQ(f.voice().buffers.size(), 1u);
  EXPECT_EQ(f.voice().buffers[0].playLength, 1000u);
  EXPECT_EQ(f.voice().buffers[0].flags, kEndOfStream);
  // The buffer marked as the end of the stream was the last one, so a further pass adds nothing.
  f.data.stream().onProcessingPassStart(1764);
  EXPECT_EQ(f.voice().buffers.size(), 1u);
}

TEST(SoundRefill, LoopingQueuesToTheLoopEndAndWrapsToItsBegin) {
  // The pass needs 1200 bytes, or 300 frames, from position 150 in the loop 100..200. They come as
  // 50 frames to the loop end, two full rounds of 100 and the first 50 of another, which leaves
  // the position at 150 again.
  const uint64_t starts[] = {150, 100, 100, 100};
  const uint32_t lengths[] = {50, 100, 100, 50};
  Fixture exact(1000, Looping(100, 200));
  exact.data.stream().readPos = 150;
  exact.data.stream().submitted = 100000;
  exact.voice().state.samplesPlayed = 100000 - 4410;  // a full target queued: want stays 300
  exact.data.stream().onProcessingPassStart(1200);
  ASSERT_EQ(exact.voice().buffers.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const auto* at = static_cast<const WaveSample*>(exact.voice().buffers[i].audioData);
    EXPECT_EQ(at - exact.data.clip().data(), static_cast<ptrdiff_t>(starts[i])) << i;
    EXPECT_EQ(exact.voice().buffers[i].playLength, lengths[i]) << i;
    EXPECT_EQ(exact.voice().buffers[i].flags, 0u);
  }
  EXPECT_EQ(exact.data.streamPos(), 150u);
}

TEST(SoundRefill, ShortLoopRepeatsInsideOneBufferInsteadOfFloodingTheQueue) {
  // At one buffer per round this 10-frame loop would need 441 buffers for 4410 frames. Loop counts
  // on the buffers cover the repeats instead.
  Fixture f(1000, Looping(10, 20));
  f.data.stream().readPos = 10;
  f.data.stream().onProcessingPassStart(1764);
  EXPECT_LE(f.voice().buffers.size(), 8u);
  EXPECT_EQ(f.voice().framesSubmitted(), 4410u);
  // The submitted count includes the repeats; otherwise the queued amount, submitted minus played,
  // would come out too small.
  EXPECT_EQ(f.data.stream().submitted.load(), 4410u);
  for (const VoiceBuffer& b : f.voice().buffers) {
    EXPECT_TRUE(IsValidVoiceBuffer(b, f.voice().format));
    EXPECT_LE(b.loopCount, kMaxLoopCount);
  }
}

TEST(SoundStream, EndOfClipSettlesInEndedAndPlayStartsAgainFromTheBeginning) {
  Fixture f(1000);
  f.data.step();
  f.data.requestPlay(0.0);
  EXPECT_TRUE(f.data.isPlaying());
  f.data.stream().onProcessingPassStart(1764);
  f.voice().playAll();
  f.data.stream().onStreamEnd();
  // The end shows in isPlaying as soon as the stream reports it; the phase and the position follow
  // with the next step.
  EXPECT_FALSE(f.data.isPlaying());
  f.data.step();
  EXPECT_EQ(f.data.phase(), SoundPhase::Ended);
  EXPECT_EQ(f.data.streamPos(), 0u);
  // XAudio2 counts played samples afresh after the end of a stream; the test does the same by
  // hand.
  f.voice().state.samplesPlayed = 0;
  f.data.requestPlay(0.0);
  EXPECT_TRUE(f.data.isPlaying());
  f.data.stream().onProcessingPassStart(1764);
  // The restart uses the same voice, so the new buffer is the second in its record and begins at
  // the clip's first frame.
  ASSERT_EQ(f.voice().buffers.size(), 2u);
  EXPECT_EQ(f.voice().buffers[1].audioData, f.data.clip().data());
}

// The update thread waits while every sound is at rest: a sound reads at rest only where one
// more step, however much later, changes nothing, and never while it plays or fades.
TEST(SoundRest, OnlyWhereAStepChangesNothing) {
  // What a step could change. The number of voice calls is included so that a call setting the
  // same value again is noticed too.
  struct Snapshot {
    SoundState state;
    SoundPhase phase;
    double gain;
    float volume;
    size_t calls;
    bool operator==(const Snapshot&) const = default;
  };
  struct Case {
    const char* name;
    std::function<void(Fixture&)> act;
    bool rest;
  };
  // Plays the clip out in the order a voice would: queue it, play it, report the end. The sound
  // must have been asked to play first.
  auto endClip = [](Fixture& f) {
    f.data.stream().onProcessingPassStart(1764);
    f.voice().playAll();
    f.data.stream().onStreamEnd();
  };
  const Case cases[] = {
      {"new, not yet stepped", [](Fixture&) {}, false},
      {"stopped and settled", [](Fixture& f) { f.data.step(); }, true},
      {"playing", [](Fixture& f) { f.data.requestPlay(0.0); }, false},
      {"played to the end, not yet stepped",
       [&](Fixture& f) {
         f.data.requestPlay(0.0);
         endClip(f);
       },
       false},
      {"played to the end",
       [&](Fixture& f) {
         f.data.requestPlay(0.0);
         endClip(f);
         f.data.step();
       },
       true},
      {"fading in", [](Fixture& f) { f.data.requestPlay(0.1); }, false},
      {"faded in, then played to the end",
       [&](Fixture& f) {
         f.data.requestPlay(0.1);
         // The clock passes the whole 100 ms fade before the clip ends, so one step can finish
         // both.
         test::g_fakeNow += 100;
         endClip(f);
         f.data.step();
       },
       true},
      {"paused",
       [](Fixture& f) {
         // Without a fade the pause settles inside the request, so the sound is at rest with no
         // step.
         f.data.requestPlay(0.0);
         f.data.requestPause(0.0);
       },
       true},
      {"fading to pause",
       [](Fixture& f) {
         f.data.requestPlay(0.0);
         f.data.requestPause(0.1);
         // Half of the 100 ms fade has passed, so there is still work for later steps.
         test::g_fakeNow += 50;
         f.data.step();
       },
       false},
      {"faded to pause",
       [](Fixture& f) {
         f.data.requestPlay(0.0);
         f.data.requestPause(0.1);
         f.data.step();
         test::g_fakeNow += 100;
         f.data.step();
       },
       true},
      {"fading to stop",
       [](Fixture& f) {
         f.data.requestPlay(0.0);
         f.data.requestStop(0.1);
       },
       false},
      {"stopped after playing",
       [](Fixture& f) {
         f.data.requestPlay(0.0);
         f.data.requestStop(0.0);
       },
       true},
  };
  for (const Case& c : cases) {
    // The clock is shared by every fixture and some cases move it, so it is set again before each
    // sound is built.
    test::g_fakeNow = 1000;
    Fixture f(1000);
    c.act(f);
    EXPECT_EQ(f.data.atRest(), c.rest) << c.name;
    if (!f.data.atRest()) continue;
    auto snapshot = [&] {
      return Snapshot{f.data.state(), f.data.phase(), f.data.gain(), f.voice().volume,
                      f.voice().calls.size()};
    };
    const Snapshot before = snapshot();
    // Five seconds is longer than any fade in the table, so a change still pending would show in
    // the next step.
    test::g_fakeNow += 5000;
    f.data.step();
    EXPECT_TRUE(snapshot() == before) << c.name;
    EXPECT_TRUE(f.data.atRest()) << c.name;
  }
}

TEST(SoundStream, SeekToTheEndOfAClipThatDoesNotLoopEndsTheStream) {
  Fixture f(1000);
  f.data.requestPlay(0.0);
  f.data.seek(1000);
  // At position 1000 no frame is left to queue, so this pass ends the stream itself and no
  // onStreamEnd is needed.
  f.data.stream().onProcessingPassStart(1764);
  EXPECT_TRUE(f.voice().buffers.empty());
  EXPECT_FALSE(f.data.isPlaying());
  f.data.step();
  EXPECT_EQ(f.data.phase(), SoundPhase::Ended);
}

TEST(SoundData, SeeksClampToTheClipAndTheLoop) {
  struct Case {
    SoundLoop loop;
    int64_t to;
    uint64_t at;
  };
  // Without a loop a seek may land on 1000, just past the last frame. With the loop 0..300 the
  // last position is 299, because the end lies outside the loop.
  const Case cases[] = {{{}, -10, 0},
                        {{}, 1010, 1000},
                        {{}, 500, 500},
                        {Looping(0, 300), 500, 299},
                        {Looping(0, 300), 100, 100}};
  for (const Case& c : cases) {
    Fixture f(1000, c.loop);
    f.data.seek(c.to);
    EXPECT_EQ(f.data.streamPos(), c.at) << c.to;
  }
}

TEST(SoundData, ChangingTheLoopClampsAndRecreatesAStartedVoice) {
  struct Case {
    int64_t begin, end;
    int64_t storedBegin, storedEnd;
  };
  // A begin past the clip becomes the last frame, 999. An end that is not after the begin, or lies
  // past the clip, becomes the clip length, 1000, where LoopRegionFor holds a too large end to
  // 999.
  const Case cases[] = {{50, 20, 50, 1000},
                        {2000, 3000, 999, 1000},
                        {10, 10, 10, 1000},
                        {10, 5000, 10, 1000},
                        {-3, 400, 0, 400}};
  for (const Case& c : cases) {
    Fixture f(1000);
    f.data.changeLoop(true, c.begin, c.end);
    EXPECT_TRUE(f.data.isLoop());
    EXPECT_EQ(f.data.loopRange().begin, c.storedBegin) << c.begin << ".." << c.end;
    EXPECT_EQ(f.data.loopRange().end, c.storedEnd) << c.begin << ".." << c.end;
    EXPECT_EQ(f.factory.voices.size(), 1u) << "a voice never started is kept";
  }
  Fixture playing(1000);
  playing.data.requestPlay(0.0);
  playing.data.changeLoop(true, 0, 500);
  // The started voice is replaced by one that is not running, so the state still reads Playing
  // while isPlaying is false. A stop followed by a play starts the new voice.
  ASSERT_EQ(playing.factory.voices.size(), 2u);
  EXPECT_FALSE(playing.factory.voices[0]->alive);
  EXPECT_EQ(playing.data.state(), SoundState::Playing);
  EXPECT_FALSE(playing.data.isPlaying());
  playing.data.requestStop(0.0);
  playing.data.requestPlay(0.0);
  EXPECT_TRUE(playing.data.isPlaying());
}

TEST(SoundFade, FadeInSetsTheSquareOfTheElapsedFraction) {
  test::g_fakeNow = 5000;
  Fixture f(44100);
  f.data.step();
  f.data.requestPlay(0.1);
  EXPECT_EQ(f.data.state(), SoundState::FadingIn);
  // The request silences the voice at once, so nothing is heard at full volume before the first
  // step.
  EXPECT_FLOAT_EQ(f.voice().volume, 0.0f);
  EXPECT_TRUE(f.data.isPlaying());
  const struct {
    uint32_t at;
    float volume;
  } steps[] = {{20, 0.04f}, {50, 0.25f}, {99, 0.9801f}, {100, 1.0f}, {180, 1.0f}};
  // The volume is (elapsed / 100 ms) squared: 20 ms gives 0.2 * 0.2 = 0.04 and 99 ms gives 0.9801.
  // From 100 ms on it stays at 1.
  for (const auto& s : steps) {
    test::g_fakeNow = 5000 + s.at;
    f.data.step();
    EXPECT_FLOAT_EQ(f.voice().volume, s.volume) << s.at;
  }
}

TEST(SoundFade, FadeOutStartsFromTheGainInForceAndNeverRaisesIt) {
  test::g_fakeNow = 0;
  Fixture f(44100);
  f.data.requestPlay(1.0);
  test::g_fakeNow = 300;
  f.data.step();
  // The gain is the plain fraction of the fade, 300 of 1000 ms; the square goes to the voice.
  EXPECT_DOUBLE_EQ(f.data.gain(), 0.3);
  f.data.requestPause(1.0);  // restarts the stopwatch at 300
  EXPECT_EQ(f.data.state(), SoundState::FadingToPause);
  const struct {
    uint32_t at;
    double gain;
    bool paused;
  } steps[] = {{400, 0.3, false}, {900, 0.3, false}, {1100, 0.2, false}, {1300, 0.0, true}};
  for (const auto& s : steps) {
    test::g_fakeNow = s.at;
    f.data.step();
    EXPECT_NEAR(f.data.gain(), s.gain, 1e-9) << s.at;
    EXPECT_EQ(f.data.isPaused(), s.paused) << s.at;
  }
  EXPECT_EQ(f.data.phase(), SoundPhase::Settled);
}

TEST(SoundRequests, IgnoreRulesByStateAndPhase) {
  Fixture f(44100);
  f.data.requestPlay(0.0);
  // An ignored request must leave the voice alone, which an unchanged number of recorded calls
  // shows.
  const size_t starts = f.voice().calls.size();
  f.data.requestPlay(0.0);  // playing and settled: ignored
  EXPECT_EQ(f.voice().calls.size(), starts);
  f.data.requestPause(0.0);
  EXPECT_TRUE(f.data.isPaused());
  const size_t pausedCalls = f.voice().calls.size();
  f.data.requestPause(0.5);  // already paused: ignored, no fade state
  EXPECT_EQ(f.data.state(), SoundState::Paused);
  EXPECT_EQ(f.voice().calls.size(), pausedCalls);
  f.data.requestPlay(0.0);
  EXPECT_TRUE(f.data.isPlaying());
  EXPECT_FALSE(f.data.isPaused());
  f.data.requestStop(0.0);
  f.data.requestStop(0.0);  // never ignored: settles again
  EXPECT_EQ(f.data.phase(), SoundPhase::Settled);
}

TEST(SoundRequests, StopRecreatesAStartedVoiceWithEverythingReset) {
  qil::test::LoggerEngine engine;
  Fixture never(1000);
  never.data.seek(300);
  never.data.requestStop(0.0);
  // A voice that was never started is not replaced by a stop, and the position set by the seek
  // stays at 300.
  EXPECT_EQ(never.data.streamPos(), 300u);
  EXPECT_EQ(never.factory.voices.size(), 1u);

  Fixture f(44100);
  f.data.requestPlay(0.0);
  f.data.setVolume({0.5, 0.25});
  f.data.setSpeed(1.5);
  f.data.setTempo(1.5);
  f.data.setPitch(3);
  f.data.stream().onProcessingPassStart(1764);
  f.data.requestStop(0.0);
  ASSERT_EQ(f.factory.voices.size(), 2u);
  // The old voice is stopped, flushed and destroyed; the check allows other calls and does not
  // test the order.
  EXPECT_THAT(f.factory.voices[0]->calls, ::testing::IsSupersetOf({"stop", "flush", "destroy"}));
  EXPECT_EQ(f.data.streamPos(), 0u);
  EXPECT_EQ(f.data.volume().left, 1.0);
  EXPECT_EQ(f.data.speed(), 1.0);
  EXPECT_EQ(f.data.tempo(), 1.0);
  EXPECT_EQ(f.data.pitch(), 0.0);
  EXPECT_FALSE(f.data.stream().stretching);
  EXPECT_FALSE(f.data.isPlaying());
}

TEST(SoundData, SettersClampAndCallOnlyOnChange) {
  Fixture f(1000, {}, SoundBackEnd::XAudio28, false, 0.5);
  f.data.setVolume({2.0, -1.0});
  EXPECT_EQ(f.data.volume().left, 1.0);
  EXPECT_EQ(f.data.volume().right, 0.0);
  EXPECT_THAT(f.voice().channelVolumes, ::testing::ElementsAre(1.0f, 0.0f));
  const size_t calls = f.voice().calls.size();
  // These equal the stored values after clamping, not the ones first passed in, so no further call
  // goes to the voice.
  f.data.setVolume({1.0, 0.0});
  EXPECT_EQ(f.voice().calls.size(), calls);
  f.data.setSpeed(2.0);
  EXPECT_EQ(f.data.speed(), 0.5);
  f.data.setSpeed(0.0001);
  EXPECT_EQ(f.data.speed(), 1.0 / 1024.0);
  EXPECT_DOUBLE_EQ(f.data.speedRange().max, 0.5);
  f.data.setTempo(20);
  EXPECT_EQ(f.data.tempo(), 10.0);
  f.data.setTempo(0.01);
  EXPECT_EQ(f.data.tempo(), 0.1);

  Fixture spatial(1000, {}, SoundBackEnd::XAudio28, true);
  spatial.data.setTempo(20);
  spatial.data.setPitch(5);
  // A 3D sound ignores tempo and pitch, so the stretcher stays off.
  EXPECT_EQ(spatial.data.tempo(), 1.0);
  EXPECT_EQ(spatial.data.pitch(), 0.0);
  EXPECT_FALSE(spatial.data.stream().stretching);
  // A mono voice gets one channel volume, never two.
  spatial.data.setVolume({0.5, 0.7});
  EXPECT_THAT(spatial.voice().channelVolumes, ::testing::ElementsAre(0.5f));
}

// Runs the refill with everything queued played at once, until the stream ends; the frames
// queued.
uint64_t PlayToTheEnd(Fixture& f) {
  f.data.requestPlay(0.0);
  // The pass limit keeps a stream that never ends from hanging the test.
  for (int pass = 0; pass < 10000 && !f.data.stream().ended; ++pass) {
    // Emptying the queue before each pass makes the refill queue new frames every time.
    f.voice().playAll();
    f.data.stream().onProcessingPassStart(1764);
    const VoiceBuffer* last = f.voice().buffers.empty() ? nullptr : &f.voice().buffers.back();
    if (last && (last->flags & kEndOfStream)) {
      // The frames are counted before the buffers are cleared. The cleared record lets a second
      // run on the same voice count from zero.
      const uint64_t frames = f.voice().framesSubmitted();
      f.voice().buffers.clear();
      f.voice().state = {};
      f.data.stream().onStreamEnd();
      return frames;
    }
  }
  // No buffer marked the end of the stream; the 0 then fails the caller's check on the length.
  return 0;
}

class StretchedStream : public ::testing::Test {
 protected:
  // Skipping in SetUp keeps the test body from running, so a machine without the library reports a
  // skip and not a failure.
  void SetUp() override {
    CSoundTouch probe;
    if (!probe.isAvailable()) GTEST_SKIP() << "libSoundTouchDll.so.1 is not installed";
  }
  // Registers the real stretcher as a component. As a member it exists before SetUp and the test
  // body run.
  qil::test::LoggerEngine engine{[] {
    ComponentTable t{};
    t[SlotIndex(ComponentSlot::SoundTouch)] = [] { return MakeComponent<CSoundTouch>(); };
    return t;
  }()};
};

TEST_F(StretchedStream, TempoSurvivesTheEndOfTheClip) {
  Fixture f(44100);
  f.data.setTempo(2.0);
  const uint64_t first = PlayToTheEnd(f);
  // At tempo 2 the 44,100 frames shrink to about 22,050; the tolerance is a tenth of that, since
  // the stretcher's output length is not exact.
  EXPECT_NEAR(static_cast<double>(first), 22050.0, 2205.0);
  EXPECT_EQ(f.data.tempo(), 2.0);
  // Lets the sound settle after its end, so the next play starts from the first frame. Unlike a
  // stop, the end of the clip keeps the tempo.
  f.data.step();
  const uint64_t second = PlayToTheEnd(f);
  EXPECT_NEAR(static_cast<double>(second), 22050.0, 2205.0);
}

TEST_F(StretchedStream, SlowTempoNeverOverwritesQueuedRingFrames) {
  Fixture f(44100 * 3, Looping(0, 0));
  f.data.setTempo(0.1);
  f.data.requestPlay(0.0);
  for (int pass = 0; pass < 40; ++pass) {
    f.data.stream().onProcessingPassStart(1764);
    // Both counts are unsigned: had more been played than submitted, the difference would wrap to
    // a huge number and fail the check below.
    const uint64_t queued = f.data.stream().submitted - f.voice().state.samplesPlayed;
    // At tempo 0.1 each clip frame yields about ten, so output could pile up. The queue must stay
    // within one second, 44,100 frames.
    ASSERT_LE(queued, f.data.clip().samplingRate()) << pass;
    // Plays a little each pass, less than is queued.
    f.voice().state.samplesPlayed += 441;
  }
  for (const VoiceBuffer& b : f.voice().buffers) {
    const auto* at = static_cast<const WaveSample*>(b.audioData);
    EXPECT_EQ(b.flags, 0u);
    // A pointer outside the clip's samples shows that the buffer does not play the clip directly.
    EXPECT_TRUE(at < f.data.clip().data() || at >= f.data.clip().end())
        << "stretched frames come from the ring";
  }
}

TEST(StretcherOff, WithoutTheLibraryTempoPlaysTheClipAsItIs) {
  qil::test::LoggerEngine engine{[] {
    ComponentTable t{};
    t[SlotIndex(ComponentSlot::SoundTouch)] = [] { return MakeComponent<NullSoundTouch>(); };
    return t;
  }()};
  Fixture f(1000, Looping(0, 0));
  f.data.setTempo(2.0);
  // The flag follows the tempo that was set, not whether a library is there to apply it.
  EXPECT_TRUE(f.data.stream().stretching);
  f.data.requestPlay(0.0);
  f.data.stream().onProcessingPassStart(1764);
  ASSERT_FALSE(f.voice().buffers.empty());
  EXPECT_EQ(f.voice().buffers[0].audioData, f.data.clip().data());
  // The refill takes its usual 4410 frames straight from the looping clip, unscaled by the tempo:
  // four rounds of 1000 and 410 more.
  EXPECT_EQ(f.voice().framesSubmitted(), 4410u);
}

}  // namespace
}  // namespace qil
