// The effect component's interface (slot Effect): lists of running timed effects. An effect is
// an application object that the list owns from add until its update returns false, it is
// more than 10 seconds old, the list is cleared, or the list goes. Each update of a list
// passes every effect its age in seconds; list 0 exists from init. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "base/Component.hpp"

namespace qil {

class ITimedEffect {
 public:
  virtual ~ITimedEffect() = default;
  // Runs the effect at `seconds` since it was added; false ends it.
  virtual bool update(double seconds) = 0;
};

class IQuillonEffect : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Effect;

  // Makes list 0; false (start-up ends) when it cannot be made.
  virtual bool init() = 0;
  // A new list, or 0 when none can be made.
  virtual uint32_t create() = 0;
  // Drops a list (0 is kept); its effects go with its last use.
  virtual void release(uint32_t id) = 0;
  // Moves `effect` to the end of the list; a paused list (or an unknown one) leaves it with
  // the caller.
  virtual void add(uint32_t id, std::unique_ptr<ITimedEffect>& effect) = 0;
  virtual void pause(uint32_t id) = 0;
  virtual void resume(uint32_t id) = 0;
  virtual bool isPaused(uint32_t id) = 0;
  virtual uint64_t getCount(uint32_t id) = 0;
  virtual double getSpeed(uint32_t id) = 0;
  // Factor on the time that passes; 0 freezes the ages, a negative factor makes them fall.
  virtual void setSpeed(uint32_t id, double speed) = 0;
  // Ages the list's effects by the time since its previous update and runs them.
  virtual void update(uint32_t id) = 0;
  // Deletes every effect of the list; speed and pause stay.
  virtual void clear(uint32_t id) = 0;
};

}  // namespace qil
