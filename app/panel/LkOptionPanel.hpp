// The modal option panel: display options as check boxes, the window size, and the way to
// the score-parameter panel. It owns that panel and the selected-note panel. Opens on the
// O key or the settings' optionPanelRequest, not while playing. Main thread only; keeps
// references to the score, settings and pitch table, which must outlive it.
#pragma once

#include <cstdint>
#include <memory>

#include "gui/GUI.hpp"
#include "gui/GUIButton.hpp"
#include "gui/GUICheckBox.hpp"
#include "gui/GUIText.hpp"
#include "model/LkPitchTable.hpp"
#include "model/LkScore.hpp"
#include "model/LkSettings.hpp"
#include "panel/LkScoreParamPanel.hpp"
#include "panel/LkSelectedNotePanel.hpp"

namespace qil {

class LkOptionPanel {
 public:
  static constexpr const char16_t* kTitle = u"Option";
  // Virtual-key code of the O key.
  static constexpr uint8_t kOpenKey = 0x4F;

  LkOptionPanel(LkScore& score, LkSettings& settings, const LkPitchTable& pitches);

  // Builds the window hidden, then the selected-note panel (orderKey - 1) and the
  // score-parameter panel (orderKey + 1).
  void init(int32_t orderKey);
  // Opening, the window size, Close, the check boxes both ways, the hand-over to the
  // score-parameter panel, then the two sub-panels. Only hides the selected-note panel
  // during page screenshots.
  void update();

  GUI gui;
  LkSelectedNotePanel selectedNotePanel;
  LkScoreParamPanel scoreParamPanel;

 private:
  LkScore& score_;
  LkSettings& settings_;
  // The widgets update reads and writes, found once when built.
  std::shared_ptr<GUIText> windowSize_;
  std::shared_ptr<GUIButton> close_;
  std::shared_ptr<GUIButton> scoreParamShow_;
  std::shared_ptr<GUICheckBox> menuShow_;
  std::shared_ptr<GUICheckBox> white_;
  // DrawStaffNotation, DrawTabScore, EquivalentTabNote and HideMuteTabNote.
  std::shared_ptr<GUICheckBox> flags_[4];
  // The window size the WindowSize text shows.
  Point shownSize_{-1, -1};
};

}  // namespace qil
