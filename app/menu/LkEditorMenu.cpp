// The four menus: their button tables, windows and per-frame handling.
#include "menu/LkEditorMenu.hpp"

#include <array>

#include "gui/GUIButton.hpp"
#include "gui/GUIText.hpp"
#include "menu/LkEditorLook.hpp"
#include "platform/Window.hpp"

namespace qil {
namespace {

constexpr std::array<LkMenuButton, 5> kFileButtons{{
    {u"New", u"FileNew", 55},
    {u"Open", u"FileOpen", 55},
    {u"Save", u"FileSave", 55},
    {u"SaveAs", u"FileSaveAs", 55},
    {u"ScreenShot", u"FileScreenShot", 100},
}};

// The first label changes with the mode; the table holds the editing one.
constexpr std::array<LkMenuButton, 3> kPlayButtons{{
    {u"Play", u"Playing", 60},
    {u"SetStertCursor", u"SetStertCursor", 140},
    {u"SetEndCursor", u"SetEndCursor", 140},
}};

constexpr std::array<LkMenuButton, 7> kScoreButtons{{
    {u"SwitchSheet", u"SwitchSheet", 90},
    {u"PitchUp", u"PitchUp", 80},
    {u"PitchDown", u"PitchDown", 80},
    {u"Lengthen", u"Lengthen", 80},
    {u"Shorten", u"Shorten", 80},
    {u"Dot", u"Dot", 55},
    {u"Mute", u"Mute", 55},
}};

constexpr std::array<LkMenuButton, 6> kAdvancedButtons{{
    {u"Insert", u"Insert", 55},
    {u"Delete", u"Delete", 55},
    {u"InsertPlayRange", u"InsertPlayRange", 125},
    {u"PastePlayRange", u"PastePlayRange", 125},
    {u"AllPitchUp", u"AllPitchUp", 105},
    {u"AllPitchDown", u"AllPitchDown", 105},
}};

constexpr int32_t kConfirmWidth = 140;

bool Pushed(const GUI& gui, const char16_t* name) {
  return gui.button(name).pushed();
}

void Release(LkSettings& settings) {
  if (settings.modalLock > 0) --settings.modalLock;
}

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

void LkEditorMenuMainBase::buildRow(int32_t orderKey, std::span<const LkMenuButton> buttons) {
  gui = GUI(LkMessageWindowStyle(orderKey));
  for (const LkMenuButton& button : buttons) {
    gui.add(button.name, GUIButton::Create(button.label, LkMessageWidgetStyle(button.width)));
  }
  gui.setPos(kLkMenuPos.x, kLkMenuPos.y);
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
}

void LkEditorMenuMainFile::update() {
  if (score_.mode != LkScoreMode::Editing) return;
  if (Pushed(confirmGui, u"Yes")) {
    score_.clear();
    score_.addColumn(60, 4, 0, kNoteSound);
    score_.resetFileName();
    confirmGui.hide();
    Release(settings_);
  }
  if (Pushed(confirmGui, u"No")) {
    confirmGui.hide();
    Release(settings_);
  }
  if (settings_.modalLock != 0) return;
  if (Pushed(gui, u"FileNew") || settings_.newRequest == 1) {
    settings_.newRequest = 0;
    confirmGui.setCenter(Window::Center());
    confirmGui.show(true);
    ++settings_.modalLock;
  }
  if (Pushed(gui, u"FileOpen")) settings_.openRequest = 1;
  if (Pushed(gui, u"FileSave")) settings_.saveRequest = 1;
  if (Pushed(gui, u"FileSaveAs")) settings_.saveAsRequest = 1;
  if (Pushed(gui, u"FileScreenShot")) settings_.screenshotRequest = 1;
}

const std::span<const LkMenuButton> LkEditorMenuMainPlay::Buttons() {
  return kPlayButtons;
}

void LkEditorMenuMainPlay::init(int32_t orderKey) {
  buildRow(orderKey, kPlayButtons);
}

void LkEditorMenuMainPlay::update() {
  if (settings_.modalLock != 0) return;
  GUIButtonRef playing = gui.button(u"Playing");
  if (score_.mode == LkScoreMode::Editing) playing.label = playCaption;
  if (score_.mode == LkScoreMode::Playing) playing.label = stopCaption;
  if (playing.pushed()) settings_.playRequest = 1;
  if (score_.mode != LkScoreMode::Editing) return;
  if (Pushed(gui, u"SetStertCursor")) score_.setPlayStart();
  if (Pushed(gui, u"SetEndCursor")) score_.setPlayEnd();
}

const std::span<const LkMenuButton> LkEditorMenuMainScore::Buttons() {
  return kScoreButtons;
}

void LkEditorMenuMainScore::init(int32_t orderKey) {
  buildRow(orderKey, kScoreButtons);
}

void LkEditorMenuMainScore::update() {
  if (settings_.modalLock != 0 || score_.mode != LkScoreMode::Editing) return;
  const bool staff = OnStaffSheet(score_);
  for (const char16_t* name : {u"PitchUp", u"PitchDown", u"Lengthen", u"Shorten", u"Dot"}) {
    gui.button(name).enabled = staff;
  }
  if (Pushed(gui, u"SwitchSheet")) score_.toggleSheet();
  if (Pushed(gui, u"PitchUp")) score_.raisePitch();
  if (Pushed(gui, u"PitchDown")) score_.lowerPitch();
  if (Pushed(gui, u"Lengthen")) score_.lengthenNote();
  if (Pushed(gui, u"Shorten")) score_.shortenNote();
  if (Pushed(gui, u"Dot")) score_.cycleDots();
  if (Pushed(gui, u"Mute")) {
    if (score_.sheet == 1) {
      score_.toggleStringMute();
    } else {
      score_.cycleNoteState();
    }
  }
}

const std::span<const LkMenuButton> LkEditorMenuMainScoreAdvanced::Buttons() {
  return kAdvancedButtons;
}

void LkEditorMenuMainScoreAdvanced::init(int32_t orderKey) {
  buildRow(orderKey, kAdvancedButtons);
}

void LkEditorMenuMainScoreAdvanced::update() {
  if (settings_.modalLock != 0 || score_.mode != LkScoreMode::Editing) return;
  const bool staff = OnStaffSheet(score_);
  for (const LkMenuButton& button : kAdvancedButtons) gui.button(button.name).enabled = staff;
  if (Pushed(gui, u"Insert")) score_.insertColumn();
  if (Pushed(gui, u"Delete")) score_.deleteColumn();
  if (Pushed(gui, u"InsertPlayRange")) score_.insertPlayRange();
  if (Pushed(gui, u"PastePlayRange")) score_.pastePlayRange();
  if (Pushed(gui, u"AllPitchUp")) score_.raiseAllPitches();
  if (Pushed(gui, u"AllPitchDown")) score_.lowerAllPitches();
}

}  // namespace qil
