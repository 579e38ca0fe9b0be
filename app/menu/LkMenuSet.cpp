// The tab bar and the one open menu.
#include "menu/LkMenuSet.hpp"

#include <array>

#include "gui/GUIButton.hpp"
#include "menu/LkEditorLook.hpp"

namespace qil {
namespace {

// Serves the menus first and the tab bar after them, so a menu opened by a tab gets its first
// update in the next frame, and a confirmation opened by a menu already makes the tabs inert in
// this one. Opening goes through toggleMenu, which hides all menus before showing one. The Option
// tab opens no menu and raises a settings request instead. init must run before update, because
// the tab handles are null until then.
enum TabButton : size_t { kFileTab, kPlayTab, kScoreTab, kAdvancedTab, kOptionTab, kTabCount };

constexpr std::array<LkMenuButton, kTabCount> kTabButtons{{
    {u"File", u"File", 65},
    {u"Play", u"Play", 65},
    {u"Score", u"Score", 65},
    {u"ScoreAdv", u"ScoreAdv", 75},
    {u"Option", u"Option", 65},
}};

}  // namespace

const std::span<const LkMenuButton> LkMenuSet::TabButtons() {
  return kTabButtons;
}

LkMenuSet::LkMenuSet(LkScore& score, LkSettings& settings)
    : fileMenu(score, settings),
      playMenu(score, settings),
      scoreMenu(score, settings),
      advancedMenu(score, settings),
      score_(score),
      settings_(settings) {}

void LkMenuSet::init(int32_t orderKey) {
  fileMenu.init(orderKey + 1);
  playMenu.init(orderKey + 1);
  scoreMenu.init(orderKey + 1);
  advancedMenu.init(orderKey + 1);
  tabBar = GUI(LkMessageWindowStyle(orderKey));
  // The header gives the array's size as a plain number because the enum is local to this source;
  // a tab added to only one of them stops the build here.
  static_assert(std::tuple_size_v<decltype(tabs_)> == kTabCount);
  for (size_t i = 0; i < kTabCount; ++i) {
    const LkMenuButton& button = kTabButtons[i];
    tabBar.add(button.name, GUIButton::Create(button.label, LkMessageWidgetStyle(button.width)));
    tabs_[i] = tabBar.button(button.name).widget;
  }
  tabBar.setPos(0, 0);
  tabBar.show(true);
}

void LkMenuSet::update() {
  fileMenu.update();
  playMenu.update();
  scoreMenu.update();
  advancedMenu.update();
  if (score_.mode == LkScoreMode::PageScreenshots) {
    hideAll();
    tabBar.hide();
  } else {
    tabBar.show(true);
  }
  if (score_.mode != LkScoreMode::Editing || settings_.modalLock != 0) return;
  if (tabs_[kFileTab]->pushed) toggleMenu(fileMenu);
  if (tabs_[kPlayTab]->pushed) toggleMenu(playMenu);
  if (tabs_[kScoreTab]->pushed) toggleMenu(scoreMenu);
  if (tabs_[kAdvancedTab]->pushed) toggleMenu(advancedMenu);
  if (tabs_[kOptionTab]->pushed) settings_.optionPanelRequest = 1;
}

void LkMenuSet::hideAll() {
  fileMenu.hide();
  playMenu.hide();
  scoreMenu.hide();
  advancedMenu.hide();
}

void LkMenuSet::toggleMenu(LkEditorMenuMainBase& menu) {
  // Read before hideAll, which sets every menu to hidden; asked afterwards, an open menu would
  // look closed and be shown again.
  const bool open = menu.isVisible() != 0;
  hideAll();
  if (!open) menu.show();
}

}  // namespace qil
