// Public clipboard functions. Main thread.
#pragma once

#include "text/String.hpp"

namespace qil::Clipboard {

// The clipboard's text through the ANSI code page; "" when it holds no text.
String GetText();

}  // namespace qil::Clipboard
