// The option panel: opening, the check boxes both ways and the hand-over of the modal lock.
#include "panel/LkOptionPanel.hpp"

#include <iterator>

#include "gui/GUIBackend.hpp"
#include "gui/GUIButton.hpp"
#include "gui/GUICheckBox.hpp"
#include "gui/GUIText.hpp"
#include "panel/LkPanelLook.hpp"
#include "platform/Window.hpp"
#include "text/Format.hpp"

namespace qil {
namespace {

// Builds the option window once, hidden, and then polls its widgets every frame through pointers
// looked up by name at build time. Opening the window raises the shared modal lock and closing it
// lowers the lock, so each way out has to balance the count. The display settings travel both
// ways: a changed box writes its setting, and the boxes also pick up changes made elsewhere. The
// two sub-panels are built after the window and updated last.
std::shared_ptr<IWidget> CheckBox(const String& label, bool checked, const WidgetStyle& style) {
  std::shared_ptr<IWidget> widget = GUICheckBox::Create({label}, {}, true, style);
  GUICheckBoxRef(std::static_pointer_cast<GUICheckBox>(widget)).setChecked(0, checked);
  return widget;
}

// A display flag and its box: a change of the box sets the flag, otherwise the box follows
// the flag (an opened score file may have changed it).
void SyncFlag(const std::shared_ptr<GUICheckBox>& widget, bool& flag) {
  GUICheckBoxRef box(widget);
  if (box.hasChanged()) {
    flag = box.checked(0);
  } else {
    box.setChecked(0, flag);
  }
}

// The display flags of the option panel's last four boxes, in their order: each box's name,
// its label and the flag it sets.
struct FlagBox {
  const char16_t* name;
  const char16_t* label;
  bool LkSettings::*flag;
};
constexpr FlagBox kFlagBoxes[4] = {
    {u"DrawStaffNotation", u"五線譜を表示する", &LkSettings::drawStaffNotation},
    {u"DrawTabScore", u"TAB譜を表示する", &LkSettings::drawTabScore},
    {u"EquivalentTabNote", u"TAB譜を等間隔で表示する", &LkSettings::equivalentTabNote},
    {u"HideMuteTabNote", u"TAB譜のミュートを非表示にする", &LkSettings::hideMuteTabNote},
};

}  // namespace

LkOptionPanel::LkOptionPanel(LkScore& score, LkSettings& settings, const LkPitchTable& pitches)
    : selectedNotePanel(score, settings, pitches),
      scoreParamPanel(score, settings, pitches),
      score_(score),
      settings_(settings) {}

void LkOptionPanel::init(int32_t orderKey) {
  gui = GUI(LkPanelWindowStyle(2, orderKey));
  gui.setTitle(kTitle);
  const WidgetStyle look = LkPanelWidgetStyle();
  const WidgetStyle plain;
  gui.addln(u"ScoreParamGuiShow", GUIButton::Create(u"楽譜情報を設定", look));
  gui.add(u"hr", LkPanelRule(plain));
  gui.addln(u"MenuShow",
            CheckBox(u"選択中のノート情報を表示する", settings_.showSelectNoteMenu, look));
  gui.addln(u"MenuColorWhite", CheckBox(u"表示色を白中心にする", settings_.colorMode == 1, look));
  gui.add(u"WindowSizeText", GUIText::Create(u"ウインドウサイズ　", look));
  gui.addln(u"WindowSize", GUIText::Create(String(), look));
  gui.add(u"hr", LkPanelRule(plain));
  for (const FlagBox& box : kFlagBoxes) {
    gui.addln(box.name, CheckBox(box.label, settings_.*box.flag, look));
  }
  gui.add(u"hr", LkPanelRule(plain));
  gui.add(u"Close", GUIButton::Create(u"閉じる", plain));
  gui.hide();
  windowSize_ = gui.text(u"WindowSize").widget;
  // No window has a size of -1 by -1, so the first update fills in the size text, which was built
  // empty.
  shownSize_ = Point{-1, -1};
  close_ = gui.button(u"Close").widget;
  scoreParamShow_ = gui.button(u"ScoreParamGuiShow").widget;
  menuShow_ = gui.checkBox(u"MenuShow").widget;
  white_ = gui.checkBox(u"MenuColorWhite").widget;
  for (size_t i = 0; i < std::size(kFlagBoxes); ++i) {
    flags_[i] = gui.checkBox(kFlagBoxes[i].name).widget;
  }
  // With the main menu's key of 127, the selected-note panel gets 126 and the score-parameter
  // panel 128.
  selectedNotePanel.init(orderKey - 1);
  scoreParamPanel.init(orderKey + 1);
}

void LkOptionPanel::update() {
  // Returning here leaves optionPanelRequest untouched, so a request made meanwhile is still
  // pending when the mode ends.
  if (score_.mode == LkScoreMode::PageScreenshots) {
    selectedNotePanel.hideWindow();
    return;
  }
  // The lock test keeps a second press of O, with this window already open, from raising the lock
  // again.
  const bool key = CurrentGUIInput().keyJustPressed(kOpenKey) && settings_.modalLock == 0;
  if ((key || settings_.optionPanelRequest == 1) && score_.mode != LkScoreMode::Playing) {
    // Cleared only when the window really opens; a request made while playing waits until playing
    // stops.
    settings_.optionPanelRequest = 0;
    gui.setCenter(Window::Center());
    gui.show(true);
    ++settings_.modalLock;
  }
  const Point size = Window::Size();
  // The text is formatted again only when the size differs from the one shown.
  if (size != shownSize_) {
    windowSize_->text = Format(size.x, u":", size.y);
    shownSize_ = size;
  }
  if (close_->pushed) {
    gui.hide();
    if (settings_.modalLock > 0) --settings_.modalLock;
  }

  GUICheckBoxRef menuShow(menuShow_);
  if (menuShow.hasChanged()) {
    if (menuShow.checked(0)) {
      selectedNotePanel.show();
    } else {
      selectedNotePanel.hide();
    }
  }
  if (settings_.showSelectNoteMenu) {
    selectedNotePanel.show();
  } else {
    selectedNotePanel.hide();
  }
  // Comes after the panel calls, so the box ends the frame showing the flag as they left it.
  menuShow.setChecked(0, settings_.showSelectNoteMenu);

  GUICheckBoxRef white(white_);
  if (white.hasChanged()) {
    // Runs only on a change, since setColorMode also calls the background handler.
    settings_.setColorMode(white.checked(0));
  } else if (settings_.colorMode == 1) {
    white.setChecked(0, true);
  }

  for (size_t i = 0; i < std::size(kFlagBoxes); ++i) {
    // The same index picks the widget and the table entry, so flags_ must stay in the order of
    // kFlagBoxes; index 1 is DrawTabScore in both.
    SyncFlag(flags_[i], settings_.*kFlagBoxes[i].flag);
  }

  if (scoreParamShow_->pushed) {
    scoreParamPanel.open();
    // The lock is raised for the new window before this one gives up its own, so it goes 1, 2, 1
    // and never touches 0 on the way. The score-parameter panel's Close releases what remains.
    ++settings_.modalLock;
    gui.hide();
    if (settings_.modalLock > 0) --settings_.modalLock;
  }
  selectedNotePanel.update();
  // Updated after the hand-over, so a panel opened this frame already refreshes its fields in it.
  scoreParamPanel.update();
}

}  // namespace qil
