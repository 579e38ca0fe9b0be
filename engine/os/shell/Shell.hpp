// Per-user folders and the desktop trash, in place of the shell's known folders and its
// undoable delete. Paths are UTF-8. Any thread may call these.
#pragma once

#include <string>

namespace qil::os {

// $XDG_CACHE_HOME, else $HOME/.cache; "" when neither is set. No trailing "/".
std::string UserCacheFolder();

// Moves a file or a folder (with its contents) to the freedesktop trash; false when the
// entry does not exist or cannot be trashed (for example on a file system without one).
bool MoveToTrash(const std::string& path);

}  // namespace qil::os
