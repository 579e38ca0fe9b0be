// Public dialog functions: the open and save dialogs with a list of file types. Main thread;
// each call blocks until the user has closed the dialog.
#pragma once

#include "platform/FileFilter.hpp"
#include "text/Array.hpp"
#include "text/Optional.hpp"
#include "text/String.hpp"

namespace qil::Dialog {

// The dialogs' filter text: description, line feed, pattern, line feed per filter, then one
// more line feed.
String FilterText(const Array<FileFilter>& filters);

// None at once, with no dialog, when `filters` is empty; none on cancel; else the file's full
// path with "/" separators. The first filter is selected.
Optional<String> GetOpenPath(const Array<FileFilter>& filters, const String& title,
                             const String& initialDirectory);
// The same for a file to save; it need not exist, and a bare name gets the selected type's
// extension.
Optional<String> GetSavePath(const Array<FileFilter>& filters, const String& title,
                             const String& initialDirectory);

}  // namespace qil::Dialog
