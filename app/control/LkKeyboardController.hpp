// Keys to editing commands: Space asks for play or stop; S and E set the play range; Shift+Tab
// switches the sheet; Ctrl+O, S, A and N ask for the option panel, save, save as and a new
// score; the arrows, M, D, Enter, Delete, Ctrl+I, Ctrl+V and the digits edit the staff sheet,
// and the arrows and M move and mute on the TAB sheet. Nothing acts while a modal window is
// open, and only Space while the score plays. Holds no document state. Main thread only; the
// settings, score and input are borrowed and must outlive the controller.
#pragma once

#include "control/LkInput.hpp"
#include "model/LkScore.hpp"
#include "model/LkSettings.hpp"

namespace qil {

class LkKeyboardController {
 public:
  LkKeyboardController(LkSettings& settings, LkScore& score, const LkInput& input)
      : settings_(settings), score_(score), input_(input) {}

  // Once per frame; every key pressed in the frame is handled, in a fixed order.
  void update();

 private:
  void updateStaffSheet();
  void updateTabSheet();

  LkSettings& settings_;
  LkScore& score_;
  const LkInput& input_;
};

}  // namespace qil
