// Public drag-and-drop functions. Main thread.
#pragma once

#include "text/Array.hpp"
#include "text/String.hpp"

namespace qil::Dragdrop {

// Whether dropped files are waiting.
bool HasItems();
// The waiting files' full paths, oldest drop first; none are kept.
Array<String> TakeFilePaths();

}  // namespace qil::Dragdrop
