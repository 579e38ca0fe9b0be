// The file-monitor component (slot 5) and its public handle FileMonitor: whether a watched
// file was created, changed, moved to or from its name, or removed since the last question.
// Main thread only: monitors are created, updated (once per frame) and released there.
#pragma once

#include <cstdint>
#include <memory>

#include "base/Component.hpp"
#include "base/QuillonHandle.hpp"
#include "text/String.hpp"

namespace qil {

enum class FileChangeKind : int32_t {
  None = 0,
  Removed = 1,   // removed, or moved away to another name
  Modified = 2,  // added, modified, or moved onto this name from another
  Other = 3,
};

class IQuillonFileMonitor : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::FileMonitor;

  // Puts the Null FileMonitor under id 0.
  virtual bool init() = 0;
  // Starts watching one file (which need not exist); 0 with a fail line on failure.
  virtual uint32_t create(const String& path) = 0;
  // Drops one watch of the id's file and erases the id (id 0 is never erased).
  virtual void release(uint32_t id) = 0;
  // Delivers the pending notifications to the watched files.
  virtual void update() = 0;
  // True when the id's file has a pending change; nothing is reset.
  virtual bool hasChanged(uint32_t id) = 0;
  // The pending change, which is then reset to None.
  virtual FileChangeKind retrieve(uint32_t id) = 0;
  // The id's lower-cased full path ("" for id 0).
  virtual String getPath(uint32_t id) = 0;
};

class FileMonitor {
 public:
  struct Handle {
    using Owner = IQuillonFileMonitor;
    static void Release(Owner& owner, uint32_t id) { owner.release(id); }
  };

  // The Null FileMonitor.
  FileMonitor();

  // Watches `path` unless this monitor already watches that file. Always true; without
  // an engine or a file-monitor component the monitor stays the Null FileMonitor.
  bool open(const String& path);
  // Back to the Null FileMonitor.
  void close();
  uint32_t id() const { return handle_->id; }

 private:
  std::shared_ptr<QuillonHandle<Handle>> handle_;
};

}  // namespace qil
