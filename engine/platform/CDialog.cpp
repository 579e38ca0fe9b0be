// The dialog component: inputs stored by the main thread, dialogs run by the window thread.
#include "platform/CDialog.hpp"

#include "base/QuillonEngine.hpp"
#include "core/CMessageBox.hpp"
#include "core/IQuillonNotifier.hpp"
#include "io/FileSystem.hpp"
#include "os/dialogs/Dialogs.hpp"
#include "platform/IQuillonWindow.hpp"

namespace qil {
namespace {

constexpr const char* kFontFace = "メイリオ";
constexpr int32_t kFontPoints = 12;  // height -16 at 96 dots per inch

// Callers write filters with line feeds, and Request splits at NULs. The length stays the same,
// since each unit is replaced in place.
String NulSeparated(const String& text) {
  String stored = text;
  for (char16_t& unit : stored) {
    if (unit == u'\n') unit = u'\0';
  }
  return stored;
}

// The (description, pattern) pairs of a NUL-separated filter text; the list ends at the
// first empty description.
os::FileDialogRequest Request(const String& title, const String& filter,
                              const String& initialDirectory) {
  os::FileDialogRequest request;
  request.title = ToUTF8(title);
  request.initialDirectory = ToUTF8(initialDirectory);
  std::vector<std::string> parts;
  size_t start = 0;
  // "Text", NUL, "*.txt", NUL, NUL splits into "Text", "*.txt" and an empty part, which ends the
  // list below. A last part without a NUL runs to the end of the text.
  while (start < filter.length()) {
    size_t end = filter.view().find(u'\0', start);
    if (end == std::u16string_view::npos) end = filter.length();
    parts.push_back(ToUTF8(filter.substr(start, end - start)));
    // Steps over the NUL. After an unterminated last part this is length + 1, which also ends the
    // loop.
    start = end + 1;
  }
  // Testing i + 1 drops a last description that has no pattern, and keeps the test valid when
  // there are no parts.
  for (size_t i = 0; i + 1 < parts.size() && !parts[i].empty(); i += 2) {
    request.filters.push_back({parts[i], parts[i + 1]});
  }
  return request;
}

// No path stays no result, instead of becoming the full path of an empty string.
Optional<String> FullPathOf(const std::optional<std::string>& path) {
  if (!path) return {};
  return FileSystem::FullPath(FromUTF8(*path));
}

}  // namespace

CDialog::CDialog() {
  // The sixteen custom colours start white.
  customColors_.fill(0xFFFFFF);
}

bool CDialog::init() {
  if (auto* window = QuillonEngine::instance->get<IQuillonWindow>()) owner_ = window->getHandle();
  // GTK belongs to this thread, the window thread; it starts once the window is shown.
  os::ClaimGtkThread();
  return true;
}

void CDialog::runOpenDialog() {
  openResult_.reset();
  openResult_ =
      FullPathOf(os::Dialogs().openFile(Request(openTitle_, openFilter_, initialDirectory_)));
}

// Called on the main thread. The inputs have to be stored before the request goes out, because
// runOpenDialog reads them on the window thread; openResult_ is read only after the wait.
Optional<String> CDialog::getOpenPath(const String& title, const String& filter,
                                      const String& initialDirectory) {
  openTitle_ = title;
  openFilter_ = NulSeparated(filter);
  initialDirectory_ = initialDirectory;
  WaitForWindowThread(MainThreadRequest::OpenFileDialog);
  return openResult_;
}

void CDialog::runSaveDialog() {
  saveResult_.reset();
  saveResult_ =
      FullPathOf(os::Dialogs().saveFile(Request(saveTitle_, saveFilter_, initialDirectory_)));
}

Optional<String> CDialog::getSavePath(const String& title, const String& filter,
                                      const String& initialDirectory) {
  saveTitle_ = title;
  saveFilter_ = NulSeparated(filter);
  // The open, save and folder dialogs share this one field, so each call sets it anew before its
  // request.
  initialDirectory_ = initialDirectory;
  WaitForWindowThread(MainThreadRequest::SaveFileDialog);
  return saveResult_;
}

void CDialog::runColorDialog() {
  // Only a choice writes the result below, so without this reset a dialog closed with no choice
  // would hand getColor the previous colour.
  colorResult_.reset();
  if (const auto chosen = os::Dialogs().color(initialColor_, customColors_)) {
    colorResult_ = *chosen | 0xFF000000u;
  }
}

Optional<Color> CDialog::getColor() {
  WaitForWindowThread(MainThreadRequest::ColorDialog);
  if (!colorResult_) return {};
  const uint32_t value = colorResult_.value();
  // Red is in the low byte: 0xFF3366CC gives red 0xCC, green 0x66 and blue 0x33. The top byte is
  // not read, as alpha is always 255.
  return Color(uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), 255);
}

void CDialog::runFolderDialog() {
  folderResult_.reset();
  folderResult_ = FullPathOf(os::Dialogs().folder(ToUTF8(initialDirectory_)));
}

// Unlike the open and save calls, this one makes the starting directory a full path before storing
// it.
Optional<String> CDialog::getFolderPath(const String& initialDirectory) {
  // The folder keeps its "/" separators here: the chooser takes them as they are.
  initialDirectory_ = FileSystem::FullPath(initialDirectory);
  WaitForWindowThread(MainThreadRequest::FolderDialog);
  return folderResult_;
}

void CDialog::runFontDialog() {
  fontResult_.reset();
  // Each run starts from the same face and size, not from the last choice.
  if (const auto chosen = os::Dialogs().font(kFontFace, kFontPoints)) {
    FontChoice choice;
    choice.name = FromUTF8(chosen->face);
    // Whole points only, the fraction is dropped: 125 tenths give 12.
    choice.size = chosen->tenthsOfPoint / 10;
    // Bit 0 is set from weight 700 up and bit 1 for italic: weight 700 in italic gives 3, weight
    // 600 upright gives 0.
    choice.style = (chosen->weight >= 700 ? 1 : 0) + (chosen->italic ? 2 : 0);
    fontResult_ = choice;
  }
}

Optional<FontChoice> CDialog::getFont() {
  WaitForWindowThread(MainThreadRequest::FontDialog);
  return fontResult_;
}

}  // namespace qil
