// Open requests and dropped files to the score, and the window that refuses newer files.
#include "file/LkScoreLoader.hpp"

#include "file/LkFileErrorWindow.hpp"
#include "menu/LkEditorLook.hpp"
#include "platform/Dialog.hpp"
#include "platform/Dragdrop.hpp"

namespace qil {
namespace {

constexpr LkFileErrorWindow kErrorWindow{LkScoreLoader::kErrorTitle, LkScoreLoader::kErrorText,
                                         u"DataErrorText", u"DataErrorButton"};

}  // namespace

LkScoreLoader::LkScoreLoader(LkScore& score, LkSettings& settings, const LkPitchTable& pitches)
    : errorGui(LkMessageWindowStyle(0)), score_(score), settings_(settings), pitches_(pitches) {
  errorOK_ = kErrorWindow.build(errorGui);
}

LkScoreReadResult LkScoreLoader::read(const String& path) {
  const LkScoreReadResult result = file.readScoreFile(path, score_, settings_, pitches_);
  if (result == LkScoreReadResult::kRejected) {
    kErrorWindow.show(errorGui, settings_.modalLock);
  }
  return result;
}

void LkScoreLoader::update() {
  kErrorWindow.dismissOnOK(errorGui, *errorOK_, settings_.modalLock);
  if (score_.mode != LkScoreMode::Editing || settings_.modalLock != 0) return;
  if (settings_.openRequest == 1) {
    settings_.openRequest = 0;
    const Optional<String> path =
        Dialog::GetOpenPath({FileFilter::FromType(kCsvFilterType)}, kOpenTitle, String());
    if (path.hasValue() && !path.value().empty()) read(path.value());
  }
  // A rejected open holds the lock; the drop waits for the error to be dismissed.
  if (settings_.modalLock != 0) return;
  if (Dragdrop::HasItems()) {
    const Array<String> paths = Dragdrop::TakeFilePaths();
    if (!paths.empty()) read(paths.front());
  }
}

}  // namespace qil
