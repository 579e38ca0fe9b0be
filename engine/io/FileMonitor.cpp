// FileMonitor: the public handle over the file-monitor component.
#include "io/FileMonitor.hpp"

#include "io/FileSystem.hpp"

namespace qil {

FileMonitor::FileMonitor() : handle_(std::make_shared<QuillonHandle<Handle>>(0)) {}

bool FileMonitor::open(const String& path) {
  IQuillonFileMonitor* component = QuillonEngine::Find<IQuillonFileMonitor>();
  if (component == nullptr) {
    return true;
  }
  // Both sides are lower-cased full paths, so another spelling of the watched file keeps the
  // current watch.
  if (FileSystem::FullPathLowercased(path) != component->getPath(handle_->id)) {
    // The handle is replaced, not changed in place, so copies of this monitor keep the watch they
    // share.
    handle_ = std::make_shared<QuillonHandle<Handle>>(component->create(path));
  }
  return true;
}

void FileMonitor::close() {
  handle_ = std::make_shared<QuillonHandle<Handle>>(0);
}

}  // namespace qil
