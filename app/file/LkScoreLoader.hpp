// Open and drop of score files: the open dialog on the settings' open request, the first of
// the files dropped on the window, and the "Error" window for a file of a newer data
// version. Main thread only; keeps references to the score, settings and pitch table, which
// must outlive it. Its window is built in the constructor, so the GUI component must exist.
#pragma once

#include <memory>

#include "gui/GUI.hpp"
#include "gui/GUIButton.hpp"
#include "model/LkPitchTable.hpp"
#include "model/LkScore.hpp"
#include "model/LkScoreFile.hpp"
#include "model/LkSettings.hpp"
#include "text/String.hpp"

namespace qil {

class LkScoreLoader {
 public:
  static constexpr const char16_t* kOpenTitle = u"開く";
  // The CSV row of the dialogs' built-in file types.
  static constexpr int32_t kCsvFilterType = 22;
  static constexpr const char16_t* kErrorTitle = u"Error";
  static constexpr const char16_t* kErrorText = u"サポートされていないデータです。";

  // Builds the error window, hidden.
  LkScoreLoader(LkScore& score, LkSettings& settings, const LkPitchTable& pitches);

  // Reads the file into the score; a newer data version shows the error window centred and
  // takes the modal lock.
  LkScoreReadResult read(const String& path);
  // The error window's OK (on press); then, in editing mode without a modal window, the
  // open request with its dialog and the first dropped file (the others are discarded).
  // Requests and drops wait while playing, capturing or a modal window is open.
  void update();

  LkScoreFile file;
  GUI errorGui;

 private:
  std::shared_ptr<GUIButton> errorOK_;  // errorGui's OK
  LkScore& score_;
  LkSettings& settings_;
  const LkPitchTable& pitches_;
};

}  // namespace qil
