// The four menus: their button tables, windows and per-frame handling.
#include "menu/LkEditorMenu.hpp"

#include <array>

#include "gui/GUIButton.hpp"
#include "gui/GUIText.hpp"
#include "menu/LkEditorLook.hpp"
#include "platform/Window.hpp"

namespace qil {
namespace {

// The buttons by their place in the tables below.
enum FileButton : size_t {
  kFileNew,
  kFileOpen,
  kFileSave,
  kFileSaveAs,
  kFileScreenShot,
  // Kept last, so its value is the number of entries before it and sizes the table. A button added
  // to the enum without a row in the table still compiles and gets a null label and name.
  kFileButtonCount
};
enum PlayButton : size_t { kPlaying, kSetStart, kSetEnd, kPlayButtonCount };
enum ScoreButton : size_t {
  kSwitchSheet,
  kPitchUp,
  kPitchDown,
  kLengthen,
  kShorten,
  kDot,
  kMute,
  kScoreButtonCount
};
enum AdvancedButton : size_t {
  kInsert,
  kDelete,
  kInsertPlayRange,
  kPastePlayRange,
  kAllPitchUp,
  kAllPitchDown,
  kAdvancedButtonCount
};

// The rows must stand in the order of the enum: rowButton finds a button by its place in the row,
// not by its name.
constexpr std::array<LkMenuButton, kFileButtonCount> kFileButtons{{
    {u"New", u"FileNew", 55},
    {u"Open", u"FileOpen", 55},
    {u"Save", u"FileSave", 55},
    {u"SaveAs", u"FileSaveAs", 55},
    {u"ScreenShot", u"FileScreenShot", 100},
}};

// The first label changes with the mode; the table holds the editing one.
constexpr std::array<LkMenuButton, kPlayButtonCount> kPlayButtons{{
    {u"Play", u"Playing", 60},
    {u"SetStertCursor", u"SetStertCursor", 140},
    {u"SetEndCursor", u"SetEndCursor", 140},
}};

constexpr std::array<LkMenuButton, kScoreButtonCount> kScoreButtons{{
    {u"SwitchSheet", u"SwitchSheet", 90},
    {u"PitchUp", u"PitchUp", 80},
    {u"PitchDown", u"PitchDown", 80},
    {u"Lengthen", u"Lengthen", 80},
    {u"Shorten", u"Shorten", 80},
    {u"Dot", u"Dot", 55},
    {u"Mute", u"Mute", 55},
}};

constexpr std::array<LkMenuButton, kAdvancedButtonCount> kAdvancedButtons{{
    {u"Insert", u"Insert", 55},
    {u"Delete", u"Delete", 55},
    {u"InsertPlayRange", u"InsertPlayRange", 125},
    {u"PastePlayRange", u"PastePlayRange", 125},
    {u"AllPitchUp", u"AllPitchUp", 105},
    {u"AllPitchDown", u"AllPitchDown", 105},
}};

constexpr int32_t kConfirmWidth = 140;

// Gives back one hold on the modal lock, which is a counter. It never takes the count below zero,
// because the menus test for "not 0" and would read a negative count as locked.
void Release(LkSettings& settings) {
  if (settings.modalLock > 0) --settings.modalLock;
}

// Sheet 0 is the staff and sheet 1 the TAB; toggleSheet moves between these two values.
bool OnStaffSheet(const LkScore& score) {
  return score.sheet == 0;
}

}  // namespace

void LkEditorMenuMainBase::show() {
  gui.show(true);
  visible = 1;
}

void LkEditorMenuMainBase::hide() {
  gui.hide();
  visible = 0;
}

void LkEditorMenuMainBase::toggle() {
  if (visible != 0) {
    hide();
  } else {
    show();
  }
}

// Runs the edits one after another on the same score, so when two buttons are pushed in one frame
// the later edit sees what the earlier one left. It tests neither the mode nor the modal lock; the
// calling update must have done so.
void LkEditorMenuMainBase::editPushed(std::span<const ScoreEdit> edits) {
  for (const ScoreEdit& e : edits) {
    if (rowButton(e.button).pushed) e.edit(score_);
  }
}

// Collects the button handles in table order, which is what makes the enum values valid for
// rowButton. Until this has run the row is empty, so init must come before the first update. The
// old handles are dropped first, so a second init does not leave the indexes pointing at the
// earlier window.
void LkEditorMenuMainBase::buildRow(int32_t orderKey, std::span<const LkMenuButton> buttons) {
  gui = GUI(LkMessageWindowStyle(orderKey));
  row_.clear();
  for (const LkMenuButton& button : buttons) {
    gui.add(button.name, GUIButton::Create(button.label, LkMessageWidgetStyle(button.width)));
    row_.push_back(gui.button(button.name).widget);
  }
  gui.setPos(kLkMenuPos.x, kLkMenuPos.y);
  // Goes through hide so that `visible` agrees with the new window; toggle and the tab bar decide
  // by it.
  hide();
}

const std::span<const LkMenuButton> LkEditorMenuMainFile::Buttons() {
  return kFileButtons;
}

void LkEditorMenuMainFile::init(int32_t orderKey) {
  buildRow(orderKey, kFileButtons);
  confirmGui = GUI(LkMessageWindowStyle(orderKey));
  confirmGui.addln(u"Text", GUIText::Create(kConfirmText, LkMessageWidgetStyle(kConfirmWidth)));
  confirmGui.add(u"Yes", GUIButton::Create(u"はい", LkMessageWidgetStyle(kConfirmWidth)));
  confirmGui.add(u"No", GUIButton::Create(u"いいえ", LkMessageWidgetStyle(kConfirmWidth)));
  confirmGui.hide();
  yes_ = confirmGui.button(u"Yes").widget;
  no_ = confirmGui.button(u"No").widget;
}

// The order of the steps matters: the confirmation's buttons are read before the test of the modal
// lock, because showing the confirmation raised that lock itself. With the test first, Yes and No
// could not be reached and the lock would stay held.
void LkEditorMenuMainFile::update() {
  if (score_.mode != LkScoreMode::Editing) return;
  if (yes_->pushed) {
    score_.clear();
    // clear leaves the score without columns, so one has to be added at once for the cursor to
    // stand on: pitch 60, length 4 (a quarter note), no dots, sounding.
    score_.addColumn(60, 4, 0, kNoteSound);
    // Empties the file name too, so the next Save asks for a path and does not overwrite the file
    // of the score just discarded.
    score_.resetFileName();
    confirmGui.hide();
    Release(settings_);
  }
  if (no_->pushed) {
    confirmGui.hide();
    Release(settings_);
  }
  // Tested after the releases above, so an answer that brings the count to 0 lets the row work
  // again in the same frame.
  if (settings_.modalLock != 0) return;
  // newRequest is cleared only here, so a request that arrives while a modal window is open stays
  // pending and is served once the lock is free.
  if (rowButton(kFileNew).pushed || settings_.newRequest == 1) {
    settings_.newRequest = 0;
    confirmGui.setCenter(Window::Center());
    confirmGui.show(true);
    // Paired with the Release under Yes or No. Another way to close this window would have to
    // release the lock as well.
    ++settings_.modalLock;
  }
  // These buttons only raise flags and leave the work to whoever serves the settings' requests;
  // nothing here clears them.
  if (rowButton(kFileOpen).pushed) settings_.openRequest = 1;
  if (rowButton(kFileSave).pushed) settings_.saveRequest = 1;
  if (rowButton(kFileSaveAs).pushed) settings_.saveAsRequest = 1;
  if (rowButton(kFileScreenShot).pushed) settings_.screenshotRequest = 1;
}

const std::span<const LkMenuButton> LkEditorMenuMainPlay::Buttons() {
  return kPlayButtons;
}

void LkEditorMenuMainPlay::init(int32_t orderKey) {
  buildRow(orderKey, kPlayButtons);
}

// The mode is not tested up front, since the first button must also work during playback, when it
// serves as Stop.
void LkEditorMenuMainPlay::update() {
  if (settings_.modalLock != 0) return;
  GUIButton& playing = rowButton(kPlaying);
  // Null in a mode that is neither editing nor playing; the button then keeps the label it had.
  const String* caption = score_.mode == LkScoreMode::Editing   ? &playCaption
                          : score_.mode == LkScoreMode::Playing ? &stopCaption
                                                                : nullptr;
  if (caption && playing.label != *caption) playing.label = *caption;
  // Starting and stopping raise the same flag; which of the two is meant follows from the score's
  // mode.
  if (playing.pushed) settings_.playRequest = 1;
  if (score_.mode != LkScoreMode::Editing) return;
  if (rowButton(kSetStart).pushed) score_.setPlayStart();
  if (rowButton(kSetEnd).pushed) score_.setPlayEnd();
}

const std::span<const LkMenuButton> LkEditorMenuMainScore::Buttons() {
  return kScoreButtons;
}

void LkEditorMenuMainScore::init(int32_t orderKey) {
  buildRow(orderKey, kScoreButtons);
}

void LkEditorMenuMainScore::update() {
  if (settings_.modalLock != 0 || score_.mode != LkScoreMode::Editing) return;
  // Read before the edits run, so a push of SwitchSheet in this frame changes which buttons are
  // enabled only in the next one.
  const bool staff = OnStaffSheet(score_);
  // SwitchSheet and Mute are left out because they work on both sheets.
  for (const size_t index : {kPitchUp, kPitchDown, kLengthen, kShorten, kDot}) {
    rowButton(index).enabled = staff;
  }
  // The lambdas capture nothing, so they convert to plain function pointers and the table can be a
  // compile-time constant. An edit that needs the menu's own state would not fit here.
  static constexpr ScoreEdit kEdits[] = {
      {kSwitchSheet, [](LkScore& s) { s.toggleSheet(); }},
      {kPitchUp, [](LkScore& s) { s.raisePitch(); }},
      {kPitchDown, [](LkScore& s) { s.lowerPitch(); }},
      {kLengthen, [](LkScore& s) { s.lengthenNote(); }},
      {kShorten, [](LkScore& s) { s.shortenNote(); }},
      {kDot, [](LkScore& s) { s.cycleDots(); }},
      {kMute,
       [](LkScore& s) {
         if (s.sheet == 1) {
           s.toggleStringMute();
         } else {
           s.cycleNoteState();
         }
       }},
  };
  editPushed(kEdits);
}

const std::span<const LkMenuButton> LkEditorMenuMainScoreAdvanced::Buttons() {
  return kAdvancedButtons;
}

void LkEditorMenuMainScoreAdvanced::init(int32_t orderKey) {
  buildRow(orderKey, kAdvancedButtons);
}

// Returns before touching the enabled flags while a modal window is open or the score is not being
// edited, so the buttons keep their last state until editing resumes.
void LkEditorMenuMainScoreAdvanced::update() {
  if (settings_.modalLock != 0 || score_.mode != LkScoreMode::Editing) return;
  const bool staff = OnStaffSheet(score_);
  for (size_t index = 0; index < kAdvancedButtonCount; ++index) rowButton(index).enabled = staff;
  // Every button edits the score.
  static constexpr ScoreEdit kEdits[] = {
      {kInsert, [](LkScore& s) { s.insertColumn(); }},
      {kDelete, [](LkScore& s) { s.deleteColumn(); }},
      {kInsertPlayRange, [](LkScore& s) { s.insertPlayRange(); }},
      {kPastePlayRange, [](LkScore& s) { s.pastePlayRange(); }},
      {kAllPitchUp, [](LkScore& s) { s.raiseAllPitches(); }},
      {kAllPitchDown, [](LkScore& s) { s.lowerAllPitches(); }},
  };
  editPushed(kEdits);
}

}  // namespace qil
