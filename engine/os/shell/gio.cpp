// GIO back end of the shell services: XDG folders and g_file_trash.
// Implements the cache folder and the trash; leaves out every other known folder.
#include <gio/gio.h>  // g_file_new_for_path, g_file_trash

#include <cstdlib>

#include "os/shell/Shell.hpp"

namespace qil::os {

std::string UserCacheFolder() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/') {
    std::string folder = cache;
    while (folder.size() > 1 && folder.back() == '/') {
      folder.pop_back();
    }
    return folder;
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    std::string folder = home;
    while (folder.size() > 1 && folder.back() == '/') {
      folder.pop_back();
    }
    return folder + "/.cache";
  }
  return {};
}

bool MoveToTrash(const std::string& path) {
  if (path.empty()) {
    return false;
  }
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  const gboolean ok = g_file_trash(file, nullptr, &error);
  if (error != nullptr) {
    g_error_free(error);
  }
  g_object_unref(file);
  return ok != FALSE;
}

}  // namespace qil::os
