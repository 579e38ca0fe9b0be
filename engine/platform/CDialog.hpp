// The dialog component on the OS layer's dialogs. The main thread writes the inputs and the
// window thread the results, in turn: only one request is ever pending. The component keeps
// the custom colours from one colour dialog to the next.
#pragma once

#include <array>

#include "os/window/Window.hpp"
#include "platform/IQuillonDialog.hpp"

namespace qil {

class CDialog final : public IQuillonDialog {
 public:
  CDialog();

  bool init() override;
  void runOpenDialog() override;
  Optional<String> getOpenPath(const String& title, const String& filter,
                               const String& initialDirectory) override;
  void runSaveDialog() override;
  Optional<String> getSavePath(const String& title, const String& filter,
                               const String& initialDirectory) override;
  void runColorDialog() override;
  Optional<Color> getColor() override;
  void runFolderDialog() override;
  Optional<String> getFolderPath(const String& initialDirectory) override;
  void runFontDialog() override;
  Optional<FontChoice> getFont() override;

  // The filter text as stored for the dialog: every line feed turned into a NUL.
  const String& openFilterText() const { return openFilter_; }
  const String& saveFilterText() const { return saveFilter_; }

 private:
  os::NativeWindow owner_ = nullptr;
  Optional<String> openResult_;
  Optional<String> saveResult_;
  String openTitle_;
  String openFilter_;
  String saveTitle_;
  String saveFilter_;
  String initialDirectory_;
  Optional<uint32_t> colorResult_;  // 0xFFBBGGRR
  Optional<String> folderResult_;
  Optional<FontChoice> fontResult_;
  uint32_t initialColor_ = 0xFFFFFF;
  std::array<uint32_t, 16> customColors_;
};

}  // namespace qil
