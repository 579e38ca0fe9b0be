// The mouse's editing commands on the staff and TAB sheets.
#include "control/LkMouseController.hpp"

namespace qil {

void LkMouseController::update() {
  using namespace LkKey;
  if (settings_.modalLock != 0) return;
  const int32_t wheel = input_.wheel();
  // Only the sign counts: three wheel steps in one frame scroll by 50, the same as one.
  if (wheel > 0) {
    score_.scrollBy(-50);
  } else if (wheel < 0) {
    score_.scrollBy(50);
  }
  if (input_.justPressed(kMouseMiddle)) score_.toggleSheet();

  const Point mouse = input_.mousePos();
  // Anchoring at the press makes the travel zero in that frame, so a plain click sets no play
  // range.
  if (input_.justPressed(kMouseLeft)) settings_.dragAnchor = mouse;
  if (input_.pressed(kMouseLeft)) {
    // The travel must exceed the step. With the anchor at 100 and a step of 12, x = 88 does
    // nothing; 87 sets the start and becomes the new anchor, so the next step needs 74.
    if (mouse.x < settings_.dragAnchor.x - dragStepX) {
      settings_.dragAnchor = mouse;
      score_.setPlayStart();
    }
    if (mouse.x > settings_.dragAnchor.x + dragStepX) {
      settings_.dragAnchor = mouse;
      score_.setPlayEnd();
    }
  }
  if (score_.sheet == 0) {
    updateStaffSheet(mouse);
  } else {
    updateTabSheet();
  }
}

void LkMouseController::updateStaffSheet(const Point& mouse) {
  using namespace LkKey;
  const bool left = input_.justPressed(kMouseLeft);
  const bool right = input_.justPressed(kMouseRight);
  // A negative hover column means that no column is under the pointer. Selecting comes before the
  // drag tests, so a right drag edits the note it began on.
  if ((left || right) && settings_.hoverColumn >= 0) {
    score_.setCursorColumn(settings_.hoverColumn);
  }
  if (left && settings_.hoverAppendSlot) {
    score_.appendColumn();
    score_.setCursorColumn(score_.columnCount() - 1);
  }
  if (right) settings_.dragAnchor = mouse;
  if (input_.pressed(kMouseRight)) {
    // Each step moves the whole anchor, x and y, so a diagonal move makes one edit a frame, length
    // before pitch. From (100, 100) to (87, 94) the note is shortened, and the pitch test then
    // finds no travel left.
    Point& anchor = settings_.dragAnchor;
    if (mouse.x < anchor.x - dragStepX) {
      anchor = mouse;
      score_.shortenNote();
    }
    if (mouse.x > anchor.x + dragStepX) {
      anchor = mouse;
      score_.lengthenNote();
    }
    if (mouse.y < anchor.y - dragStepY) {
      anchor = mouse;
      score_.raisePitch();
    }
    if (mouse.y > anchor.y + dragStepY) {
      anchor = mouse;
      score_.lowerPitch();
    }
  }
}

void LkMouseController::updateTabSheet() {
  using namespace LkKey;
  const bool left = input_.justPressed(kMouseLeft);
  const bool right = input_.justPressed(kMouseRight);
  if ((left || right) && settings_.hoverTabColumn >= 0) {
    score_.setCursorColumn(settings_.hoverTabColumn);
    score_.setCursorString(settings_.hoverTabString);
  }
  // toggleStringMute takes no cell, so the cursor must already have been moved to the clicked one.
  if (right && settings_.hoverTabColumn >= 0) score_.toggleStringMute();
}

}  // namespace qil
