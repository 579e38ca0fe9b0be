// FileSystem: name parts, tests, sizes and changes of paths; EngineResource: the per-user
// cache folder and the extraction of built-in resources into it.
// Paths are Strings with "/" separators ("\\" is accepted as one); the paths produced end
// with "/" for directories. "/" followed by decimal digits only ("/64000") names a resource
// built into the executable: read-only, with no name parts and no parent.
// Any thread (in practice the main thread); only the initial directory and the cache-folder
// text are kept.
#pragma once

#include <cstdint>

#include "text/String.hpp"

namespace qil {
namespace FileSystem {

// "/" + one or more ASCII digits, and nothing else.
bool IsResourcePath(const String& path);
// The number of a resource path; -1 when it does not fit an int32 or is no resource path.
int32_t ResourceId(const String& path);

// Absolute, lexically normalised (no symbolic links resolved, no existence needed), through
// NormalizePath. "" for "", a resource path unchanged.
String FullPath(const String& path);
// "\\" becomes "/"; a "/" is appended when the text names an existing directory.
String NormalizePath(const String& text);
// The last component of the full path (a directory's name without its "/").
String FileName(const String& path);
// FileName cut before its last "." ("" for ".hidden").
String BaseName(const String& path);
// The text after the last "." that follows the last separator, ASCII-lower-cased.
String Extension(const String& path);
// The full path's folder, ending with "/"; "" for the root, "" and resource paths.
String ParentPath(const String& path);
String FullPathLowercased(const String& path);
// The mount point holding the path, ending with "/" (such as "/").
String VolumePath(const String& path);
// The current directory when the process started, normalised.
String InitialDirectory();
// The executable's full path.
String ModulePath();

bool Exists(const String& path);
bool IsDirectory(const String& path);
// True only for a resource path whose resource exists.
bool IsResource(const String& path);
// Resource: its size; regular file: its size; anything else: DirectorySize.
int64_t Size(const String& path);
// The sizes of every file below the folder; directory links are not followed.
int64_t DirectorySize(const String& path);

// Creates the directory and its missing parents; true when it exists afterwards.
// "" logs message 5, a failure message 8.
bool CreateDirectories(const String& path);
bool CreateParentDirectories(const String& path);
// Deletes a file or a directory with its contents; with allowUndo it goes to the trash.
// False for a missing entry and for resource paths.
bool Remove(const String& path, bool allowUndo);
// Creates an empty "tmpXXXX.tmp" in the temporary folder and returns its path ("" on
// failure); the caller removes it. The digits are random and the file is made exclusively,
// private to the user (os::CreateUniqueTempFile).
String UniqueTempFilePath();

}  // namespace FileSystem

namespace EngineResource {

// $XDG_CACHE_HOME (else ~/.cache) + "/Quillon/20160310/x64/", or "_TEMP/" without either.
// Not created here.
String CacheDirectory();
// Cache folder + the table's file name for resource 64000 + n, extracted on first use;
// "" when neither the file nor the resource is there.
String Path(int32_t n);
// Extracts resource 64000 + n into the cache folder: a ZIP's entries, or the bytes under
// the table's file name. Files appear under their final names only once complete.
bool Extract(int32_t n, bool isZip);

// Tests only: the next CacheDirectory call reads the environment again.
void ForgetCacheDirectoryForTest();

}  // namespace EngineResource
}  // namespace qil
