// Open requests and dropped files to the score, and the window that refuses newer files.
#include "file/LkScoreLoader.hpp"

#include "gui/GUIButton.hpp"
#include "gui/GUIText.hpp"
#include "menu/LkEditorLook.hpp"
#include "platform/Dialog.hpp"
#include "platform/Dragdrop.hpp"
#include "platform/Window.hpp"

namespace qil {

LkScoreLoader::LkScoreLoader(LkScore& score, LkSettings& settings, const LkPitchTable& pitches)
    : errorGui(LkMessageWindowStyle(0)), score_(score), settings_(settings), pitches_(pitches) {
  errorGui.setTitle(kErrorTitle);
  errorGui.addln(u"DataErrorText", GUIText::Create(kErrorText, LkMessageWidgetStyle()));
  errorGui.add(u"DataErrorButton", GUIButton::Create(u"OK", LkMessageWidgetStyle()));
  errorGui.hide();
}

LkScoreReadResult LkScoreLoader::read(const String& path) {
  const LkScoreReadResult result = file.readScoreFile(path, score_, settings_, pitches_);
  if (result == LkScoreReadResult::kRejected) {
    errorGui.setCenter(Window::Center());
    errorGui.show();
    ++settings_.modalLock;
  }
  return result;
}

void LkScoreLoader::update() {
  if (errorGui.button(u"DataErrorButton").pressed()) {
    errorGui.hide();
    if (settings_.modalLock > 0) --settings_.modalLock;
  }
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
