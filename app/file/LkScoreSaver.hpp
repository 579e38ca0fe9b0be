// Save and Save As of the editor: writes the score file to the score's path or to one the
// save dialog asks for, on the settings' save requests, and says so in an "Error" window when
// the file could not be written. Main thread only; keeps references to the score, settings
// and pitch table, which must outlive it. Its window is built in the constructor, so the GUI
// component must exist.
#pragma once

#include <memory>

#include "gui/GUI.hpp"
#include "gui/GUIButton.hpp"
#include "model/LkPitchTable.hpp"
#include "model/LkScore.hpp"
#include "model/LkScoreFile.hpp"
#include "model/LkSettings.hpp"

namespace qil {

class LkScoreSaver {
 public:
  static constexpr const char16_t* kSaveTitle = u"名前を付けて保存";
  // The CSV row of the dialogs' built-in file types.
  static constexpr int32_t kCsvFilterType = 22;
  static constexpr const char16_t* kErrorTitle = u"Error";
  static constexpr const char16_t* kErrorText = u"ファイルを保存できませんでした。";

  // Builds the error window, hidden.
  LkScoreSaver(LkScore& score, LkSettings& settings, const LkPitchTable& pitches);

  // To the score's path when it has a file name, else as saveAs. False when nothing was
  // written: a file that could not be written leaves the score's path and the caption as they
  // were, is logged, and shows the error window centred, which takes the modal lock.
  bool save();
  // Asks for a path (CSV filter, starting in the current file's folder) and writes there as
  // save does; a cancelled dialog writes nothing and returns false.
  bool saveAs();
  // The error window's OK (on press); then saveRequest and saveAsRequest, each only in
  // editing mode without a modal window; otherwise they stay pending.
  void update();

  LkScoreFile file;
  GUI errorGui;

 private:
  std::shared_ptr<GUIButton> errorOK_;  // errorGui's OK
  bool write(const String& path);

  LkScore& score_;
  LkSettings& settings_;
  const LkPitchTable& pitches_;
};

}  // namespace qil
