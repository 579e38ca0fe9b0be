// Save requests to score files.
#include "file/LkScoreSaver.hpp"

#include "io/FileSystem.hpp"
#include "platform/Dialog.hpp"

namespace qil {

LkScoreSaver::LkScoreSaver(LkScore& score, LkSettings& settings, const LkPitchTable& pitches)
    : score_(score), settings_(settings), pitches_(pitches) {}

bool LkScoreSaver::save() {
  if (score_.fileName.empty()) return saveAs();
  return file.writeScoreFile(score_.filePath, score_, settings_, pitches_);
}

bool LkScoreSaver::saveAs() {
  const String folder =
      score_.filePath.empty() ? String() : FileSystem::ParentPath(score_.filePath);
  const Optional<String> path =
      Dialog::GetSavePath({FileFilter::FromType(kCsvFilterType)}, kSaveTitle, folder);
  if (!path.hasValue() || path.value().empty()) return false;
  return file.writeScoreFile(path.value(), score_, settings_, pitches_);
}

void LkScoreSaver::update() {
  if (score_.mode != LkScoreMode::Editing || settings_.modalLock != 0) return;
  if (settings_.saveRequest == 1) {
    save();
    settings_.saveRequest = 0;
  }
  if (settings_.saveAsRequest == 1) {
    saveAs();
    settings_.saveAsRequest = 0;
  }
}

}  // namespace qil
