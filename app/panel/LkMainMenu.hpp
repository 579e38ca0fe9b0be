// The container of the option panel and the menu set, and the window caption's owner at
// start-up. Main thread only; keeps references to the score, settings and pitch table,
// which must outlive it.
#pragma once

#include "menu/LkMenuSet.hpp"
#include "panel/LkOptionPanel.hpp"
#include "text/String.hpp"

namespace qil {

class LkMainMenu {
 public:
  LkMainMenu(LkScore& score, LkSettings& settings, const LkPitchTable& pitches);

  // The option panel with order 127, then the menu set with 126.
  void init();
  // The option panel, then the menu set.
  void update();
  // The score's title becomes `title` and the window caption shows it.
  void setTitle(const String& title);

  LkOptionPanel optionPanel;
  LkMenuSet menuSet;

 private:
  LkScore& score_;
};

}  // namespace qil
