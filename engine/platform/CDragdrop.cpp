// The drag-and-drop component: dropped paths waiting for the main thread.
#include "platform/CDragdrop.hpp"

#include "base/QuillonEngine.hpp"
#include "io/FileSystem.hpp"
#include "os/clipboard/Drops.hpp"
#include "platform/IQuillonWindow.hpp"

namespace qil {

bool CDragdrop::init() {
  if (auto* window = QuillonEngine::instance->get<IQuillonWindow>()) owner_ = window->getHandle();
  return true;
}

void CDragdrop::setAccept(bool accept) {
  // Only a change reaches the OS layer. As accepting_ starts true, a first call with true does
  // nothing.
  if (accept == accepting_) return;
  accepting_ = accept;
  os::AcceptFileDrops(accept);
  // Paths still waiting are discarded once drops are turned off, so hasItems does not report them
  // later.
  if (!accept) clear();
}

bool CDragdrop::hasItems() {
  std::lock_guard lock(mutex_);
  return !items_.empty();
}

Array<String> CDragdrop::takeItems() {
  std::lock_guard lock(mutex_);
  Array<String> taken = std::move(items_);
  // A moved-from container has no promised contents, so it is emptied explicitly for the next
  // drop.
  items_.clear();
  return taken;
}

Point CDragdrop::getDropPos() {
  std::lock_guard lock(mutex_);
  return dropPos_;
}

void CDragdrop::onDropFiles(const os::DroppedFiles& drop) {
  Array<String> paths;
  paths.reserve(drop.paths.size());
  for (const std::string& path : drop.paths) paths.push_back(FileSystem::FullPath(FromUTF8(path)));
  // The paths are converted before the lock is taken, which keeps the main thread's wait short.
  // Paths add up until taken while the point is replaced: after two drops the list holds both,
  // with the second's point.
  std::lock_guard lock(mutex_);
  dropPos_ = Point{drop.clientX, drop.clientY};
  items_.insert(items_.end(), std::make_move_iterator(paths.begin()),
                std::make_move_iterator(paths.end()));
}

void CDragdrop::clear() {
  std::lock_guard lock(mutex_);
  items_.clear();
}

}  // namespace qil
