// The option, score-parameter and selected-note panels: opening and the modal lock, the
// check boxes both ways, field commits with their clamps, and the pitch rows.
#include <gtest/gtest.h>

#include <functional>

#include "app/LkEditorTestEngine.hpp"
#include "panel/LkMainMenu.hpp"

namespace qil {
namespace {

using test::IsShown;
using test::Push;

// Runs the whole main menu without a mouse: each frame does the engine's GUI pass, then lets the
// test alter widgets or keys, then calls menu.update(), which reacts to them. The panels share the
// score, settings and pitch table by reference, so values travel both ways: a commit or check box
// writes into them, and a change made there shows up in the texts and fields at the next update.
// The option panel owns the other two panels, and settings.modalLock tells whether one of the
// locking panels is open. Field edits depend on order, since focus must be seen before its loss
// can commit anything.
class PanelsTest : public ::testing::Test {
 protected:
  PanelsTest() { menu.init(); }
  LkOptionPanel& option() { return menu.optionPanel; }
  LkScoreParamPanel& param() { return menu.optionPanel.scoreParamPanel; }
  LkSelectedNotePanel& note() { return menu.optionPanel.selectedNotePanel; }

  template <class F>
  void frame(F afterGuiPass) {
    engine.frame();
    afterGuiPass();
    menu.update();
  }
  void frame() {
    frame([] {});
  }
  void pressO() {
    // The key goes down after the GUI pass and up after update(), so exactly one update sees it
    // and a later call counts as a new press.
    frame([&] { engine.input.setKey(LkOptionPanel::kOpenKey, true); });
    engine.input.setKey(LkOptionPanel::kOpenKey, false);
  }
  // The fields keep the focus only in a shown window.
  void openParams() {
    // Opens the panel directly, without going through the option panel's button.
    param().open();
    frame();
  }
  // Focus in, type, focus out: the commit comes in the frame after the focus left.
  void edit(const String& name, const String& text) {
    // Two frames are needed because the commit hangs on a change of focus: update() has to see the
    // field focused once before it sees it unfocused. The text and the loss of focus then reach
    // the same update, so the result can be checked as soon as edit() returns.
    frame([&] { param().gui.textField(name).active = true; });
    frame([&] {
      GUITextFieldRef field = param().gui.textField(name);
      field.setText(text);
      field.active = false;
    });
  }
  String fieldText(const String& name) { return param().gui.textField(name).text(); }
  void check(const char16_t* name, bool on) {
    frame([&] {
      GUICheckBoxRef box = option().gui.checkBox(name);
      // Sets the item and its change mark together, as no click does it here. This works on the
      // widget itself, so the option panel need not be open.
      box.widget->items[0].checked = on;
      box.widget->hasChanged = true;
    });
  }

  test::EditorTestEngine engine;
  LkSettings settings;
  LkScore score;
  LkPitchTable pitches;
  // The menu keeps references to the three objects above it, so they must be built before it and
  // outlive it.
  LkMainMenu menu{score, settings, pitches};
};

TEST_F(PanelsTest, BuiltHiddenWithTheirTitlesOrdersAndPlaces) {
  EXPECT_FALSE(IsShown(option().gui));
  EXPECT_FALSE(IsShown(param().gui));
  EXPECT_FALSE(IsShown(note().gui));
  EXPECT_EQ(option().gui.getTitle(), String(u"Option"));
  EXPECT_EQ(param().gui.getTitle(), String(u"楽譜情報"));
  EXPECT_EQ(note().gui.getTitle(), String(u"選択ノート情報"));
  EXPECT_EQ(option().gui.style().order, 127);
  EXPECT_EQ(param().gui.style().order, 128);
  EXPECT_EQ(note().gui.style().order, 128);
  EXPECT_EQ(menu.menuSet.tabBar.style().order, 126);
  EXPECT_EQ(option().gui.style().padding, Padding(2));
  EXPECT_EQ(param().gui.style().padding, Padding(1));
  EXPECT_EQ(note().gui.getRect().x, 640);
  EXPECT_EQ(note().gui.getRect().y, 0);
  // Four fields for tempo, the two halves of the time signature and the string count, plus one
  // pitch field for each of up to twelve strings.
  EXPECT_EQ(param().editingFields.size(), 4u + 12u);
  EXPECT_EQ(param().gui.textField(u"TabStringPitch11").widget->maxLength.value(), 3u);
  // Field names count strings from 0 and the labels from 1, so index 6 is labelled as string 7.
  EXPECT_EQ(param().gui.text(u"TabStringPitchText6").text, String(u"　弦7:"));
}

TEST_F(PanelsTest, OKeyOpensOnceAndTheLockReturnsToZero) {
  pressO();
  EXPECT_TRUE(IsShown(option().gui));
  EXPECT_EQ(settings.modalLock, 1);
  // A second press while the panel is open must not add to the lock, or a single Close would leave
  // it above 0.
  pressO();
  EXPECT_EQ(settings.modalLock, 1);
  EXPECT_EQ(option().gui.text(u"WindowSize").text, String(u"640:480"));

  // The lock passes to the score-parameter panel without dropping to 0.
  frame([&] { Push(option().gui, u"ScoreParamGuiShow"); });
  EXPECT_FALSE(IsShown(option().gui));
  EXPECT_TRUE(IsShown(param().gui));
  EXPECT_EQ(settings.modalLock, 1);
  // The lock held by the score-parameter panel also keeps the O key from opening the option panel
  // on top of it.
  pressO();
  EXPECT_FALSE(IsShown(option().gui));
  frame([&] { Push(param().gui, u"Close"); });
  EXPECT_FALSE(IsShown(param().gui));
  EXPECT_EQ(settings.modalLock, 0);

  // A second round, closed this time from the option panel itself, shows that the lock was fully
  // released and can be taken again.
  pressO();
  frame([&] { Push(option().gui, u"Close"); });
  EXPECT_FALSE(IsShown(option().gui));
  EXPECT_EQ(settings.modalLock, 0);
}

TEST_F(PanelsTest, NotWhilePlayingButARequestWaitsForTheStop) {
  score.mode = LkScoreMode::Playing;
  // A key press during playback is dropped, whereas a request stays at 1 and is taken in the first
  // update after playback stops.
  pressO();
  EXPECT_FALSE(IsShown(option().gui));
  settings.optionPanelRequest = 1;
  frame();
  EXPECT_FALSE(IsShown(option().gui));
  EXPECT_EQ(settings.optionPanelRequest, 1);
  score.mode = LkScoreMode::Editing;
  frame();
  EXPECT_TRUE(IsShown(option().gui));
  EXPECT_EQ(settings.optionPanelRequest, 0);
  EXPECT_EQ(settings.modalLock, 1);
}

TEST_F(PanelsTest, CheckBoxesSetTheFlagsAndFollowThemBack) {
  check(u"DrawTabScore", false);
  EXPECT_FALSE(settings.drawTabScore);
  check(u"EquivalentTabNote", true);
  EXPECT_TRUE(settings.equivalentTabNote);
  // Changed elsewhere (an opened file): the boxes follow in the next frame.
  settings.drawStaffNotation = false;
  settings.hideMuteTabNote = true;
  frame();
  EXPECT_FALSE(option().gui.checkBox(u"DrawStaffNotation").checked(0));
  EXPECT_TRUE(option().gui.checkBox(u"HideMuteTabNote").checked(0));

  check(u"MenuColorWhite", true);
  EXPECT_EQ(settings.colorMode, 1);
  check(u"MenuColorWhite", false);
  EXPECT_EQ(settings.colorMode, 0);
  // This box follows an outside change in one direction only: switching to white ticks it, but
  // switching back leaves the tick, although colorMode is then 0.
  settings.setColorMode(true);
  frame();
  EXPECT_TRUE(option().gui.checkBox(u"MenuColorWhite").checked(0));
  settings.setColorMode(false);
  frame();
  EXPECT_TRUE(option().gui.checkBox(u"MenuColorWhite").checked(0));  // left as it was
}

TEST_F(PanelsTest, SelectedNotePanelFollowsItsFlagAndTheCursor) {
  score.clear();
  score.addColumn(61, 4, 0, kNoteSound);
  score.addColumn(64, 16, 2, kNoteSound);
  score.cursorColumn = 1;
  // The flag, not the option panel's visibility, decides whether the note panel is shown.
  check(u"MenuShow", true);
  EXPECT_TRUE(settings.showSelectNoteMenu);
  EXPECT_TRUE(IsShown(note().gui));
  // The texts describe the cursor's column, index 1: pitch 64 reads E4, since 60 is C4, with
  // length 16 and two dots.
  EXPECT_EQ(note().gui.text(u"ScorePitch").text, String(u"E4"));
  EXPECT_EQ(note().gui.text(u"PhoneticValue").text, String(u"16"));
  EXPECT_EQ(note().gui.text(u"Dot").text, String(u"2"));
  EXPECT_EQ(note().gui.text(u"PhoneticValueText").text, String(u" 音価："));

  // Page capture hides the panel but leaves the flag set, so the panel comes back by itself when
  // editing resumes.
  score.mode = LkScoreMode::PageScreenshots;
  frame();
  EXPECT_FALSE(IsShown(note().gui));
  EXPECT_TRUE(settings.showSelectNoteMenu);
  score.mode = LkScoreMode::Editing;
  frame();
  EXPECT_TRUE(IsShown(note().gui));

  settings.showSelectNoteMenu = false;  // an opened file
  frame();
  EXPECT_FALSE(IsShown(note().gui));
  EXPECT_FALSE(option().gui.checkBox(u"MenuShow").checked(0));
}

TEST_F(PanelsTest, FieldCommitsAreClampedAndShownBack) {
  openParams();
  struct Case {
    const char16_t* field;
    const char16_t* typed;
    const char16_t* shown;
  };
  // The cases run in order on one score, so the values checked after the loop come from the last
  // case for each field. An empty tempo counts as too low and becomes 10, while a string count is
  // held between 1 and 12: 40 gives 12 and 0 gives 1.
  const Case cases[] = {
      {u"BpmNum", u"5", u"10"},
      {u"BpmNum", u"300", u"300"},
      {u"BpmNum", u"", u"10"},
      {u"TempoNumeratorText", u"0", u"1"},
      {u"TempoNumeratorText", u"3", u"3"},
      {u"TempoDenominatorText", u"8", u"8"},
      {u"TabStringNum", u"40", u"12"},
      {u"TabStringNum", u"0", u"1"},
  };
  for (const Case& c : cases) {
    edit(c.field, c.typed);
    EXPECT_EQ(fieldText(c.field), String(c.shown)) << String(c.field) << " " << String(c.typed);
  }
  EXPECT_EQ(score.bpm, 10);
  EXPECT_EQ(score.measureNumerator, 3);
  EXPECT_EQ(score.measureDenominator, 8);
  EXPECT_EQ(settings.stringCount, 1);
  edit(u"TabStringPitch0", u"A2");
  // Names are read with C4 as 60, so A2 is 60 - 24 + 9 = 45. String 0 can still be edited with the
  // count at 1.
  EXPECT_EQ(settings.tuning[0], 45);
  EXPECT_EQ(fieldText(u"TabStringPitch0"), String(u"A2"));
}

TEST_F(PanelsTest, StringCountEnablesAndEmptiesThePitchFields) {
  openParams();
  edit(u"TabStringNum", u"8");
  EXPECT_EQ(settings.stringCount, 8);
  // A count of 8 enables the fields 0 to 7, so field 8 is the first one disabled.
  EXPECT_TRUE(param().gui.textField(u"TabStringPitch7").enabled);
  EXPECT_EQ(fieldText(u"TabStringPitch6"), String(u"C4"));
  EXPECT_EQ(fieldText(u"TabStringPitch5"), String(u"E3"));
  EXPECT_FALSE(param().gui.textField(u"TabStringPitch8").enabled);

  // A field being edited when the count changes is left as it is.
  frame([&] { param().gui.textField(u"TabStringPitch5").active = true; });
  // With 4 strings the fields from 4 on are emptied and disabled, but field 5 has the focus and
  // keeps what is typed into it.
  settings.stringCount = 4;  // an opened file
  frame([&] { param().gui.textField(u"TabStringPitch5").setText(u"G2"); });
  EXPECT_EQ(fieldText(u"TabStringPitch5"), String(u"G2"));
  EXPECT_EQ(fieldText(u"TabStringPitch4"), String());
  EXPECT_FALSE(param().gui.textField(u"TabStringPitch4").enabled);
  EXPECT_EQ(fieldText(u"TabStringNum"), String(u"4"));
}

TEST_F(PanelsTest, SyncFieldNeverOverwritesAFieldBeingEdited) {
  openParams();
  frame([&] { param().gui.textField(u"BpmNum").active = true; });
  frame([&] { param().gui.textField(u"BpmNum").setText(u"9"); });
  score.setBpm(140);
  // Sets the focus again before update(), so the field still counts as being edited. Its "9" is
  // neither replaced by 140 nor committed to the score.
  frame([&] { param().gui.textField(u"BpmNum").active = true; });
  EXPECT_EQ(fieldText(u"BpmNum"), String(u"9"));
  EXPECT_EQ(score.bpm, 140);
}

TEST_F(PanelsTest, FocusWithoutTypingLeavesALowTuningAlone) {
  openParams();
  // "CS_1" is cut to three characters in its field; re-reading that text would retune.
  settings.tuning[0] = 1;
  frame();
  EXPECT_EQ(fieldText(u"TabStringPitch0"), String(u"CS_"));
  // The focus comes and goes with the text unchanged, so nothing may be committed. The extra frame
  // that follows would reveal a late write to the tuning.
  frame([&] { param().gui.textField(u"TabStringPitch0").active = true; });
  frame([&] { param().gui.textField(u"TabStringPitch0").active = false; });
  frame();
  EXPECT_EQ(settings.tuning[0], 1);
  EXPECT_EQ(fieldText(u"TabStringPitch0"), String(u"CS_"));
}

// The texts the panels keep showing follow a value changed elsewhere in the next frame,
// however long they showed the last one, and one written over elsewhere is shown again.
TEST_F(PanelsTest, ShownValuesFollowTheirValuesInTheNextFrame) {
  score.clear();
  score.addColumn(61, 4, 0, kNoteSound);
  score.addColumn(64, 16, 2, kNoteSound);
  score.cursorColumn = 0;
  const auto optionText = [&](const char16_t* name) { return option().gui.text(name).text; };
  const auto noteText = [&](const char16_t* name) { return note().gui.text(name).text; };
  // Each case changes one thing and reads back the text that should follow. They share one state
  // in order: the overwritten tuning field returns to A2 because the case before set that tuning
  // to 45, and the lengthened note is on the cursor only after the cursor case. Several texts are
  // joined into one string, so "E4162" is E4, 16 and 2.
  struct Case {
    const char* name;
    std::function<void()> change;
    std::function<String()> shown;
    String expected;
  } cases[] = {
      {"a new window size",
       [&] {
         engine.window().resize({800, 600});
       },
       [&] { return optionText(u"WindowSize"); }, u"800:600"},
      {"another tempo", [&] { score.setBpm(150); }, [&] { return fieldText(u"BpmNum"); }, u"150"},
      {"another time signature", [&] { score.setMeasure(6, 8); },
       [&] { return fieldText(u"TempoNumeratorText") + fieldText(u"TempoDenominatorText"); },
       u"68"},
      {"another string count", [&] { settings.stringCount = 5; },
       [&] { return fieldText(u"TabStringNum"); }, u"5"},
      {"another tuning", [&] { settings.tuning[2] = 45; },
       [&] { return fieldText(u"TabStringPitch2"); }, u"A2"},
      {"a tuning field written over",
       [&] { param().gui.textField(u"TabStringPitch2").setText(u"x"); },
       [&] { return fieldText(u"TabStringPitch2"); }, u"A2"},
      {"the cursor on another note", [&] { score.cursorColumn = 1; },
       [&] { return noteText(u"ScorePitch") + noteText(u"PhoneticValue") + noteText(u"Dot"); },
       u"E4162"},
      {"the note lengthened", [&] { score.columns.edit()[1].notes[0].length = 8; },
       [&] { return noteText(u"PhoneticValue"); }, u"8"},
      {"a note text written over", [&] { note().gui.text(u"Dot").text = u"x"; },
       [&] { return noteText(u"Dot"); }, u"2"},
  };
  // Idle frames first, so the old values have been on show for a while and a change has to be
  // noticed against them.
  for (int k = 0; k < 3; ++k) frame();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    frame();
    EXPECT_EQ(c.shown(), c.expected);
    // A second frame without any change checks that the new text stays put.
    frame();
    EXPECT_EQ(c.shown(), c.expected);
  }
}

TEST_F(PanelsTest, SetTitleNamesTheScoreAndTheWindow) {
  // The main menu passes the title on to the score it refers to.
  menu.setTitle(u"Stavelark ver1.02");
  EXPECT_EQ(score.title, String(u"Stavelark ver1.02"));
}

}  // namespace
}  // namespace qil
