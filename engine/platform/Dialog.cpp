// Public dialog functions.
#include "platform/Dialog.hpp"

#include "base/QuillonEngine.hpp"
#include "platform/IQuillonDialog.hpp"
#include "platform/IQuillonWindow.hpp"

namespace qil::Dialog {

// Flattens the list of file types into one text and passes it to the dialog component after asking
// the window to show. The open and save paths run alike, and an empty list ends either before a
// component is touched.
String FilterText(const Array<FileFilter>& filters) {
  String text;
  for (const FileFilter& filter : filters) {
    text += filter.description;
    text += u'\n';
    text += filter.pattern;
    text += u'\n';
  }
  // One filter "A" with "*.a" yields A, *.a and an empty line, each ended by a line feed; no
  // filters yield a lone line feed.
  text += u'\n';
  return text;
}

Optional<String> GetOpenPath(const Array<FileFilter>& filters, const String& title,
                             const String& initialDirectory) {
  if (filters.empty()) return {};
  const String text = FilterText(filters);
  QuillonEngine::instance->get<IQuillonWindow>()->show();
  return QuillonEngine::instance->get<IQuillonDialog>()->getOpenPath(title, text, initialDirectory);
}

Optional<String> GetSavePath(const Array<FileFilter>& filters, const String& title,
                             const String& initialDirectory) {
  if (filters.empty()) return {};
  const String text = FilterText(filters);
  QuillonEngine::instance->get<IQuillonWindow>()->show();
  return QuillonEngine::instance->get<IQuillonDialog>()->getSavePath(title, text, initialDirectory);
}

}  // namespace qil::Dialog
