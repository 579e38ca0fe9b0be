// The clipboard component on the OS layer's clipboard. Main thread.
#pragma once

#include "os/window/Window.hpp"
#include "platform/IQuillonClipboard.hpp"

namespace qil {

class CClipboard final : public IQuillonClipboard {
 public:
  bool init() override;
  ClipboardContentType getContentType() override;
  String getText() override;
  Image getImage() override;
  Array<String> getFilePaths() override;
  void setText(const String& text) override;
  void setImage(const Image& image) override;
  void clear() override;

 private:
  os::NativeWindow owner_ = nullptr;
  Array<String> filePaths_;  // reused by each file-list read
};

}  // namespace qil
