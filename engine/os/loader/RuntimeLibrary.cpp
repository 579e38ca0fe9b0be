// Opening run-time libraries with dlopen, once per RuntimeLibrary, and looking their functions up.
#include "os/loader/RuntimeLibrary.hpp"

#include <dlfcn.h>     // dlopen, dlsym, dlerror
#include <sys/stat.h>  // stat: is a file at a place

#include <filesystem>
#include <system_error>

namespace qil::os {
namespace {

bool IsPath(const std::string& place) {
  return place.find('/') != std::string::npos;
}

bool FileAt(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// The place to open: the first that is a library name or a path with a file there, else the last.
// A relative path is made absolute first, so that the system's loader takes it from the working
// folder of now, never for a library it already holds under the same name.
std::string PlaceToOpen(const LibraryFile& file) {
  const std::vector<std::string>& places = file.places();
  if (places.empty()) return {};
  std::string chosen = places.back();
  for (const std::string& place : places) {
    if (!IsPath(place) || FileAt(place)) {
      chosen = place;
      break;
    }
  }
  if (IsPath(chosen) && chosen.front() != '/') {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(chosen, error);
    if (!error) chosen = absolute.string();
  }
  return chosen;
}

int OpenFlags(const OpenMode& mode) {
  return (mode.lazy ? RTLD_LAZY : RTLD_NOW) | (mode.global ? RTLD_GLOBAL : RTLD_LOCAL);
}

}  // namespace

void* FunctionBinder::find(size_t file, const char* name, bool required) {
  void* symbol = file < handles_.size() ? dlsym(handles_[file], name) : nullptr;
  if (symbol == nullptr && required && !missing_) missing_.emplace(file, name);
  return symbol;
}

LibraryLoader::LibraryLoader(std::vector<LibraryFile> files, LoadFailureSink onFailure)
    : files_(std::move(files)), onFailure_(std::move(onFailure)) {}

const LoadFailure* LibraryLoader::failure() const {
  return state() == State::Failed ? &*failure_ : nullptr;
}

bool LibraryLoader::load(const std::function<std::string(FunctionBinder&)>& resolve) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_.load(std::memory_order_relaxed) != State::Untried) return state() == State::Loaded;
    std::vector<void*> handles;
    std::vector<std::string> opened;
    LoadFailure failure;
    bool failed = false;
    for (const LibraryFile& file : files_) {
      const std::string place = PlaceToOpen(file);
      // dlerror's text belongs to this thread, and this is its only dlopen under the lock.
      void* handle = place.empty() ? nullptr : dlopen(place.c_str(), OpenFlags(file.mode()));
      if (handle == nullptr) {
        const char* reason = place.empty() ? nullptr : dlerror();
        failure.kind = LoadFailure::Kind::Open;
        failure.library = place;
        failure.reason = reason != nullptr ? reason : place + ": cannot be opened";
        failed = true;
        break;
      }
      handles.push_back(handle);
      opened.push_back(place);
    }
    if (!failed) {
      FunctionBinder binder(handles, opened);
      const std::string refusal = resolve(binder);
      if (binder.missing_) {
        failure.kind = LoadFailure::Kind::Function;
        failure.library = opened[binder.missing_->first];
        failure.function = binder.missing_->second;
        failure.reason = failure.library + " has no function " + failure.function;
        failed = true;
      } else if (!refusal.empty()) {
        failure.kind = LoadFailure::Kind::Refused;
        failure.library = opened.empty() ? std::string() : opened.front();
        failure.reason = refusal;
        failed = true;
      }
    }
    // The handles stay open: what was made from a library may outlive whoever made it.
    if (!failed) {
      state_.store(State::Loaded, std::memory_order_release);
      return true;
    }
    failure_ = std::move(failure);
    state_.store(State::Failed, std::memory_order_release);
  }
  if (onFailure_) onFailure_(*failure_);
  return false;
}

}  // namespace qil::os
