// The effect component: lists of timed effects in a HandleManager ("Effect"), list 0 made by
// init. A list's first update, and its first update after a resume, measure no time: effects
// added before it start at age 0 rather than at the time since the clock's origin.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/HandleManager.hpp"
#include "video/IQuillonEffect.hpp"

namespace qil {

struct EffectEntry {
  std::unique_ptr<ITimedEffect> effect;
  double elapsed = 0;  // seconds
};

struct EffectData {
  std::vector<EffectEntry> effects;
  uint64_t lastTime = 0;  // the clock at the previous update, in microseconds
  bool timed = false;     // lastTime holds a previous update's time
  double speed = 1.0;
  bool paused = false;
};

class CEffect : public IQuillonEffect {
 public:
  // Effects older than this leave their list without a last update.
  static constexpr double kMaxAge = 10.0;

  // `clock` gives microseconds (the monotonic clock when empty).
  explicit CEffect(std::function<int64_t()> clock = {});
  ~CEffect() override;

  bool init() override;
  uint32_t create() override;
  void release(uint32_t id) override;
  void add(uint32_t id, std::unique_ptr<ITimedEffect>& effect) override;
  void pause(uint32_t id) override;
  void resume(uint32_t id) override;
  bool isPaused(uint32_t id) override;
  uint64_t getCount(uint32_t id) override;
  double getSpeed(uint32_t id) override;
  void setSpeed(uint32_t id, double speed) override;
  void update(uint32_t id) override;
  void clear(uint32_t id) override;

 private:
  std::function<int64_t()> clock_;
  HandleManager<EffectData> lists_{u"Effect"};
};

}  // namespace qil
