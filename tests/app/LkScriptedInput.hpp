// Input for the controllers' tests: the keys down in this frame and in the previous one, the
// pointer and the wheel, stepped frame by frame by the test.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <set>

#include "control/LkInput.hpp"

namespace qil {

class LkScriptedInput : public LkInput {
 public:
  bool justPressed(uint8_t code) const override {
    return down.count(code) != 0 && previous.count(code) == 0;
  }
  bool pressed(uint8_t code) const override { return down.count(code) != 0; }
  Point mousePos() const override { return mouse; }
  int32_t wheel() const override { return wheelSteps; }

  // The next frame: what was down becomes the previous frame, `keys` are down now.
  void frame(std::initializer_list<uint8_t> keys, Point pointer = {-1, -1}, int32_t steps = 0) {
    previous = down;
    down = keys;
    if (pointer.x >= 0) mouse = pointer;
    wheelSteps = steps;
  }

  std::set<uint8_t> down;
  std::set<uint8_t> previous;
  Point mouse{0, 0};
  int32_t wheelSteps = 0;
};

}  // namespace qil
