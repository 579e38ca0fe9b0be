// CFileMonitor: watched files by lower-cased full path, changes from os::DirectoryWatch.
#include "io/CFileMonitor.hpp"

#include "base/Logger.hpp"
#include "io/FileSystem.hpp"
#include "os/dirwatch/DirectoryWatch.hpp"

namespace qil {
namespace {

// Tracks changes to files through handles. A handle's record holds two lower-cased keys, volume
// and path, which lead to a reference-counted state in volumes_; handles to the same file share
// that state. create adds to the count and release takes from it, dropping the file and then its
// volume when nothing is left. update must run for changes to appear: it polls each volume's watch
// and stores the kind, which hasChanged peeks at and retrieve hands out and resets.
FileChangeKind KindOf(os::DirectoryWatch::Action action) {
  switch (action) {
    case os::DirectoryWatch::Action::Removed:
      return FileChangeKind::Removed;
    case os::DirectoryWatch::Action::Modified:
      return FileChangeKind::Modified;
    default:
      return FileChangeKind::Other;
  }
}

}  // namespace

CFileMonitor::CFileMonitor() : handles_(u"FileMonitor") {}

CFileMonitor::~CFileMonitor() {
  handles_ = HandleManager<FileMonitorData>(u"FileMonitor");
  volumes_.clear();
}

bool CFileMonitor::init() {
  auto null = std::make_shared<FileMonitorData>();
  if (!null) {
    Logger::Write(LogLevel::Fail, u"CFileMonitor: Null FileMonitor の作成に失敗しました。");
    return false;
  }
  // Both texts of this record stay empty, which is how release and state tell it from a real file.
  handles_.setNull(std::move(null));
  return true;
}

uint32_t CFileMonitor::create(const String& path) {
  if (path.empty()) {
    Logger::Write(LogLevel::Fail, u"CFileMonitor: ファイル名が空文字列です");
    return 0;
  }
  if (FileSystem::IsResource(path)) {
    Logger::Write(LogLevel::Fail, u"CFileMonitor: リソースはモニタリングできません");
    return 0;
  }
  const String volume = FileSystem::VolumePath(path);
  if (volume.empty() || !FileSystem::IsDirectory(volume)) {
    Logger::Write(LogLevel::Fail, u"CFileMonitor: 存在しないボリュームパスです");
    return 0;
  }
  auto data = std::make_shared<FileMonitorData>();
  if (!data) {
    Logger::Write(LogLevel::Fail, u"CFileMonitor: FileMonitor の作成に失敗しました。");
    return 0;
  }
  data->volume = volume.lowercased();
  // This text is the key in the volume's file map; update lower-cases the reported paths the same
  // way to find it.
  data->path = FileSystem::FullPathLowercased(path);

  VolumeWatch& watch = volumes_[data->volume];
  if (!watch.watcher) {
    watch.watcher = std::make_unique<os::DirectoryWatch>();
  }
  // A second create for the same path finds the existing state and only raises its count; the
  // folder is not armed again.
  auto [it, added] = watch.files.try_emplace(data->path);
  FileWatchState& file = it->second;
  if (added) {
    // Keeps the letter case, unlike the key, because the target folder and the later existence
    // check are built from it.
    file.file = FileSystem::FullPath(path);
    file.target = NarrowPath(FileSystem::ParentPath(file.file));
    Arm(*watch.watcher, file);
  }
  ++file.refCount;

  // Copied because data is moved into the handle table before the undo below needs the keys.
  const String volumeKey = data->volume;
  const String pathKey = data->path;
  const uint32_t id = handles_.add(std::move(data));
  if (id == 0) {
    // Undo the watch: nobody will release it.
    if (--file.refCount == 0) {
      // The order matters: the folder name lives in the file's state, and the watcher in the
      // volume's, so each is used before its owner is erased.
      if (!file.folder.empty()) watch.watcher->removeFolder(file.folder);
      watch.files.erase(pathKey);
      if (watch.files.empty()) volumes_.erase(volumeKey);
    }
  }
  return id;
}

void CFileMonitor::release(uint32_t id) {
  if (id == 0) {
    return;
  }
  if (std::shared_ptr<FileMonitorData> data = handles_.get(id);
      data && !data->volume.empty() && !data->path.empty()) {
    auto volume = volumes_.find(data->volume);
    if (volume != volumes_.end()) {
      auto file = volume->second.files.find(data->path);
      // With two handles on one file the count goes from 2 to 1 and the watch stays; the second
      // release brings it to 0 and removes the file.
      if (file != volume->second.files.end() && --file->second.refCount <= 0) {
        if (!file->second.folder.empty()) {
          volume->second.watcher->removeFolder(file->second.folder);
        }
        volume->second.files.erase(file);
        if (volume->second.files.empty()) {
          volumes_.erase(volume);  // closes the watch
        }
      }
    }
  }
  handles_.erase(id);
}

void CFileMonitor::Arm(os::DirectoryWatch& watcher, FileWatchState& file) {
  // Repeats while a folder on the way appeared as the watch was being moved.
  while (!file.armed()) {
    String folder = FromUTF8(file.target);
    // Climbs to the nearest existing folder: for target /a/b/c with only /a present, it stops at
    // /a.
    while (!folder.empty() && !FileSystem::IsDirectory(folder)) {
      folder = FileSystem::ParentPath(folder);
    }
    const std::string deepest = NarrowPath(folder);
    // The same folder as before means nothing deeper exists yet, which ends the loop; update tries
    // again when a folder on the way is reported.
    if (deepest.empty() || deepest == file.folder) return;
    if (!watcher.addFolder(deepest)) return;  // the old watch stays
    // Removed only after the new folder was added, so the file is not left unwatched in between.
    if (!file.folder.empty()) watcher.removeFolder(file.folder);
    file.folder = deepest;
  }
}

namespace {

// Whether `changed` names a folder on the way from the watched ancestor to `target`.
bool OnTheWay(const std::string& changed, const std::string& target) {
  // The slash test keeps sibling names apart: /a/b is on the way to /a/b/c but not to /a/bc.
  return target.size() > changed.size() && target.compare(0, changed.size(), changed) == 0 &&
         target[changed.size()] == '/';
}

}  // namespace

void CFileMonitor::update() {
  for (auto& [name, volume] : volumes_) {
    const std::vector<os::DirectoryWatch::Change> changes = volume.watcher->poll();
    for (const os::DirectoryWatch::Change& change : changes) {
      auto file = volume.files.find(FromUTF8(change.path).lowercased());
      if (file != volume.files.end()) {
        // A later change in the same poll overwrites an earlier one, so Modified followed by
        // Removed leaves Removed.
        file->second.kind = KindOf(change.action);
      }
    }
    for (auto& [path, file] : volume.files) {
      // Only files still waiting on an ancestor folder go on; an armed file is served by the loop
      // above.
      if (file.armed() || file.folder.empty()) continue;
      bool below = false;
      for (const os::DirectoryWatch::Change& change : changes) {
        below = below || OnTheWay(change.path, file.target);
      }
      if (!below) continue;
      Arm(*volume.watcher, file);
      // The file may have been made before its folder was watched: nothing else reports it.
      if (file.armed() && FileSystem::Exists(file.file)) file.kind = FileChangeKind::Modified;
    }
  }
}

// The pointer leads into volumes_ and holds only until the file's entry is erased, so callers use
// it at once and do not keep it.
CFileMonitor::FileWatchState* CFileMonitor::state(uint32_t id) {
  std::shared_ptr<FileMonitorData> data = handles_.get(id);
  if (!data || data->volume.empty() || data->path.empty()) {
    return nullptr;
  }
  auto volume = volumes_.find(data->volume);
  if (volume == volumes_.end()) {
    return nullptr;
  }
  auto file = volume->second.files.find(data->path);
  return file == volume->second.files.end() ? nullptr : &file->second;
}

bool CFileMonitor::hasChanged(uint32_t id) {
  const FileWatchState* file = state(id);
  return file != nullptr && file->kind != FileChangeKind::None;
}

FileChangeKind CFileMonitor::retrieve(uint32_t id) {
  FileWatchState* file = state(id);
  if (file == nullptr) {
    return FileChangeKind::None;
  }
  const FileChangeKind kind = file->kind;
  // The reset reaches the other handles to the file too: after one retrieves the change, they see
  // None.
  file->kind = FileChangeKind::None;
  return kind;
}

String CFileMonitor::getPath(uint32_t id) {
  std::shared_ptr<FileMonitorData> data = handles_.get(id);
  return data ? data->path : String();
}

int32_t CFileMonitor::refCount(const String& path) const {
  const String key = FileSystem::FullPathLowercased(path);
  // The volume is not derived from the path here, so the volumes are searched in turn for the key.
  for (const auto& [name, volume] : volumes_) {
    auto file = volume.files.find(key);
    if (file != volume.files.end()) return file->second.refCount;
  }
  return 0;
}

}  // namespace qil
