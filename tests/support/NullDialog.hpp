// A Dialog component whose dialogs are all cancelled, for engines built without dialogs (tests).
#pragma once

#include "platform/IQuillonDialog.hpp"

namespace qil {

class NullDialog : public IQuillonDialog {
 public:
  bool init() override { return true; }
  void runOpenDialog() override {}
  Optional<String> getOpenPath(const String&, const String&, const String&) override { return {}; }
  void runSaveDialog() override {}
  Optional<String> getSavePath(const String&, const String&, const String&) override { return {}; }
  void runColorDialog() override {}
  Optional<Color> getColor() override { return {}; }
  void runFolderDialog() override {}
  Optional<String> getFolderPath(const String&) override { return {}; }
  void runFontDialog() override {}
  Optional<FontChoice> getFont() override { return {}; }
};

}  // namespace qil
