// The run-time libraries of the audio components, one per process for each file and set of
// names: opened by the first component that asks, a failure kept for the process and never
// retried, so its sink is told once however many components start. Any thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "os/loader/RuntimeLibrary.hpp"

namespace qil {

// The process's library for `key`, made from the rest on the first call with that key; later
// calls give the same object. `key` names what the library is: its file, and the names its
// table is bound by where those are not fixed. Every library stays, with its table, until the
// process ends (a component destroyed at exit may still call through its table).
template <class Table>
os::RuntimeLibrary<Table>& ProcessLibrary(const std::string& key, std::string file,
                                          typename os::RuntimeLibrary<Table>::Bind bind,
                                          os::LoadFailureSink onFailure) {
  struct Libraries {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<os::RuntimeLibrary<Table>>> byKey;
  };
  static Libraries* const libraries = new Libraries;  // never destroyed, as said above
  const std::lock_guard<std::mutex> lock(libraries->mutex);
  std::unique_ptr<os::RuntimeLibrary<Table>>& library = libraries->byKey[key];
  if (!library) {
    library = std::make_unique<os::RuntimeLibrary<Table>>(
        std::vector<os::LibraryFile>{os::LibraryFile(std::move(file))}, bind, std::move(onFailure));
  }
  return *library;
}

}  // namespace qil
