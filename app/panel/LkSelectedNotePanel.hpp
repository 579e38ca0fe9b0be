// The panel that shows the pitch name, note value and dots of the cursor column's note.
// Not modal; shown while the settings' showSelectNoteMenu flag is set. Main thread only;
// keeps references to the score, settings and pitch table, which must outlive it.
#pragma once

#include <cstdint>
#include <memory>

#include "gui/GUI.hpp"
#include "gui/GUIText.hpp"
#include "model/LkPitchTable.hpp"
#include "model/LkScore.hpp"
#include "model/LkSettings.hpp"
#include "panel/LkValueText.hpp"

namespace qil {

class LkSelectedNotePanel {
 public:
  static constexpr const char16_t* kTitle = u"選択ノート情報";
  static constexpr int32_t kOrder = 128;

  LkSelectedNotePanel(LkScore& score, LkSettings& settings, const LkPitchTable& pitches);

  // Builds the window hidden, its top-left corner at (the window's width now, 0). The
  // argument is not used: the order is always kOrder.
  void init(int32_t orderKey);
  // Shows the window and sets the flag.
  void show();
  // Hides the window and clears the flag.
  void hide();
  // Hides the window only.
  void hideWindow();
  // The texts from note 0 of the cursor column, shown or not.
  void update();

  GUI gui;

 private:
  // A text showing a number of the note: the value it shows last made, and its text.
  struct Shown {
    std::shared_ptr<GUIText> widget;
    LkValueText text;
  };
  // Shows the value's text, made by `make` again only for another value.
  template <class Make>
  static void showValue(Shown& shown, int32_t value, Make&& make);

  LkScore& score_;
  LkSettings& settings_;
  const LkPitchTable& pitches_;
  Shown pitch_;
  Shown length_;
  Shown dots_;
};

}  // namespace qil
