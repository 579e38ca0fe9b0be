// The clipboard component (slot 20): the system clipboard as text, image or file list. Main
// thread (the OS layer carries each call to the window thread); init on the window thread.
#pragma once

#include <cstdint>

#include "base/Component.hpp"
#include "image/Image.hpp"
#include "text/Array.hpp"
#include "text/String.hpp"

namespace qil {

enum class ClipboardContentType : int32_t { None = 0, Text = 1, Image = 2, FilePaths = 3 };

class IQuillonClipboard : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Clipboard;

  // Window thread, at start-up; start-up ignores the answer.
  virtual bool init() = 0;
  // The first available of text, image and file list.
  virtual ClipboardContentType getContentType() = 0;
  // Text passes through the ANSI code page: characters it cannot hold do not survive.
  virtual String getText() = 0;
  // Alpha 255 on every pixel; the empty image when there is none or a side is over 8192.
  virtual Image getImage() = 0;
  virtual Array<String> getFilePaths() = 0;
  virtual void setText(const String& text) = 0;
  // Alpha is dropped.
  virtual void setImage(const Image& image) = 0;
  virtual void clear() = 0;
};

}  // namespace qil
