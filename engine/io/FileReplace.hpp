// ReplaceFile: a file's new content written under a temporary name beside it by a writer of
// the caller's choice and put in its place only once complete, for callers that write the
// content through a writer opened on a path (INIWriter, BinaryWriter). Any thread.
#pragma once

#include <functional>

#include "text/String.hpp"

namespace qil {

// Makes the empty temporary file beside `path` (os::FileReplacement, which refuses a folder,
// a device, a FIFO and a file the caller could not write) and calls `write` with its path.
// When `write` returns true the temporary file takes the place of the file at `path` (links
// and permissions kept); otherwise, or when the temporary file cannot be made (`write` is not
// called then), the file at `path` stays as it was and no temporary file is left. True when
// the new content took the file's place.
bool ReplaceFile(const String& path, const std::function<bool(const String& temporaryPath)>& write);

}  // namespace qil
