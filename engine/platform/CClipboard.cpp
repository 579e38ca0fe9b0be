// The clipboard component: formats and conversions over the OS layer's clipboard.
#include "platform/CClipboard.hpp"

#include "base/QuillonEngine.hpp"
#include "io/FileSystem.hpp"
#include "os/clipboard/Clipboard.hpp"
#include "os/dialogs/Dialogs.hpp"
#include "platform/IQuillonWindow.hpp"

namespace qil {

bool CClipboard::init() {
  if (auto* window = QuillonEngine::instance->get<IQuillonWindow>()) owner_ = window->getHandle();
  // GTK belongs to this thread, the window thread; it starts once the window is shown.
  os::ClaimGtkThread();
  return true;
}

// The first format the OS layer reports decides the answer, so a clipboard holding several formats
// is described by one of them.
ClipboardContentType CClipboard::getContentType() {
  switch (os::ClipboardFirstFormat()) {
    case os::ClipboardFormat::Text:
      return ClipboardContentType::Text;
    case os::ClipboardFormat::Image:
      return ClipboardContentType::Image;
    case os::ClipboardFormat::FilePaths:
      return ClipboardContentType::FilePaths;
    case os::ClipboardFormat::None:
      break;
  }
  return ClipboardContentType::None;
}

// Text passes through its narrow form and back, so the caller gets only what that form can carry.
// Without text on the clipboard the result is an empty string.
String CClipboard::getText() {
  if (!os::ClipboardHas(os::ClipboardFormat::Text)) return {};
  const std::string ansi = Narrow(FromUTF8(os::ClipboardText()));
  return Widen(std::string_view(ansi.c_str()));  // up to its NUL
}

// A width or height of zero or less gives an empty image, and so does an Image that comes out
// empty for the size, before any pixel is read. The source alpha is ignored: each pixel comes back
// opaque.
Image CClipboard::getImage() {
  const os::ClipboardImage got = os::ClipboardGetImage(Image::kMaxSide);
  if (got.width <= 0 || got.height <= 0) return {};
  Image image(uint32_t(got.width), uint32_t(got.height));
  if (image.isEmpty()) return {};
  for (size_t i = 0; i < image.pixelCount(); ++i) {
    const uint8_t* p = &got.rgba[i * 4];
    image.data()[i] = Color(p[0], p[1], p[2], 255);
  }
  return image;
}

Array<String> CClipboard::getFilePaths() {
  // The list is a member, so paths from an earlier read have to go first; the caller gets a copy.
  filePaths_.clear();
  for (const std::string& path : os::ClipboardFilePaths()) {
    filePaths_.push_back(FileSystem::FullPath(FromUTF8(path)));
  }
  return filePaths_;
}

// Takes the same narrow round trip as getText, so text set here has already lost what a read would
// lose. The view ends at the first NUL: "ab", NUL, "cd" is stored as "ab".
void CClipboard::setText(const String& text) {
  const std::string ansi = Narrow(text);
  os::ClipboardSetText(ToUTF8(Widen(std::string_view(ansi.c_str()))));
}

void CClipboard::setImage(const Image& image) {
  // An empty image leaves the clipboard's present contents in place.
  if (image.isEmpty()) return;
  os::ClipboardImage put{int32_t(image.width()), int32_t(image.height()), {}};
  put.rgba.resize(image.pixelCount() * 4);
  for (size_t i = 0; i < image.pixelCount(); ++i) {
    const Color& c = image.data()[i];
    put.rgba[i * 4 + 0] = c.r;
    put.rgba[i * 4 + 1] = c.g;
    put.rgba[i * 4 + 2] = c.b;
    put.rgba[i * 4 + 3] = 255;
  }
  os::ClipboardSetImage(put);
}

void CClipboard::clear() {
  os::ClipboardClear();
}

}  // namespace qil
