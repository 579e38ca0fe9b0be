// Mouse to editing commands: the wheel scrolls, the middle button switches the sheet, a left
// drag sets the play range; on the staff sheet a click selects the hovered column or appends
// one at the slot after the last, and a right drag edits the cursor note's length and pitch;
// on the TAB sheet a click selects the hovered cell and a right click also flips its mute.
// Acts on the hover targets the views found while drawing the previous frame. Nothing acts
// while a modal window is open. Main thread only; the settings, score and input are borrowed.
#pragma once

#include <cstdint>

#include "control/LkInput.hpp"
#include "model/LkScore.hpp"
#include "model/LkSettings.hpp"

namespace qil {

class LkMouseController {
 public:
  LkMouseController(LkSettings& settings, LkScore& score, const LkInput& input)
      : settings_(settings), score_(score), input_(input) {}

  // Once per frame.
  void update();

  // Pixels the pointer must travel from the drag anchor for one edit step.
  int32_t dragStepX = 12;
  int32_t dragStepY = 5;

 private:
  void updateStaffSheet(const Point& mouse);
  void updateTabSheet();

  LkSettings& settings_;
  LkScore& score_;
  const LkInput& input_;
};

}  // namespace qil
