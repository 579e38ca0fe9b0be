// The tab bar at the top of the window and the four menus it opens, at most one at a time.
// Hidden during page screenshots. Main thread only; keeps references to the score and
// settings, which must outlive it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "gui/GUI.hpp"
#include "menu/LkEditorMenu.hpp"

namespace qil {

class LkMenuSet {
 public:
  static const std::span<const LkMenuButton> TabButtons();

  LkMenuSet(LkScore& score, LkSettings& settings);

  // The menus with orderKey + 1 (above the bar), then the bar with orderKey at (0, 0), shown.
  void init(int32_t orderKey);
  // The menus' updates, the bar's visibility, then the tabs (inert while not editing or
  // while a modal window is open).
  void update();
  void hideAll();
  // Closes it when open; otherwise closes the others and opens it.
  void toggleMenu(LkEditorMenuMainBase& menu);

  GUI tabBar;
  LkEditorMenuMainFile fileMenu;
  LkEditorMenuMainPlay playMenu;
  LkEditorMenuMainScore scoreMenu;
  LkEditorMenuMainScoreAdvanced advancedMenu;

 private:
  LkScore& score_;
  LkSettings& settings_;
  // The tab bar's buttons in the order of TabButtons.
  std::array<std::shared_ptr<GUIButton>, 5> tabs_;
};

}  // namespace qil
