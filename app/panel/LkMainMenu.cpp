// The main menu: the panels before the menus, every frame.
#include "panel/LkMainMenu.hpp"

#include "platform/Window.hpp"

namespace qil {

LkMainMenu::LkMainMenu(LkScore& score, LkSettings& settings, const LkPitchTable& pitches)
    : optionPanel(score, settings, pitches), menuSet(score, settings), score_(score) {}

void LkMainMenu::init() {
  optionPanel.init(127);
  menuSet.init(126);
}

void LkMainMenu::update() {
  optionPanel.update();
  menuSet.update();
}

void LkMainMenu::setTitle(const String& title) {
  score_.setTitle(title);
  Window::SetTitle(score_.title);
}

}  // namespace qil
