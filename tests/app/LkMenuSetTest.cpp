// The tab bar and menus: their command tables, which menu is open, the confirmation before a
// new score, and when buttons are inert.
#include <gtest/gtest.h>

#include <set>
#include <span>
#include <vector>

#include "app/LkEditorTestEngine.hpp"
#include "menu/LkMenuSet.hpp"

namespace qil {
namespace {

using test::IsShown;
using test::Push;

// Pushes buttons by name on a live menu set and reads the outcome back from the settings, the
// score and the windows' visibility. A test frame runs the engine's GUI pass, then the pushes,
// then menus.update(), so a push is answered within its own frame, while the layout of a window it
// opens needs a further engine pass. The menu set shares the score and settings by reference: a
// test plants a mode, lock or request there and looks for the result in the same place. Row turns
// a command table and the window built from it into plain values that can be compared.
struct Row {
  std::u16string label;
  std::u16string name;
  int32_t width;
  friend bool operator==(const Row&, const Row&) = default;
};

std::vector<Row> Rows(std::span<const LkMenuButton> buttons) {
  std::vector<Row> rows;
  for (const LkMenuButton& b : buttons) rows.push_back({b.label, b.name, b.width});
  return rows;
}

// The labels, names and widths a window was built with, in the order added.
std::vector<Row> Built(const GUI& gui, std::span<const LkMenuButton> buttons) {
  // Each button is looked up by its table name, so the label and width come from the window and
  // the name is the table's own. A style without a width gives -1, which avoids reading an empty
  // optional.
  std::vector<Row> rows;
  for (const LkMenuButton& b : buttons) {
    GUIButtonRef ref = gui.button(b.name);
    rows.push_back(
        {ref.label.str(), b.name, ref.style.width.hasValue() ? ref.style.width.value() : -1});
  }
  return rows;
}

class MenuSetTest : public ::testing::Test {
 protected:
  MenuSetTest() {
    score.setTitle(u"Stavelark ver1.02");
    // Keeps the captions the score reports, so that a test can compare the latest one.
    score.setCaptionHandler([this](const String& caption) { captions.push_back(caption); });
    menus.init(126);
  }
  // One frame: the engine's GUI pass, then the pushes this frame shows, then the update.
  template <class F>
  void frame(F pushes) {
    engine.frame();
    pushes();
    menus.update();
  }
  void frame() {
    frame([] {});
  }
  // One flag per menu in the order File, Play, Score, ScoreAdv: {0, 1, 0, 0} means that Play alone
  // is open. A test compares the whole vector, so a second menu left open also fails it.
  std::vector<int32_t> open() const {
    return {menus.fileMenu.isVisible(), menus.playMenu.isVisible(), menus.scoreMenu.isVisible(),
            menus.advancedMenu.isVisible()};
  }

  // The menu set holds references to the score and settings, so both are declared before it and
  // destroyed after it.
  test::EditorTestEngine engine;
  LkSettings settings;
  LkScore score;
  LkMenuSet menus{score, settings};
  std::vector<String> captions;
};

TEST_F(MenuSetTest, WindowsAreBuiltFromTheTablesWithTheEditorLook) {
  EXPECT_EQ(Built(menus.tabBar, LkMenuSet::TabButtons()), Rows(LkMenuSet::TabButtons()));
  EXPECT_EQ(Built(menus.scoreMenu.gui, LkEditorMenuMainScore::Buttons()),
            Rows(LkEditorMenuMainScore::Buttons()));
  // The bar takes the order given to init(), 126, and its menus and the confirmation sit one above
  // it.
  EXPECT_EQ(menus.tabBar.style().order, 126);
  EXPECT_EQ(menus.fileMenu.gui.style().order, 127);
  EXPECT_EQ(menus.fileMenu.confirmGui.style().order, 127);
  EXPECT_EQ(menus.tabBar.style().padding, Padding(1));
  EXPECT_EQ(menus.fileMenu.gui.style().shadowColor.value().a, 0.0);
  EXPECT_TRUE(IsShown(menus.tabBar));
  EXPECT_EQ(open(), (std::vector<int32_t>{0, 0, 0, 0}));
  EXPECT_FALSE(IsShown(menus.fileMenu.gui));
  EXPECT_FALSE(IsShown(menus.fileMenu.confirmGui));
  // Positions are read only after an engine pass has laid the windows out.
  engine.frame();
  EXPECT_EQ(menus.tabBar.getRect().x, 0);
  EXPECT_EQ(menus.playMenu.gui.getRect().y, 28);
  EXPECT_EQ(menus.fileMenu.confirmGui.text(u"Text").text,
            String(LkEditorMenuMainFile::kConfirmText));
  EXPECT_EQ(menus.fileMenu.confirmGui.button(u"Yes").label, String(u"はい"));
  EXPECT_EQ(menus.fileMenu.confirmGui.button(u"No").label, String(u"いいえ"));
}

// What the tables mean in the editor's 768 x 480 window: each window's buttons have names of
// their own (a look-up by name finds each one) and show their labels, and the tab bar and
// every menu are one row of buttons that fits the window's width.
TEST_F(MenuSetTest, EachTableIsOneRowOfNamedButtonsThatFitsTheWindow) {
  struct Table {
    const char16_t* tab;  // the tab that opens the window; none for the bar itself
    const GUI& gui;
    std::span<const LkMenuButton> buttons;
  };
  const Table tables[] = {
      {nullptr, menus.tabBar, LkMenuSet::TabButtons()},
      {u"File", menus.fileMenu.gui, LkEditorMenuMainFile::Buttons()},
      {u"Play", menus.playMenu.gui, LkEditorMenuMainPlay::Buttons()},
      {u"Score", menus.scoreMenu.gui, LkEditorMenuMainScore::Buttons()},
      {u"ScoreAdv", menus.advancedMenu.gui, LkEditorMenuMainScoreAdvanced::Buttons()}};
  engine.frame();
  const Rect bar = menus.tabBar.getRect();
  for (const Table& table : tables) {
    SCOPED_TRACE(table.tab ? ToUTF8(String(table.tab)) : std::string("tab bar"));
    if (table.tab) {
      // The push opens the menu in update(), after this frame's GUI pass, so the engine runs once
      // more before the window is measured.
      frame([&] { Push(menus.tabBar, table.tab); });
      engine.frame();
      ASSERT_TRUE(IsShown(table.gui));
    }
    std::set<std::u16string> names;
    for (const LkMenuButton& b : table.buttons) {
      // insert() reports false in second for a name already in the set, which is how a duplicate
      // within one window is caught. The set is new for each table, so two windows may share a
      // name.
      EXPECT_TRUE(names.insert(std::u16string(b.name)).second);
      EXPECT_FALSE(std::u16string(b.label).empty());
      EXPECT_EQ(table.gui.button(b.name).label, String(b.label));
    }
    const Rect window = table.gui.getRect();
    EXPECT_GT(window.w, 0);
    EXPECT_LE(window.x + window.w, 768);
    EXPECT_EQ(window.h, bar.h);  // one row of buttons, as the bar
    // A second push on the same tab closes the menu again, so the next table starts with none
    // open.
    if (table.tab) frame([&] { Push(menus.tabBar, table.tab); });
  }
}

TEST_F(MenuSetTest, AClickOnATabOpensItsMenu) {
  // Tab boxes: 1 + (1 + 1 + width + 1 + 1) each; Play spans 70..139.
  engine.frame();
  // x = 104 is about the middle of Play's span. The button is down for one frame and up for the
  // next, which together make the click.
  engine.input.moveTo(104, 12);
  engine.input.setLeft(true);
  frame();
  engine.input.setLeft(false);
  frame();
  EXPECT_EQ(open(), (std::vector<int32_t>{0, 1, 0, 0}));
}

TEST_F(MenuSetTest, AtMostOneMenuIsOpen) {
  frame([&] { Push(menus.tabBar, u"File"); });
  EXPECT_EQ(open(), (std::vector<int32_t>{1, 0, 0, 0}));
  EXPECT_TRUE(IsShown(menus.fileMenu.gui));
  // The tab of the open menu works as a toggle, while another tab swaps the menus within one
  // frame.
  frame([&] { Push(menus.tabBar, u"File"); });
  EXPECT_EQ(open(), (std::vector<int32_t>{0, 0, 0, 0}));
  frame([&] { Push(menus.tabBar, u"File"); });
  frame([&] { Push(menus.tabBar, u"Play"); });
  EXPECT_EQ(open(), (std::vector<int32_t>{0, 1, 0, 0}));
  frame([&] { Push(menus.tabBar, u"ScoreAdv"); });
  EXPECT_EQ(open(), (std::vector<int32_t>{0, 0, 0, 1}));
  // Option has no menu of its own: it leaves a request in the settings, and the menu that was open
  // stays open.
  frame([&] { Push(menus.tabBar, u"Option"); });
  EXPECT_EQ(settings.optionPanelRequest, 1);
  EXPECT_EQ(open(), (std::vector<int32_t>{0, 0, 0, 1}));
}

TEST_F(MenuSetTest, TabsAreInertWhilePlayingOrModal) {
  // Each pair sets off one condition alone, playing without a lock and then a lock without
  // playing, so either must be enough to make the tabs inert.
  for (auto [mode, lock] :
       {std::pair{LkScoreMode::Playing, 0}, std::pair{LkScoreMode::Editing, 1}}) {
    score.mode = mode;
    settings.modalLock = lock;
    frame([&] {
      Push(menus.tabBar, u"File");
      Push(menus.tabBar, u"Option");
    });
    EXPECT_EQ(open(), (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(settings.optionPanelRequest, 0);
  }
}

TEST_F(MenuSetTest, PageScreenshotsHideEverythingAndTheBarReturnsAlone) {
  frame([&] { Push(menus.tabBar, u"Score"); });
  // Entering the capture closes the open Score menu instead of merely hiding it, which is why only
  // the bar is back once editing resumes.
  score.mode = LkScoreMode::PageScreenshots;
  frame();
  EXPECT_FALSE(IsShown(menus.tabBar));
  EXPECT_EQ(open(), (std::vector<int32_t>{0, 0, 0, 0}));
  score.mode = LkScoreMode::Editing;
  frame();
  EXPECT_TRUE(IsShown(menus.tabBar));
  EXPECT_EQ(open(), (std::vector<int32_t>{0, 0, 0, 0}));
}

TEST_F(MenuSetTest, FileButtonsSetTheirRequests) {
  // No tab was pushed, so the File menu is still closed, yet its buttons are answered. The four
  // pushes arrive in one frame and each must set its own request without displacing another.
  frame([&] {
    Push(menus.fileMenu.gui, u"FileOpen");
    Push(menus.fileMenu.gui, u"FileSave");
    Push(menus.fileMenu.gui, u"FileSaveAs");
    Push(menus.fileMenu.gui, u"FileScreenShot");
  });
  EXPECT_EQ(settings.openRequest, 1);
  EXPECT_EQ(settings.saveRequest, 1);
  EXPECT_EQ(settings.saveAsRequest, 1);
  EXPECT_EQ(settings.screenshotRequest, 1);
}

TEST_F(MenuSetTest, NewAsksFirstAndYesLeavesOneQuarterC4WithoutName) {
  // A fresh score already has one column, so this makes two, and a drop back to one shows that the
  // score was replaced.
  score.addColumn(64, 8, 0, kNoteSound);
  score.setFilePath(u"/tmp/song.csv");
  frame([&] { Push(menus.fileMenu.gui, u"FileNew"); });
  EXPECT_TRUE(IsShown(menus.fileMenu.confirmGui));
  EXPECT_EQ(settings.modalLock, 1);
  // Asking changes nothing yet: both columns remain until Yes is pushed.
  EXPECT_EQ(score.columnCount(), 2);
  // Centred on the 640 x 480 window.
  engine.frame();
  const Rect r = menus.fileMenu.confirmGui.getRect();
  // The tolerance of one pixel allows for a window size that does not halve evenly.
  EXPECT_NEAR(r.x + r.w / 2, 320, 1);
  EXPECT_NEAR(r.y + r.h / 2, 240, 1);
  // The lock stops every other button meanwhile.
  frame([&] {
    Push(menus.tabBar, u"File");
    Push(menus.fileMenu.gui, u"FileSave");
  });
  EXPECT_EQ(settings.saveRequest, 0);
  EXPECT_EQ(open(), (std::vector<int32_t>{0, 0, 0, 0}));

  frame([&] { Push(menus.fileMenu.confirmGui, u"Yes"); });
  EXPECT_FALSE(IsShown(menus.fileMenu.confirmGui));
  EXPECT_EQ(settings.modalLock, 0);
  // ASSERT stops the test here if the count is wrong, before columns[0] is indexed.
  ASSERT_EQ(score.columnCount(), 1);
  EXPECT_EQ(score.columns[0].notes[0].pitch, 60);
  EXPECT_EQ(score.columns[0].notes[0].length, 4);
  EXPECT_TRUE(score.fileName.empty());
  // With the file name emptied, the caption ends right after the separator that follows the title.
  EXPECT_EQ(captions.back(), String(u"Stavelark ver1.02 - "));
}

TEST_F(MenuSetTest, CtrlNShowsTheSameConfirmationAndNoKeepsTheScore) {
  score.addColumn(64, 8, 0, kNoteSound);
  // The keyboard route enters through a request instead of a button. It is taken in the same
  // update, so the question is not asked again in the next frame.
  settings.newRequest = 1;
  frame();
  EXPECT_EQ(settings.newRequest, 0);
  EXPECT_TRUE(IsShown(menus.fileMenu.confirmGui));
  EXPECT_EQ(settings.modalLock, 1);
  frame([&] { Push(menus.fileMenu.confirmGui, u"No"); });
  EXPECT_FALSE(IsShown(menus.fileMenu.confirmGui));
  EXPECT_EQ(settings.modalLock, 0);
  EXPECT_EQ(score.columnCount(), 2);
}

TEST_F(MenuSetTest, PlayButtonReadsStopWhilePlayingAndStillRequests) {
  frame();
  EXPECT_EQ(menus.playMenu.gui.button(u"Playing").label, String(u"Play"));
  score.mode = LkScoreMode::Playing;
  score.cursorColumn = 0;
  frame([&] {
    Push(menus.playMenu.gui, u"Playing");
    Push(menus.playMenu.gui, u"SetEndCursor");
  });
  EXPECT_EQ(menus.playMenu.gui.button(u"Playing").label, String(u"Stop"));
  EXPECT_EQ(settings.playRequest, 1);
  // The end of the play range is exclusive: with the cursor on column 0 it becomes 0 + 1 = 1. Both
  // buttons work during playback.
  EXPECT_EQ(score.playEnd, 1);
  // Page capture leaves the label alone, so it still shows the text from playback.
  score.mode = LkScoreMode::PageScreenshots;
  frame();
  EXPECT_EQ(menus.playMenu.gui.button(u"Playing").label, String(u"Stop"));
  score.mode = LkScoreMode::Editing;
  score.addColumn(62, 4, 0, kNoteSound);
  score.addColumn(64, 4, 0, kNoteSound);
  score.cursorColumn = 1;
  frame([&] { Push(menus.playMenu.gui, u"SetStertCursor"); });
  // The start button moves the play position along with the range start, both to the cursor's
  // column 1.
  EXPECT_EQ(score.playStart, 1);
  EXPECT_EQ(score.playColumn, 1);
}

TEST_F(MenuSetTest, ScoreButtonsFollowTheSheet) {
  score.addColumn(64, 4, 0, kNoteSound);
  frame([&] { Push(menus.scoreMenu.gui, u"PitchUp"); });
  // The added column does not take the cursor, so the edits land on column 0: one semitone up from
  // 60 is 61, and shortening a quarter turns length 4 into 8.
  EXPECT_EQ(score.columns[0].notes[0].pitch, 61);
  frame([&] { Push(menus.scoreMenu.gui, u"Shorten"); });
  EXPECT_EQ(score.columns[0].notes[0].length, 8);
  frame([&] { Push(menus.scoreMenu.gui, u"Mute"); });
  EXPECT_EQ(score.columns[0].notes[0].state, kNoteRest);
  EXPECT_TRUE(menus.scoreMenu.gui.button(u"Dot").enabled);
  EXPECT_TRUE(menus.advancedMenu.gui.button(u"Insert").enabled);

  frame([&] { Push(menus.scoreMenu.gui, u"SwitchSheet"); });
  EXPECT_EQ(score.sheet, 1);
  // The sheet changed inside the last update, so one more frame lets the enabled flags follow it.
  frame();
  for (const char16_t* name : {u"PitchUp", u"PitchDown", u"Lengthen", u"Shorten", u"Dot"}) {
    EXPECT_FALSE(menus.scoreMenu.gui.button(name).enabled) << String(name);
  }
  EXPECT_TRUE(menus.scoreMenu.gui.button(u"Mute").enabled);
  for (const LkMenuButton& b : LkEditorMenuMainScoreAdvanced::Buttons()) {
    EXPECT_FALSE(menus.advancedMenu.gui.button(b.name).enabled) << String(b.name);
  }
  score.cursorString = 2;
  // On the TAB sheet Mute acts on the cell under the cursor, here string 2 of column 0, which
  // becomes unmuted. The staff note keeps the rest state it was given earlier.
  frame([&] { Push(menus.scoreMenu.gui, u"Mute"); });
  EXPECT_FALSE(score.columns[0].cells[2].muted);
  EXPECT_EQ(score.columns[0].notes[0].state, kNoteRest);
}

TEST_F(MenuSetTest, AdvancedButtonsEditOnTheStaffSheetOnly) {
  score.addColumn(64, 4, 0, kNoteSound);
  frame([&] { Push(menus.advancedMenu.gui, u"Insert"); });
  EXPECT_EQ(score.columnCount(), 3);
  frame([&] { Push(menus.advancedMenu.gui, u"AllPitchUp"); });
  // The insertion moved the added column from index 1 to 2, and raising every pitch takes its 64
  // to 65.
  EXPECT_EQ(score.columns[2].notes[0].pitch, 65);
  frame([&] { Push(menus.advancedMenu.gui, u"Delete"); });
  EXPECT_EQ(score.columnCount(), 2);
  score.mode = LkScoreMode::Playing;
  // During playback the same push is ignored, so the count stays at 2.
  frame([&] { Push(menus.advancedMenu.gui, u"Delete"); });
  EXPECT_EQ(score.columnCount(), 2);
}

}  // namespace
}  // namespace qil
