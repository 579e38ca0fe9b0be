// The effect lists, driven frame by frame by a clock the test sets.
#include "video/CEffect.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/CapturingLogger.hpp"

namespace qil {
namespace {

constexpr int64_t kFrame = 16667;  // microseconds at 60 frames per second

// Records the ages it is run at; ends itself at `endAt` seconds (never when negative).
class Probe : public ITimedEffect {
 public:
  Probe(std::vector<double>* ages, bool* destroyed, double endAt = -1)
      : ages_(ages), destroyed_(destroyed), endAt_(endAt) {}
  ~Probe() override {
    if (destroyed_) *destroyed_ = true;
  }
  bool update(double seconds) override {
    ages_->push_back(seconds);
    return endAt_ < 0 || seconds < endAt_;
  }

 private:
  std::vector<double>* ages_;
  bool* destroyed_;
  double endAt_;
};

class EffectLists : public ::testing::Test {
 protected:
  EffectLists() : effects_([this] { return now_; }) { EXPECT_TRUE(effects_.init()); }
  void add(uint32_t id, double endAt = -1) {
    std::unique_ptr<ITimedEffect> effect = std::make_unique<Probe>(&ages_, &destroyed_, endAt);
    effects_.add(id, effect);
    EXPECT_EQ(effect, nullptr);
  }
  // `frames` updates of list `id`, one frame of the clock before each.
  void frames(uint32_t id, int frames) {
    for (int i = 0; i < frames; ++i) {
      now_ += kFrame;
      effects_.update(id);
    }
  }

  test::LoggerEngine engine_;
  int64_t now_ = int64_t(3600) * 1000000;  // an hour after the clock's origin
  CEffect effects_;
  std::vector<double> ages_;
  bool destroyed_ = false;
};

TEST_F(EffectLists, AnEffectRunsEveryFrameAndLeavesWithoutALastUpdateOnceOlderThanTenSeconds) {
  add(0);
  effects_.update(0);  // the list's first update: no time has passed for it
  frames(0, 700);
  EXPECT_EQ(effects_.getCount(0), 0u);
  EXPECT_TRUE(destroyed_);
  // Ages 0, 1/60, ... up to the last one at or below 10 s; the one above 10 s is never run.
  ASSERT_EQ(ages_.size(), 600u);
  EXPECT_DOUBLE_EQ(ages_.front(), 0.0);
  EXPECT_NEAR(ages_.back(), 599 * 0.016667, 1e-6);
}

TEST_F(EffectLists, SpeedScalesTheAgesAndANegativeSpeedMakesThemFall) {
  struct Case {
    double speed;
    int frames;
    size_t runs;  // updates the effect got
    bool alive;
    double lastAge;
  };
  const Case cases[] = {
      {2.0, 400, 300, false, 299 * 2 * 0.016667},  // gone after 5 s of frames
      {0.0, 900, 901, true, 0.0},                  // frozen at age 0
      {1.0, 60, 61, true, 60 * 0.016667},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    ages_.clear();
    destroyed_ = false;
    const uint32_t id = effects_.create();
    ASSERT_NE(id, 0u);
    effects_.setSpeed(id, c.speed);
    EXPECT_EQ(effects_.getSpeed(id), c.speed);
    add(id);
    effects_.update(id);
    frames(id, c.frames);
    EXPECT_EQ(ages_.size(), c.runs);
    EXPECT_EQ(effects_.getCount(id), c.alive ? 1u : 0u);
    EXPECT_NEAR(ages_.back(), c.lastAge, 1e-5);
    effects_.release(id);
    EXPECT_TRUE(destroyed_);
  }

  // Age one second, then run time backwards: ages fall, and below 0 the effect waits unrun.
  ages_.clear();
  const uint32_t id = effects_.create();
  add(id);
  effects_.update(id);
  frames(id, 60);
  effects_.setSpeed(id, -1.0);
  frames(id, 30);
  EXPECT_NEAR(ages_.back(), 30 * 0.016667, 1e-5);
  // Half speed backwards: 8333 us a frame (8333.5 truncated), 60 more frames at or above 0.
  effects_.setSpeed(id, -0.5);
  const size_t runs = ages_.size();
  frames(id, 70);
  EXPECT_EQ(ages_.size(), runs + 60);
  EXPECT_NEAR(ages_.back(), 0.50001 - 60 * 0.008333, 1e-6);
  EXPECT_EQ(effects_.getCount(id), 1u);
}

TEST_F(EffectLists, AnEffectThatEndsItselfIsDeleted) {
  add(0, 0.5);
  effects_.update(0);
  frames(0, 59);
  EXPECT_EQ(effects_.getCount(0), 0u);
  EXPECT_TRUE(destroyed_);
  EXPECT_GE(ages_.back(), 0.5);
  EXPECT_LT(ages_.back(), 0.5 + 0.017);
}

TEST_F(EffectLists, NewAndJustResumedListsKeepTheirEffectsOnTheirFirstUpdate) {
  // The clock is an hour past its origin: measured from 0, every effect would be too old.
  const uint32_t id = effects_.create();
  add(id);
  effects_.update(id);
  EXPECT_EQ(effects_.getCount(id), 1u);
  ASSERT_EQ(ages_.size(), 1u);
  EXPECT_EQ(ages_[0], 0.0);

  frames(id, 30);
  effects_.pause(id);
  EXPECT_TRUE(effects_.isPaused(id));
  now_ += 20 * 1000000;  // twenty seconds away
  effects_.resume(id);
  EXPECT_FALSE(effects_.isPaused(id));
  effects_.update(id);
  EXPECT_EQ(effects_.getCount(id), 1u);
  EXPECT_NEAR(ages_.back(), 30 * 0.016667, 1e-5);

  // Paused frames run the effects at their age and pass no time.
  effects_.pause(id);
  frames(id, 10);
  effects_.resume(id);
  frames(id, 1);
  EXPECT_NEAR(ages_.back(), 31 * 0.016667, 1e-5);
}

TEST_F(EffectLists, PausedListsRefuseNewEffectsAndClearEmptiesAList) {
  effects_.pause(0);
  std::unique_ptr<ITimedEffect> effect = std::make_unique<Probe>(&ages_, nullptr);
  effects_.add(0, effect);
  EXPECT_NE(effect, nullptr);  // still the caller's
  EXPECT_EQ(effects_.getCount(0), 0u);
  effects_.resume(0);
  effects_.add(0, effect);
  EXPECT_EQ(effect, nullptr);
  add(0);
  EXPECT_EQ(effects_.getCount(0), 2u);
  effects_.setSpeed(0, 3.0);
  effects_.clear(0);
  EXPECT_EQ(effects_.getCount(0), 0u);
  EXPECT_TRUE(destroyed_);
  EXPECT_EQ(effects_.getSpeed(0), 3.0);  // speed and pause stay

  std::unique_ptr<ITimedEffect> none;
  effects_.add(0, none);
  EXPECT_EQ(effects_.getCount(0), 0u);
  // Unknown ids do nothing; list 0 is never released.
  effects_.release(0);
  add(0);
  EXPECT_EQ(effects_.getCount(0), 1u);
  EXPECT_EQ(effects_.getCount(999), 0u);
  effects_.update(999);
}

// An effect that clears its own list while it runs.
class Clearing : public ITimedEffect {
 public:
  Clearing(CEffect* owner, uint32_t id) : owner_(owner), id_(id) {}
  bool update(double) override {
    owner_->clear(id_);
    return true;
  }

 private:
  CEffect* owner_;
  uint32_t id_;
};

TEST_F(EffectLists, AnUpdateThatChangesItsOwnListStopsThatRound) {
  const uint32_t id = effects_.create();
  add(id);
  std::unique_ptr<ITimedEffect> clearing = std::make_unique<Probe>(&ages_, nullptr);
  effects_.add(id, clearing);
  // The first effect adds nothing; a third clears the list mid-round.
  std::unique_ptr<ITimedEffect> third = std::make_unique<Clearing>(&effects_, id);
  effects_.add(id, third);
  effects_.update(id);
  EXPECT_EQ(effects_.getCount(id), 0u);
  EXPECT_EQ(ages_.size(), 2u);
}

}  // namespace
}  // namespace qil
