// What the file layer's sources share: path helpers (posix.cpp) and the names the engine gives
// its temporary files and work folders, with the removal of those a killed process left
// (leftovers.cpp). Only files of this folder include it.
#pragma once

#include <cstdint>
#include <string>

namespace qil::os::detail {

// The folder part of a path ("." without a slash, "/" for a file in the root).
std::string FolderOf(const std::string& path);

// The file a chain of symbolic links ends at (the path itself when it is no link); "" for a
// loop or a link that cannot be read. The end need not exist.
std::string FollowLinks(const std::string& path);

// $TMPDIR, else /tmp, without a trailing "/" (but "/" itself).
std::string TemporaryFolder();

// "<folder>/.<name>.", what the names of the temporary files of the absolute `target` begin
// with; a long name is cut to 200 bytes so that the whole name stays within NAME_MAX (two
// names alike in their first 200 bytes then share their temporaries' names).
std::string TemporaryPrefix(const std::string& target);
// The temporary file of that prefix for 32 random bits: the prefix, 8 hexadecimal digits
// (upper case) and ".tmp".
std::string TemporaryName(const std::string& prefix, uint32_t bits);

// Removes the stale temporary files of the absolute, resolved `target` (RemoveStaleTemporaries).
void RemoveStaleTemporariesOf(const std::string& target);

// The mkdtemp template of a new work folder of this process, in TemporaryFolder():
// ".../quillon-<process id>-<start in clock ticks>-XXXXXX".
std::string WorkFolderTemplate();

}  // namespace qil::os::detail
