// CFileMonitor: the file-monitor component on the OS directory watch. Files are watched
// through one watch per volume (mount point) that observes the folder of each watched file,
// or its nearest existing ancestor until the folder is made; update drains it without
// waiting. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "base/HandleManager.hpp"
#include "io/FileMonitor.hpp"

namespace qil {

namespace os {
class DirectoryWatch;
}

// The handle table's record; the Null FileMonitor has both texts empty.
struct FileMonitorData {
  String volume;  // lower-cased mount point, ending with "/"
  String path;    // lower-cased full path
};

class CFileMonitor : public IQuillonFileMonitor {
 public:
  CFileMonitor();
  ~CFileMonitor() override;

  bool init() override;
  uint32_t create(const String& path) override;
  void release(uint32_t id) override;
  void update() override;
  bool hasChanged(uint32_t id) override;
  FileChangeKind retrieve(uint32_t id) override;
  String getPath(uint32_t id) override;

  // For tests: volumes with a live watch, and the reference count of a file.
  size_t volumeCount() const { return volumes_.size(); }
  int32_t refCount(const String& path) const;

 private:
  struct FileWatchState {
    int32_t refCount = 0;
    FileChangeKind kind = FileChangeKind::None;
    String file;         // the full path as first given
    std::string target;  // the file's folder, as the OS names it
    // The watched folder: the file's folder, or while that does not exist its nearest
    // existing ancestor; empty when nothing could be watched.
    std::string folder;
    bool armed() const { return !folder.empty() && folder == target; }
  };
  struct VolumeWatch {
    std::unique_ptr<os::DirectoryWatch> watcher;
    std::unordered_map<String, FileWatchState> files;
  };

  FileWatchState* state(uint32_t id);
  // Moves the file's watch down to the deepest existing folder on the way to its own.
  static void Arm(os::DirectoryWatch& watcher, FileWatchState& file);

  HandleManager<FileMonitorData> handles_;
  std::unordered_map<String, VolumeWatch> volumes_;
};

}  // namespace qil
