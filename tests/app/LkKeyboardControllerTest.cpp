// The keyboard controller's tables on the staff and TAB sheets, the requests, the play-mode
// and modal-lock gates, and the just-pressed rule, driven by scripted frames.
#include "control/LkKeyboardController.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "LkScriptedInput.hpp"

namespace qil {
namespace {

using namespace LkKey;

// Each test gets a fresh fixture, so cursor, notes and request counters start over. A key travels
// from the scripted input through one controller.update(), which changes the score or raises a
// request in the settings, and the tests read the result from those two objects.
class LkKeyboardControllerTest : public ::testing::Test {
 protected:
  LkKeyboardControllerTest() : controller(settings, score, input) {
    // Four quarter notes E4 F4 G4 A4 on one line, the cursor on the second.
    score.clear();
    // The pitches are MIDI numbers with uneven gaps, which tells the kinds of step apart: from F4
    // (65) the next natural is 67, while a semitone up is 66. The 4 is a quarter note; a smaller
    // number is a longer note.
    for (uint8_t pitch : {64, 65, 67, 69}) score.addColumn(pitch, 4, 0, 0);
    score.cursorColumn = 1;
  }

  // One frame with `keys` down after a frame with nothing down.
  void press(std::initializer_list<uint8_t> keys) {
    // The empty frame releases whatever the previous press held, so a key used twice in a row
    // counts as newly pressed again. No update() runs for it: what was down a frame ago is known
    // from the input, not from the controller.
    input.frame({});
    input.frame(keys);
    controller.update();
  }
  // Looks the cursor up on each call, so it follows the cursor after a press. The cursor's column
  // must exist and hold at least one note, since nothing is checked here.
  const LkNote& cursorNote() const { return score.columns[score.cursorColumn].notes[0]; }

  LkSettings settings;
  LkScore score;
  LkScriptedInput input;
  // Declared last because members are built in declaration order and the controller is constructed
  // from the three above. It works on these very objects, so what a test sets in them between
  // presses takes effect at the next update().
  LkKeyboardController controller;
};

// One table row: the keys held together in a single frame and the condition the score must meet
// afterwards.
struct KeyCase {
  const char* name;
  // The list does not own its keys. Their array lives as long as the table the row was written in,
  // so walk the rows by reference and don't let a copy outlive the table.
  std::initializer_list<uint8_t> keys;
  std::function<bool(const LkScore&)> holds;
};

// Each key of the staff sheet, pressed on four quarter notes with the cursor on the second.
const KeyCase kStaffSheetCases[] = {
    {"Right", {kRight}, [](const LkScore& s) { return s.cursorColumn == 2; }},
    {"Shift+Right lengthens",
     {kShift, kRight},
     [](const LkScore& s) { return s.cursorColumn == 1 && s.columns[1].notes[0].length == 2; }},
    {"Ctrl+Right to line end",
     {kControl, kRight},
     [](const LkScore& s) { return s.cursorColumn == 3; }},
    {"Alt+Right as plain", {kAlt, kRight}, [](const LkScore& s) { return s.cursorColumn == 2; }},
    {"Left", {kLeft}, [](const LkScore& s) { return s.cursorColumn == 0; }},
    {"Shift+Left shortens",
     {kShift, kLeft},
     [](const LkScore& s) { return s.cursorColumn == 1 && s.columns[1].notes[0].length == 8; }},
    {"Ctrl+Left to line start",
     {kControl, kLeft},
     [](const LkScore& s) { return s.cursorColumn == 0; }},
    {"Up next natural", {kUp}, [](const LkScore& s) { return s.columns[1].notes[0].pitch == 67; }},
    {"Shift+Up semitone",
     {kShift, kUp},
     [](const LkScore& s) { return s.columns[1].notes[0].pitch == 66; }},
    {"Ctrl+Up all pitches",
     {kControl, kUp},
     [](const LkScore& s) {
       // Every note rises by a semitone, so the first and last columns are checked rather than the
       // cursor's: 64 becomes 65 and 69 becomes 70.
       return s.columns[0].notes[0].pitch == 65 && s.columns[3].notes[0].pitch == 70;
     }},
    {"Alt+Up scrolls",
     {kAlt, kUp},
     [](const LkScore& s) { return s.scrollY == 50 && s.columns[1].notes[0].pitch == 65; }},
    {"Shift+Ctrl+Up: Shift wins",
     {kShift, kControl, kUp},
     [](const LkScore& s) {
       // Only the cursor's note goes up, 65 to 66. Had Ctrl acted, column 0 would have moved from
       // 64 to 65.
       return s.columns[1].notes[0].pitch == 66 && s.columns[0].notes[0].pitch == 64;
     }},
    {"Down next natural",
     {kDown},
     [](const LkScore& s) { return s.columns[1].notes[0].pitch == 64; }},
    {"Shift+Down semitone",
     {kShift, kDown},
     [](const LkScore& s) { return s.columns[1].notes[0].pitch == 64; }},
    {"Ctrl+Down all pitches",
     {kControl, kDown},
     [](const LkScore& s) { return s.columns[0].notes[0].pitch == 63; }},
    {"Alt+Down scrolls", {kAlt, kDown}, [](const LkScore& s) { return s.scrollY == -50; }},
    {"M cycles the state",
     {Letter('M')},
     [](const LkScore& s) { return s.columns[1].notes[0].state == kNoteRest; }},
    {"Shift+M too",
     {kShift, Letter('M')},
     [](const LkScore& s) { return s.columns[1].notes[0].state == kNoteRest; }},
    {"D cycles the dots",
     {Letter('D')},
     [](const LkScore& s) { return s.columns[1].notes[0].dots == 1; }},
    {"Enter inserts", {kEnter}, [](const LkScore& s) { return s.columnCount() == 5; }},
    {"Delete deletes", {kDelete}, [](const LkScore& s) { return s.columnCount() == 3; }},
    {"I alone does nothing", {Letter('I')}, [](const LkScore& s) { return s.columnCount() == 4; }},
    {"Ctrl+I inserts the play range",
     {kControl, Letter('I')},
     [](const LkScore& s) { return s.columnCount() == 8; }},
    {"V alone does nothing", {Letter('V')}, [](const LkScore& s) { return s.columnCount() == 4; }},
    {"Ctrl+V pastes the play range",
     {kControl, Letter('V')},
     [](const LkScore& s) { return s.columnCount() == 5 && s.columns[1].notes[0].pitch == 64; }},
    {"1 is C4", {Letter('1')}, [](const LkScore& s) { return s.columns[1].notes[0].pitch == 60; }},
    {"5 is G4", {Letter('5')}, [](const LkScore& s) { return s.columns[1].notes[0].pitch == 67; }},
    {"8 is C5", {Letter('8')}, [](const LkScore& s) { return s.columns[1].notes[0].pitch == 72; }},
    {"0 is E5", {Letter('0')}, [](const LkScore& s) { return s.columns[1].notes[0].pitch == 76; }},
    {"Shift+9 is D5",
     {kShift, Letter('9')},
     [](const LkScore& s) { return s.columns[1].notes[0].pitch == 74; }},
    {"keypad 1 is no digit",
     {0x61},
     [](const LkScore& s) { return s.columns[1].notes[0].pitch == 65; }},
};

TEST_F(LkKeyboardControllerTest, StaffSheetTable) {
  for (const KeyCase& c : kStaffSheetCases) {
    score.clear();
    for (uint8_t pitch : {64, 65, 67, 69}) score.addColumn(pitch, 4, 0, 0);
    score.cursorColumn = 1;
    // The scrolling rows expect 50 and -50, which hold only when each starts from 0.
    score.scrollY = 0;
    press(c.keys);
    // EXPECT lets the remaining rows run after a failure, and the name tells which one failed.
    EXPECT_TRUE(c.holds(score)) << c.name;
  }
}

TEST_F(LkKeyboardControllerTest, TabSheetTable) {
  const KeyCase cases[] = {
      {"Right", {kRight}, [](const LkScore& s) { return s.cursorColumn == 2; }},
      {"Shift+Right moves, no lengthen",
       {kShift, kRight},
       [](const LkScore& s) { return s.cursorColumn == 2 && s.columns[1].notes[0].length == 4; }},
      {"Ctrl+Right to line end",
       {kControl, kRight},
       [](const LkScore& s) { return s.cursorColumn == 3; }},
      {"Left", {kLeft}, [](const LkScore& s) { return s.cursorColumn == 0; }},
      {"Ctrl+Left to line start",
       {kControl, kLeft},
       [](const LkScore& s) { return s.cursorColumn == 0; }},
      {"Down string", {kDown}, [](const LkScore& s) { return s.cursorString == 3; }},
      {"Up string", {kUp}, [](const LkScore& s) { return s.cursorString == 1; }},
      {"Ctrl+Up as plain", {kControl, kUp}, [](const LkScore& s) { return s.cursorString == 1; }},
      {"Alt+Up scrolls",
       {kAlt, kUp},
       [](const LkScore& s) { return s.cursorString == 2 && s.scrollY == 50; }},
      {"Alt+Down scrolls", {kAlt, kDown}, [](const LkScore& s) { return s.scrollY == -50; }},
      {"M toggles the mute",
       {Letter('M')},
       [](const LkScore& s) { return !s.columns[1].cells[2].muted; }},
      {"digits do nothing",
       {Letter('1')},
       [](const LkScore& s) { return s.columns[1].notes[0].pitch == 65; }},
      {"Delete does nothing", {kDelete}, [](const LkScore& s) { return s.columnCount() == 4; }},
  };
  for (const KeyCase& c : cases) {
    score.clear();
    for (uint8_t pitch : {64, 65, 67, 69}) score.addColumn(pitch, 4, 0, 0);
    score.sheet = 1;
    score.cursorColumn = 1;
    // String 2 leaves room both ways, so Up can reach 1 and Down 3. It is also the cell the mute
    // row looks at.
    score.cursorString = 2;
    score.scrollY = 0;
    press(c.keys);
    EXPECT_TRUE(c.holds(score)) << c.name;
  }
}

TEST_F(LkKeyboardControllerTest, RequestsAndPlayRange) {
  press({kControl, Letter('O')});
  EXPECT_EQ(settings.optionPanelRequest, 1);
  press({kControl, Letter('S')});
  EXPECT_EQ(settings.saveRequest, 1);
  // The cursor is on column 1 here, so S taken as the plain key would have moved the start to 1.
  EXPECT_EQ(score.playStart, 0) << "Ctrl+S must not set the play start";
  press({kControl, Letter('A')});
  EXPECT_EQ(settings.saveAsRequest, 1);
  press({kControl, Letter('N')});
  EXPECT_EQ(settings.newRequest, 1);
  press({Letter('O')});
  press({Letter('N')});
  // One each from Ctrl+S, Ctrl+A and Ctrl+N.
  EXPECT_EQ(settings.saveRequest + settings.saveAsRequest + settings.newRequest, 3);

  score.cursorColumn = 2;
  press({Letter('S')});
  EXPECT_EQ(score.playStart, 2);
  score.cursorColumn = 3;
  press({kControl, Letter('E')});
  // The end is one past the cursor's column: with the start at 2 and the cursor on 3, the range
  // covers columns 2 and 3.
  EXPECT_EQ(score.playEnd, 4);
  press({kSpace});
  EXPECT_EQ(settings.playRequest, 1);
}

TEST_F(LkKeyboardControllerTest, ShiftTabSwitchesTheSheetAndTabAloneDoesNot) {
  press({kTab});
  EXPECT_EQ(score.sheet, 0);
  press({kShift, kTab});
  EXPECT_EQ(score.sheet, 1);
  press({kShift, kTab});
  EXPECT_EQ(score.sheet, 0);
}

TEST_F(LkKeyboardControllerTest, OnlySpaceActsWhilePlayingAndNothingUnderAModalLock) {
  score.mode = LkScoreMode::Playing;
  // Ungated, Ctrl+Right alone would take the cursor to column 3 and Ctrl+S would raise a save
  // request.
  press({kRight, Letter('1'), kControl, Letter('S')});
  EXPECT_EQ(score.cursorColumn, 1);
  EXPECT_EQ(cursorNote().pitch, 65);
  EXPECT_EQ(settings.saveRequest, 0);
  press({kSpace});
  EXPECT_EQ(settings.playRequest, 1);

  settings.playRequest = 0;
  // Back to editing, so that the modal lock is the only gate left; unlike play mode it stops Space
  // as well.
  score.mode = LkScoreMode::Editing;
  settings.modalLock = 1;
  press({kSpace, kRight, Letter('1')});
  EXPECT_EQ(settings.playRequest, 0);
  EXPECT_EQ(score.cursorColumn, 1);
  EXPECT_EQ(cursorNote().pitch, 65);
}

TEST_F(LkKeyboardControllerTest, AHeldKeyActsOnceAndSeveralKeysInAFrameAllAct) {
  input.frame({});
  // Frames are fed directly because press() would put a release between them. Acting on every
  // update would carry the cursor past column 2.
  input.frame({kRight});
  controller.update();
  input.frame({kRight});
  controller.update();
  input.frame({kRight});
  controller.update();
  EXPECT_EQ(score.cursorColumn, 2);

  press({Letter('D'), Letter('M'), Letter('3')});
  EXPECT_EQ(cursorNote().dots, 1);
  EXPECT_EQ(cursorNote().state, kNoteRest);
  // Digits count naturals up from C4, so 3 is E4 (64); the cursor's note was G4 (67) before.
  EXPECT_EQ(cursorNote().pitch, 64);
}

TEST_F(LkKeyboardControllerTest, RightAtTheLastColumnAppendsACopy) {
  score.cursorColumn = 3;
  // An eighth differs from the quarters around it, so the new column's length shows that it was
  // copied from the last one.
  score.columns.edit()[3].notes[0].length = 8;
  score.columns.edit()[3].length = 8;
  press({kRight});
  // ASSERT stops the test here because cursorNote() below needs the appended column to exist.
  ASSERT_EQ(score.columnCount(), 5);
  EXPECT_EQ(score.cursorColumn, 4);
  EXPECT_EQ(cursorNote().pitch, 69);
  EXPECT_EQ(cursorNote().length, 8);
}

}  // namespace
}  // namespace qil
