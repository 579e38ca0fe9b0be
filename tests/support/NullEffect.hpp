// An effect component that holds no lists and starts successfully, for test engines that run
// no timed effects: every effect added stays with its caller.
#pragma once

#include "video/IQuillonEffect.hpp"

namespace qil {

class NullEffect : public IQuillonEffect {
 public:
  bool init() override { return true; }
  uint32_t create() override { return 0; }
  void release(uint32_t) override {}
  void add(uint32_t, std::unique_ptr<ITimedEffect>&) override {}
  void pause(uint32_t) override {}
  void resume(uint32_t) override {}
  bool isPaused(uint32_t) override { return false; }
  uint64_t getCount(uint32_t) override { return 0; }
  double getSpeed(uint32_t) override { return 1.0; }
  void setSpeed(uint32_t, double) override {}
  void update(uint32_t) override {}
  void clear(uint32_t) override {}
};

}  // namespace qil
