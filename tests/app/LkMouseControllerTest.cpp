// The mouse controller: wheel, middle button, left-drag play range, staff clicks and the
// append slot, right-drag length and pitch steps, TAB clicks and mutes, and the modal gate,
// driven by scripted frames and the hover state a drawn frame would leave.
#include "control/LkMouseController.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include "LkScriptedInput.hpp"

namespace qil {
namespace {

using namespace LkKey;

class LkMouseControllerTest : public ::testing::Test {
 protected:
  LkMouseControllerTest() : controller(settings, score, input) {
    score.clear();
    for (uint8_t pitch : {64, 65, 67, 69, 71}) score.addColumn(pitch, 4, 0, 0);
    score.cursorColumn = 2;
    settings.hoverColumn = -1;
    settings.hoverTabColumn = -1;
    settings.hoverTabString = -1;
  }
  void step(std::initializer_list<uint8_t> keys, Point mouse, int32_t wheel = 0) {
    input.frame(keys, mouse, wheel);
    controller.update();
  }
  const LkNote& cursorNote() const { return score.columns[score.cursorColumn].notes[0]; }

  LkSettings settings;
  LkScore score;
  LkScriptedInput input;
  LkMouseController controller;
};

TEST_F(LkMouseControllerTest, WheelScrollsOneStepPerFrameWhateverTheCount) {
  struct Case {
    int32_t steps, scroll;
  } cases[] = {{1, -50}, {3, -50}, {-1, 50}, {-7, 50}, {0, 0}};
  for (const Case& c : cases) {
    score.scrollY = 0;
    step({}, {0, 0}, c.steps);
    EXPECT_EQ(score.scrollY, c.scroll) << c.steps;
  }
}

TEST_F(LkMouseControllerTest, MiddleButtonSwitchesTheSheetOncePerPress) {
  step({kMouseMiddle}, {0, 0});
  step({kMouseMiddle}, {0, 0});
  EXPECT_EQ(score.sheet, 1);
  step({}, {0, 0});
  step({kMouseMiddle}, {0, 0});
  EXPECT_EQ(score.sheet, 0);
}

TEST_F(LkMouseControllerTest, LeftDragSetsThePlayRangeFromTheCursorColumn) {
  step({kMouseLeft}, {300, 100});
  EXPECT_EQ(settings.dragAnchor, (Point{300, 100}));
  step({kMouseLeft}, {288, 100});  // exactly one step: not yet
  EXPECT_EQ(score.playStart, 0);
  step({kMouseLeft}, {287, 104});
  EXPECT_EQ(score.playStart, 2);
  EXPECT_EQ(settings.dragAnchor, (Point{287, 104}));
  score.cursorColumn = 3;
  step({kMouseLeft}, {300, 104});
  EXPECT_EQ(score.playEnd, 4);
  // Released: nothing more.
  score.cursorColumn = 4;
  step({}, {400, 104});
  EXPECT_EQ(score.playEnd, 4);
}

TEST_F(LkMouseControllerTest, StaffClickSelectsTheHoveredColumnOrAppendsAtTheSlot) {
  settings.hoverColumn = 4;
  step({kMouseLeft}, {10, 10});
  EXPECT_EQ(score.cursorColumn, 4);
  step({}, {10, 10});
  settings.hoverColumn = 1;
  step({kMouseRight}, {10, 10});
  EXPECT_EQ(score.cursorColumn, 1);
  step({}, {10, 10});

  settings.hoverColumn = -1;
  settings.hoverAppendSlot = true;
  step({kMouseRight}, {10, 10});
  EXPECT_EQ(score.columnCount(), 5) << "the slot takes only the left button";
  step({}, {10, 10});
  step({kMouseLeft}, {10, 10});
  ASSERT_EQ(score.columnCount(), 6);
  EXPECT_EQ(score.cursorColumn, 5);
  EXPECT_EQ(cursorNote().pitch, 71);
  // Held, not pressed again: no second column.
  step({kMouseLeft}, {10, 10});
  EXPECT_EQ(score.columnCount(), 6);

  settings.hoverAppendSlot = false;
  step({}, {10, 10});
  step({kMouseLeft}, {10, 10});
  EXPECT_EQ(score.cursorColumn, 5) << "a click on nothing keeps the cursor";
}

TEST_F(LkMouseControllerTest, RightDragStepsLengthAndPitchOneStepPerFrame) {
  step({kMouseRight}, {200, 200});
  step({kMouseRight}, {230, 200});  // 30 pixels right in one frame: one step
  EXPECT_EQ(cursorNote().length, 2);
  step({kMouseRight}, {241, 200});
  EXPECT_EQ(cursorNote().length, 2);
  step({kMouseRight}, {243, 200});
  EXPECT_EQ(cursorNote().length, 1);
  step({kMouseRight}, {230, 200});
  EXPECT_EQ(cursorNote().length, 2);
  // Up raises a semitone per 5 pixels; a frame with a horizontal step makes no vertical one.
  step({kMouseRight}, {230, 194});
  EXPECT_EQ(cursorNote().pitch, 68);
  step({kMouseRight}, {217, 180});
  EXPECT_EQ(cursorNote().length, 4);
  EXPECT_EQ(cursorNote().pitch, 68);
  step({kMouseRight}, {217, 186});
  EXPECT_EQ(cursorNote().pitch, 67);
}

TEST_F(LkMouseControllerTest, TabClickSelectsTheCellAndARightClickFlipsItsMute) {
  score.sheet = 1;
  settings.hoverTabColumn = 3;
  settings.hoverTabString = 4;
  step({kMouseLeft}, {10, 10});
  EXPECT_EQ(score.cursorColumn, 3);
  EXPECT_EQ(score.cursorString, 4);
  EXPECT_TRUE(score.columns[3].cells[4].muted);
  step({}, {10, 10});
  settings.hoverTabString = 1;
  step({kMouseRight}, {10, 10});
  EXPECT_EQ(score.cursorString, 1);
  EXPECT_FALSE(score.columns[3].cells[1].muted);
  // The staff's hover targets mean nothing on the TAB sheet.
  step({}, {10, 10});
  settings.hoverTabColumn = -1;
  settings.hoverAppendSlot = true;
  step({kMouseLeft}, {10, 10});
  EXPECT_EQ(score.columnCount(), 5);
  EXPECT_EQ(score.cursorColumn, 3);
}

TEST_F(LkMouseControllerTest, NothingActsUnderAModalLock) {
  settings.modalLock = 2;
  settings.hoverColumn = 0;
  step({kMouseLeft, kMouseMiddle}, {10, 10}, 1);
  EXPECT_EQ(score.cursorColumn, 2);
  EXPECT_EQ(score.sheet, 0);
  EXPECT_EQ(score.scrollY, 0);
  EXPECT_EQ(settings.dragAnchor, (Point{0, 0}));
}

}  // namespace
}  // namespace qil
