// ReplaceFile over the OS file layer's replacement.
#include "io/FileReplace.hpp"

#include "os/fs/File.hpp"

namespace qil {

bool ReplaceFile(const String& path,
                 const std::function<bool(const String& temporaryPath)>& write) {
  os::FileReplacement replacement;
  if (!replacement.begin(NarrowPath(path))) return false;
  // `write` must have closed its output by the time it returns true, because the commit follows at
  // once.
  if (!write(FromUTF8(replacement.temporaryPath()))) {
    replacement.discard();
    return false;
  }
  if (replacement.commit()) return true;
  // A failed commit also has to remove the temporary file.
  replacement.discard();
  return false;
}

}  // namespace qil
