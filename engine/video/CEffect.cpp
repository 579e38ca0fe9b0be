// The effect component: its lists of timed effects, aged by the clock on each update.
#include "video/CEffect.hpp"

#include <new>

#include "base/Logger.hpp"
#include "text/Time.hpp"

namespace qil {

// An empty function would throw when called, so it is replaced by the monotonic clock. A supplied
// clock must count microseconds too, because update divides by 1000000.
CEffect::CEffect(std::function<int64_t()> clock)
    : clock_(clock ? std::move(clock) : std::function<int64_t()>(Time::Microseconds)) {}

CEffect::~CEffect() = default;

bool CEffect::init() {
  std::shared_ptr<EffectData> data(new (std::nothrow) EffectData);
  if (!data) {
    Logger::Write(LogLevel::Fail, u"CEffect: Null Effect の作成に失敗しました。");
    return false;
  }
  lists_.setNull(std::move(data));
  return true;
}

uint32_t CEffect::create() {
  std::shared_ptr<EffectData> data(new (std::nothrow) EffectData);
  if (!data) {
    Logger::Write(LogLevel::Fail, u"CEffect: Effect の作成に失敗しました。");
    return 0;
  }
  return lists_.add(std::move(data));  // a full table logs its own line
}

void CEffect::release(uint32_t id) {
  lists_.erase(id);
}

// `effect` is moved from only when accepted; for an unknown id or a paused list the caller still
// owns it.
void CEffect::add(uint32_t id, std::unique_ptr<ITimedEffect>& effect) {
  std::shared_ptr<EffectData> data = lists_.get(id);
  if (!data || !effect || data->paused) return;
  data->effects.push_back(EffectEntry{std::move(effect), 0.0});
}

void CEffect::pause(uint32_t id) {
  if (std::shared_ptr<EffectData> data = lists_.get(id)) {
    // Dropping the time base makes the next update measure no step, so the time before it is not
    // added to the ages.
    data->lastTime = 0;
    data->timed = false;
    data->paused = true;
  }
}

void CEffect::resume(uint32_t id) {
  if (std::shared_ptr<EffectData> data = lists_.get(id)) data->paused = false;
}

bool CEffect::isPaused(uint32_t id) {
  std::shared_ptr<EffectData> data = lists_.get(id);
  return data && data->paused;
}

uint64_t CEffect::getCount(uint32_t id) {
  std::shared_ptr<EffectData> data = lists_.get(id);
  return data ? data->effects.size() : 0;
}

double CEffect::getSpeed(uint32_t id) {
  std::shared_ptr<EffectData> data = lists_.get(id);
  return data ? data->speed : 1.0;
}

// The speed is read at the next update and scales the whole step since the previous one, including
// time before this call.
void CEffect::setSpeed(uint32_t id, double speed) {
  if (std::shared_ptr<EffectData> data = lists_.get(id)) data->speed = speed;
}

void CEffect::update(uint32_t id) {
  // This shared_ptr keeps the list alive through the loop even if an effect releases the id during
  // its update.
  std::shared_ptr<EffectData> data = lists_.get(id);
  if (!data) return;
  const uint64_t now = uint64_t(clock_());
  // Whole microseconds, signed: a negative speed makes the ages fall.
  int64_t delta = 0;
  if (!data->paused && data->timed) {
    // The fraction of a microsecond is dropped: 16667 at speed 0.5 gives 8333, or 0.008333
    // seconds.
    delta = int64_t(double(now - data->lastTime) * data->speed);
  }
  // Runs for a paused list as well, so the first step after resume starts at the latest update,
  // not at the pause.
  data->lastTime = now;
  data->timed = true;
  const double seconds = double(delta) / 1000000.0;
  std::vector<EffectEntry>& effects = data->effects;
  size_t i = 0;
  size_t count = effects.size();  // effects added by an update wait for the next one
  while (i < count && i < effects.size()) {
    EffectEntry& entry = effects[i];
    entry.elapsed += seconds;
    // An effect with a negative age stays in the list without being updated until its age is back
    // at 0 or more.
    if (entry.elapsed < 0) {
      ++i;
      continue;
    }
    if (entry.elapsed > kMaxAge) {
      // After an erase the next entry sits at index i, so i stays and only the count drops.
      effects.erase(effects.begin() + ptrdiff_t(i));
      --count;
      continue;
    }
    // The raw pointer is taken before the call because an update that adds effects can reallocate
    // the vector and leave `entry` dangling.
    ITimedEffect* effect = entry.effect.get();
    const bool keep = effect->update(entry.elapsed);
    // The effect's update may have cleared the list; the rest waits for the next update.
    if (i >= effects.size() || effects[i].effect.get() != effect) break;
    if (keep) {
      ++i;
    } else {
      effects.erase(effects.begin() + ptrdiff_t(i));
      --count;
    }
  }
}

void CEffect::clear(uint32_t id) {
  if (std::shared_ptr<EffectData> data = lists_.get(id)) data->effects.clear();
}

}  // namespace qil
