// inotify back end of the directory watch: one non-blocking descriptor, one watch per folder.
// Not recursive: only entries directly inside an added folder are reported.
#include <sys/inotify.h>  // inotify_init1, inotify_add_watch, IN_* masks
#include <unistd.h>       // read, close

#include <cerrno>
#include <climits>
#include <cstring>
#include <map>

#include "os/dirwatch/DirectoryWatch.hpp"

namespace qil::os {
namespace {

// Turns kernel inotify events into changes named by folder and entry. addFolder and removeFolder
// maintain two maps, folder to counted watch and watch back to folder; poll reads the second to
// build paths. Once end has run, both maps are empty and the object cannot be restarted.
constexpr uint32_t kMask =
    IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM;

// A rename from a to b inside one folder arrives as two events: Removed for a, then Modified for
// b.
DirectoryWatch::Action ActionOf(uint32_t mask) {
  if (mask & (IN_DELETE | IN_MOVED_FROM)) {
    return DirectoryWatch::Action::Removed;
  }
  if (mask & (IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB)) {
    return DirectoryWatch::Action::Modified;
  }
  return DirectoryWatch::Action::Other;
}

}  // namespace

struct DirectoryWatch::State {
  int fd = -1;
  bool active = true;
  struct Folder {
    int wd;
    int refCount;
  };
  std::map<std::string, Folder> folders;  // folder -> watch
  std::map<int, std::string> names;       // watch -> folder

  // May run twice: after an overflow the destructor calls it again, and resetting fd to -1 avoids
  // closing a descriptor number reused meanwhile.
  void end() {
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
    folders.clear();
    names.clear();
    active = false;
  }
};

DirectoryWatch::DirectoryWatch() : state_(std::make_unique<State>()) {
  state_->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  state_->active = state_->fd >= 0;
}

DirectoryWatch::~DirectoryWatch() {
  state_->end();
}

bool DirectoryWatch::addFolder(const std::string& folder) {
  if (!state_->active || folder.empty()) {
    return false;
  }
  if (auto it = state_->folders.find(folder); it != state_->folders.end()) {
    ++it->second.refCount;
    return true;
  }
  // IN_ONLYDIR makes the call fail when the path names a file.
  const int wd = ::inotify_add_watch(state_->fd, folder.c_str(), kMask | IN_ONLYDIR);
  if (wd < 0) {
    return false;
  }
  // Two spellings of one folder give one watch descriptor; count them as one folder each.
  state_->folders[folder] = {wd, 1};
  state_->names[wd] = folder;
  return true;
}

void DirectoryWatch::removeFolder(const std::string& folder) {
  auto it = state_->folders.find(folder);
  if (it == state_->folders.end()) {
    return;
  }
  // A folder added twice drops from 2 to 1 here and stays watched.
  if (--it->second.refCount > 0) {
    return;
  }
  const int wd = it->second.wd;
  state_->folders.erase(it);
  // If "/a" and "/a/" share a watch, removing "/a/" must keep it alive and report later events
  // under "/a".
  for (const auto& [name, other] : state_->folders) {
    if (other.wd == wd) {
      state_->names[wd] = name;
      return;
    }
  }
  state_->names.erase(wd);
  ::inotify_rm_watch(state_->fd, wd);
}

bool DirectoryWatch::isActive() const {
  return state_->active;
}

size_t DirectoryWatch::folderCount() const {
  return state_->folders.size();
}

std::vector<DirectoryWatch::Change> DirectoryWatch::poll() {
  std::vector<Change> changes;
  // Holds at least 16 events with the longest names; a buffer too small for the next event would
  // make read fail.
  alignas(struct inotify_event) char buffer[16 * (sizeof(struct inotify_event) + NAME_MAX + 1)];
  while (state_->active) {
    const ssize_t n = ::read(state_->fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;  // EAGAIN: drained
    }
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      // Advances before any continue, so skipped events cannot stall the loop; len includes the
      // name's padding.
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        state_->end();  // events were lost; the watch reports nothing more
        return changes;
      }
      // Skips events still queued for a removed watch, and those about the folder itself, which
      // carry no name.
      auto name = state_->names.find(event->wd);
      if (name == state_->names.end() || event->len == 0) {
        continue;
      }
      std::string path = name->second;
      if (path.empty() || path.back() != '/') {
        path += '/';
      }
      path += event->name;
      changes.push_back({std::move(path), ActionOf(event->mask)});
    }
  }
  return changes;
}

}  // namespace qil::os
