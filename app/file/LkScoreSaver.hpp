// Save and Save As of the editor: writes the score file to the score's path or to one the
// save dialog asks for, on the settings' save requests. Main thread only; keeps references
// to the score, settings and pitch table, which must outlive it.
#pragma once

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

  LkScoreSaver(LkScore& score, LkSettings& settings, const LkPitchTable& pitches);

  // To the score's path when it has a file name, else as saveAs. False when nothing was
  // written (the score keeps its earlier path; the failure is logged).
  bool save();
  // Asks for a path (CSV filter, starting in the current file's folder) and writes there;
  // a cancelled dialog writes nothing and returns false.
  bool saveAs();
  // Serves saveRequest, then saveAsRequest, only in editing mode without a modal window;
  // otherwise they stay pending.
  void update();

  LkScoreFile file;

 private:
  LkScore& score_;
  LkSettings& settings_;
  const LkPitchTable& pitches_;
};

}  // namespace qil
