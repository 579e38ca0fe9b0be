// The keyboard's editing commands on the staff and TAB sheets.
#include "control/LkKeyboardController.hpp"

#include <array>

namespace qil {

namespace {

// The digit keys 1..9 and 0 set C4 D4 E4 F4 G4 A4 B4 C5 D5 E5.
constexpr std::array<std::pair<char, uint8_t>, 10> kDigitPitches = {{
    {'1', 60},
    {'2', 62},
    {'3', 64},
    {'4', 65},
    {'5', 67},
    {'6', 69},
    {'7', 71},
    {'8', 72},
    {'9', 74},
    {'0', 76},
}};

}  // namespace

// The tests run from the most general to the sheet's own, and each early return cuts off all that
// follow. Keys are tested independently, so two pressed in one frame both act.
void LkKeyboardController::update() {
  using namespace LkKey;
  if (settings_.modalLock != 0) return;
  // Stands before the playing test so that Space still raises the request while the score plays.
  if (input_.justPressed(kSpace)) settings_.playRequest = 1;
  if (score_.mode == LkScoreMode::Playing) return;

  const bool ctrl = input_.pressed(kControl);
  // Ctrl is excluded because Ctrl+S is the save command below. E has no such clash and sets the
  // end with or without Ctrl.
  if (input_.justPressed(Letter('S')) && !ctrl) score_.setPlayStart();
  if (input_.justPressed(Letter('E'))) score_.setPlayEnd();
  if (input_.justPressed(kTab) && input_.pressed(kShift)) score_.toggleSheet();
  // These only raise flags in the settings; the parts that own the dialogs and panels act on them
  // later, so no dialog opens in the middle of key handling.
  if (ctrl) {
    if (input_.justPressed(Letter('O'))) settings_.optionPanelRequest = 1;
    if (input_.justPressed(Letter('S'))) settings_.saveRequest = 1;
    if (input_.justPressed(Letter('A'))) settings_.saveAsRequest = 1;
    if (input_.justPressed(Letter('N'))) settings_.newRequest = 1;
  }
  // Read after the Shift+Tab test, so other keys pressed in the frame of a switch go to the new
  // sheet.
  if (score_.sheet == 0) {
    updateStaffSheet();
  } else {
    updateTabSheet();
  }
}

// When several modifiers are held, Shift wins over Ctrl and Ctrl over Alt: Ctrl+Shift+Right
// lengthens the note and leaves the cursor where it is.
void LkKeyboardController::updateStaffSheet() {
  using namespace LkKey;
  const bool shift = input_.pressed(kShift);
  const bool ctrl = input_.pressed(kControl);
  const bool alt = input_.pressed(kAlt);
  if (input_.justPressed(kRight)) {
    if (shift) {
      score_.lengthenNote();
    } else if (ctrl) {
      score_.moveCursorToLineEnd();
    } else {
      score_.moveCursorRight();
    }
  }
  if (input_.justPressed(kLeft)) {
    if (shift) {
      score_.shortenNote();
    } else if (ctrl) {
      score_.moveCursorToLineStart();
    } else {
      score_.moveCursorLeft();
    }
  }
  if (input_.justPressed(kUp)) {
    if (shift) {
      score_.raisePitch();
    } else if (ctrl) {
      score_.raiseAllPitches();
    } else if (alt) {
      // The sign is that of a wheel turn away from the user in the mouse controller, and Alt+Down
      // matches a turn toward the user.
      score_.scrollBy(50);
    } else {
      score_.raisePitchStep();
    }
  }
  if (input_.justPressed(kDown)) {
    if (shift) {
      score_.lowerPitch();
    } else if (ctrl) {
      score_.lowerAllPitches();
    } else if (alt) {
      score_.scrollBy(-50);
    } else {
      score_.lowerPitchStep();
    }
  }
  if (input_.justPressed(Letter('M'))) score_.cycleNoteState();
  if (input_.justPressed(Letter('D'))) score_.cycleDots();
  if (input_.justPressed(kEnter)) score_.insertColumn();
  if (input_.justPressed(kDelete)) score_.deleteColumn();
  if (input_.justPressed(Letter('I')) && ctrl) score_.insertPlayRange();
  if (input_.justPressed(Letter('V')) && ctrl) score_.pastePlayRange();
  // Runs in table order, so with 1 and 3 pressed in the same frame setPitch gets 60 and then 64.
  for (const auto& [digit, pitch] : kDigitPitches) {
    if (input_.justPressed(Letter(digit))) score_.setPitch(pitch);
  }
}

// Shift is not read here, so Shift+Right moves the cursor just as Right does. Alt matters only for
// Up and Down, Ctrl only for Left and Right.
void LkKeyboardController::updateTabSheet() {
  using namespace LkKey;
  const bool ctrl = input_.pressed(kControl);
  const bool alt = input_.pressed(kAlt);
  if (input_.justPressed(kRight)) {
    if (ctrl) {
      score_.moveCursorToLineEnd();
    } else {
      score_.moveCursorRight();
    }
  }
  if (input_.justPressed(kLeft)) {
    if (ctrl) {
      score_.moveCursorToLineStart();
    } else {
      score_.moveCursorLeft();
    }
  }
  if (input_.justPressed(kUp)) {
    if (alt) {
      score_.scrollBy(50);
    } else {
      score_.moveStringCursorUp();
    }
  }
  if (input_.justPressed(kDown)) {
    if (alt) {
      score_.scrollBy(-50);
    } else {
      score_.moveStringCursorDown();
    }
  }
  if (input_.justPressed(Letter('M'))) score_.toggleStringMute();
}

}  // namespace qil
