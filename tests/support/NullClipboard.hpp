// An always-empty Clipboard component, for engines built without a clipboard (tests).
#pragma once

#include "platform/IQuillonClipboard.hpp"

namespace qil {

class NullClipboard : public IQuillonClipboard {
 public:
  bool init() override { return true; }
  ClipboardContentType getContentType() override { return ClipboardContentType::None; }
  String getText() override { return {}; }
  Image getImage() override { return {}; }
  Array<String> getFilePaths() override { return {}; }
  void setText(const String&) override {}
  void setImage(const Image&) override {}
  void clear() override {}
};

}  // namespace qil
