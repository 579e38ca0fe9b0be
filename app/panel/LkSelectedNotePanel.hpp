// The panel that shows the pitch name, note value and dots of the cursor column's note.
// Not modal; shown while the settings' showSelectNoteMenu flag is set. Main thread only;
// keeps references to the score, settings and pitch table, which must outlive it.
#pragma once

#include <cstdint>

#include "gui/GUI.hpp"
#include "model/LkPitchTable.hpp"
#include "model/LkScore.hpp"
#include "model/LkSettings.hpp"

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
  LkScore& score_;
  LkSettings& settings_;
  const LkPitchTable& pitches_;
};

}  // namespace qil
