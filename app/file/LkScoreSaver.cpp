// Save requests to score files, and the window that tells of a save that failed.
#include "file/LkScoreSaver.hpp"

#include "file/LkFileErrorWindow.hpp"
#include "io/FileSystem.hpp"
#include "menu/LkEditorLook.hpp"
#include "platform/Dialog.hpp"

namespace qil {
namespace {

constexpr LkFileErrorWindow kErrorWindow{LkScoreSaver::kErrorTitle, LkScoreSaver::kErrorText,
                                         u"SaveErrorText", u"SaveErrorButton"};

}  // namespace

LkScoreSaver::LkScoreSaver(LkScore& score, LkSettings& settings, const LkPitchTable& pitches)
    : errorGui(LkMessageWindowStyle(0)), score_(score), settings_(settings), pitches_(pitches) {
  errorOK_ = kErrorWindow.build(errorGui);
}

bool LkScoreSaver::write(const String& path) {
  if (file.writeScoreFile(path, score_, settings_, pitches_)) return true;
  // The user believes the work saved until told otherwise.
  kErrorWindow.show(errorGui, settings_.modalLock);
  return false;
}

bool LkScoreSaver::save() {
  if (score_.fileName.empty()) return saveAs();
  return write(score_.filePath);
}

bool LkScoreSaver::saveAs() {
  const String folder =
      score_.filePath.empty() ? String() : FileSystem::ParentPath(score_.filePath);
  const Optional<String> path =
      Dialog::GetSavePath({FileFilter::FromType(kCsvFilterType)}, kSaveTitle, folder);
  if (!path.hasValue() || path.value().empty()) return false;
  return write(path.value());
}

void LkScoreSaver::update() {
  kErrorWindow.dismissOnOK(errorGui, *errorOK_, settings_.modalLock);
  if (score_.mode != LkScoreMode::Editing || settings_.modalLock != 0) return;
  if (settings_.saveRequest == 1) {
    save();
    settings_.saveRequest = 0;
  }
  // A failed save's window holds the lock: Save As waits until it is dismissed.
  if (settings_.modalLock != 0) return;
  if (settings_.saveAsRequest == 1) {
    saveAs();
    settings_.saveAsRequest = 0;
  }
}

}  // namespace qil
