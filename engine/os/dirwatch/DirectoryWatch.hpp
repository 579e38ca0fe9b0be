// Change notifications for the files of a set of folders, polled without blocking.
// Owned and used by one thread (the file monitor's, the main thread); nothing is locked.
// Folders are UTF-8 paths; each added folder is counted, so it may be added several times.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qil::os {

class DirectoryWatch {
 public:
  enum class Action {
    Removed,   // removed, or moved away to another name
    Modified,  // created, written, touched, or moved onto this name
    Other,
  };

  struct Change {
    std::string path;  // folder + "/" + entry name, as given to addFolder
    Action action;
  };

  DirectoryWatch();
  ~DirectoryWatch();
  DirectoryWatch(const DirectoryWatch&) = delete;
  DirectoryWatch& operator=(const DirectoryWatch&) = delete;

  // False when the folder does not exist or cannot be watched.
  bool addFolder(const std::string& folder);
  void removeFolder(const std::string& folder);

  // Whether the watch still reports; an event-queue overflow ends it for good.
  bool isActive() const;

  // Every change queued since the last call, in order; never waits.
  std::vector<Change> poll();

  // The number of folders watched (for tests).
  size_t folderCount() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qil::os
