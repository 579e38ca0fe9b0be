// FileSystem: path texts, and file-system queries and changes through std::filesystem and
// the OS layer.
#include "io/FileSystem.hpp"

#include <filesystem>
#include <system_error>

#include "base/Logger.hpp"
#include "os/fs/File.hpp"
#include "os/resources/Resources.hpp"
#include "os/shell/Shell.hpp"

namespace qil {
namespace FileSystem {
namespace {

namespace fs = std::filesystem;

// The OS form of a file path: "/" separators, UTF-8.
std::string OsPath(const String& path) {
  return NarrowPath(path.replaced(u'\\', u'/'));
}

String FromOs(const std::string& path) {
  return FromUTF8(path);
}

bool IsSeparator(char16_t unit) {
  return unit == u'/' || unit == u'\\';
}

const String& StartDirectory() {
  // A function-local static is set on first use, so another file's static initializer may call
  // this before kStartDirectoryTaken is set up.
  static const String directory = NormalizePath(FromOs(os::CurrentDirectory()));
  return directory;
}

// Taken before main runs, so a later change of the current directory does not move it.
[[maybe_unused]] const bool kStartDirectoryTaken = (StartDirectory(), true);

// Sums what can be read: a folder that cannot be listed, or one nested more than 256 levels below
// the first, adds 0 instead of failing the whole sum.
int64_t DirectorySizeOf(const fs::path& folder, int depth) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error || depth > 256) {
    return 0;
  }
  int64_t total = 0;
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) break;
    // Kept apart from `error`, which ends the loop, so that one unreadable entry is merely
    // skipped.
    std::error_code entryError;
    // Describes the entry itself, not a link's target; otherwise a link to a parent folder would
    // be walked again and again.
    const fs::file_status own = it->symlink_status(entryError);
    if (entryError) continue;
    if (fs::is_directory(own)) {
      total += DirectorySizeOf(it->path(), depth + 1);
    } else if (fs::is_symlink(own)) {
      // A link to a folder is not followed; a link to a file counts the file.
      if (it->is_regular_file(entryError)) {
        const auto size = it->file_size(entryError);
        if (!entryError) total += static_cast<int64_t>(size);
      }
    } else if (fs::is_regular_file(own)) {
      const auto size = it->file_size(entryError);
      if (!entryError) total += static_cast<int64_t>(size);
    }
  }
  return total;
}

}  // namespace

bool IsResourcePath(const String& path) {
  // At least one digit must follow the slash: "/64080" is a resource path, while "/" and "/64080/"
  // are not.
  if (path.length() < 2 || path[0] != u'/') {
    return false;
  }
  for (size_t i = 1; i < path.length(); ++i) {
    if (path[i] < u'0' || path[i] > u'9') return false;
  }
  return true;
}

int32_t ResourceId(const String& path) {
  if (!IsResourcePath(path)) {
    return -1;
  }
  int64_t id = 0;
  for (size_t i = 1; i < path.length(); ++i) {
    id = id * 10 + (path[i] - u'0');
    // Tested after each digit, so the 64-bit id cannot overflow however long the text is;
    // "/2147483648" gives -1.
    if (id > INT32_MAX) return -1;
  }
  return static_cast<int32_t>(id);
}

String FullPath(const String& path) {
  if (path.empty() || IsResourcePath(path)) {
    return path;
  }
  std::error_code error;
  // Relative paths are resolved against the current directory at the time of the call, not against
  // InitialDirectory.
  fs::path absolute = fs::absolute(fs::path(OsPath(path)), error);
  if (error) {
    return String();
  }
  // "." and ".." are removed by text alone, without following links.
  return NormalizePath(FromOs(absolute.lexically_normal().string()));
}

String NormalizePath(const String& text) {
  String result = text.replaced(u'\\', u'/');
  // The closing slash is added only when the disk shows a folder there, so the result for one path
  // can change once the folder is made. Resource paths are left out, as a slash would stop them
  // from being recognized as such.
  if (!result.empty() && result[result.length() - 1] != u'/' && !IsResourcePath(result) &&
      os::Stat(NarrowPath(result)).isDirectory) {
    result += u'/';
  }
  return result;
}

String FileName(const String& path) {
  if (IsResourcePath(path)) {
    return path;
  }
  String full = FullPath(path);
  // A folder's closing slash is cut first, so "/a/b/" gives "b" and not an empty name.
  if (!full.empty() && full[full.length() - 1] == u'/') {
    full = full.substr(0, full.length() - 1);
  }
  size_t start = full.length();
  while (start > 0 && full[start - 1] != u'/') --start;
  return full.substr(start);
}

String BaseName(const String& path) {
  if (IsResourcePath(path)) {
    return path;
  }
  const String name = FileName(path);
  // Searches from the end, so only the last extension goes: "a.tar.gz" gives "a.tar", and
  // ".profile" gives an empty name.
  for (size_t i = name.length(); i > 0; --i) {
    if (name[i - 1] == u'.') return name.substr(0, i - 1);
  }
  return name;
}

String Extension(const String& path) {
  if (IsResourcePath(path)) {
    return String();
  }
  // Works on the text as given, without the disk. Stopping at a separator keeps a folder's dot
  // out: "a.b/c" has no extension, "a/c.PNG" gives "png".
  for (size_t i = path.length(); i > 0; --i) {
    if (IsSeparator(path[i - 1])) break;
    if (path[i - 1] == u'.') return path.substr(i).lowercased();
  }
  return String();
}

String ParentPath(const String& path) {
  if (path.empty() || IsResourcePath(path)) {
    return String();
  }
  String full = FullPath(path);
  size_t end = full.length();
  // Steps over a folder's own closing slash, so that "/a/b/" gives "/a/" and not itself. The
  // result keeps its final slash; the root has no parent and gives "".
  if (end > 0 && IsSeparator(full[end - 1])) --end;
  while (end > 0 && !IsSeparator(full[end - 1])) --end;
  return full.substr(0, end);
}

String FullPathLowercased(const String& path) {
  return FullPath(path).lowercased();
}

String VolumePath(const String& path) {
  if (path.empty() || IsResourcePath(path)) {
    return String();
  }
  return FromOs(os::VolumePath(NarrowPath(FullPath(path))));
}

String InitialDirectory() {
  return StartDirectory();
}

String ModulePath() {
  return NormalizePath(FromOs(os::ModuleFilePath()));
}

bool Exists(const String& path) {
  if (path.empty()) {
    return false;
  }
  // Digits after a slash are looked up among the resources only, so a file of that name in the
  // root folder is not seen.
  if (IsResourcePath(path)) {
    return os::HasResource(ResourceId(path));
  }
  return os::Stat(OsPath(path)).exists;
}

bool IsDirectory(const String& path) {
  if (path.empty() || IsResourcePath(path)) {
    return false;
  }
  return os::Stat(OsPath(path)).isDirectory;
}

bool IsResource(const String& path) {
  return IsResourcePath(path) && os::HasResource(ResourceId(path));
}

int64_t Size(const String& path) {
  if (path.empty()) {
    return 0;
  }
  if (IsResourcePath(path)) {
    return static_cast<int64_t>(os::FindResource(ResourceId(path)).size());
  }
  const os::FileStatus status = os::Stat(OsPath(path));
  if (status.isRegular) {
    return status.size;
  }
  // Reached for folders and also for missing paths, which cannot be listed and so give 0.
  return DirectorySize(path);
}

int64_t DirectorySize(const String& path) {
  if (path.empty() || IsResourcePath(path)) {
    return 0;
  }
  return DirectorySizeOf(fs::path(OsPath(path)), 0);
}

bool CreateDirectories(const String& path) {
  if (path.empty()) {
    Logger::WriteMessage(LogLevel::Fail, msg::FileSystem1);
    return false;
  }
  if (IsResourcePath(path)) {
    return false;
  }
  std::error_code error;
  fs::create_directories(fs::path(OsPath(path)), error);
  // The error code decides, not the return value: create_directories also returns false when the
  // folder already exists, which counts as success here.
  if (error) {
    Logger::WriteMessage(LogLevel::Fail, msg::FileSystem4, path);
    return false;
  }
  return true;
}

bool CreateParentDirectories(const String& path) {
  if (path.empty() || IsResourcePath(path)) {
    return false;
  }
  const String parent = ParentPath(FullPath(path));
  if (Exists(parent)) {
    return true;
  }
  return CreateDirectories(parent);
}

bool Remove(const String& path, bool allowUndo) {
  if (path.empty() || IsResourcePath(path)) {
    return false;
  }
  const std::string osPath = OsPath(path);
  std::error_code error;
  // Looks at the link itself, so a link whose target is gone can still be removed.
  if (!fs::exists(fs::symlink_status(fs::path(osPath), error))) {
    return false;
  }
  if (allowUndo) {
    return os::MoveToTrash(osPath);
  }
  const auto removed = fs::remove_all(fs::path(osPath), error);
  // On failure remove_all returns the largest unsigned value, so the count alone would look like
  // success.
  return !error && removed > 0;
}

String UniqueTempFilePath() {
  const std::string path = os::CreateUniqueTempFile();
  return path.empty() ? String() : NormalizePath(FromOs(path));
}

}  // namespace FileSystem
}  // namespace qil
