// Opens the qil_image_opencv module on first use (see OpenCVModule.hpp).
#include "image/OpenCVModule.hpp"

#include <dlfcn.h>  // dlopen, dlsym, dlerror

#include <atomic>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "base/Logger.hpp"

#ifndef QIL_OPENCV_MODULE_PATH
#error "QIL_OPENCV_MODULE_PATH names the qil_image_opencv module"
#endif

namespace qil::imageImpl {
namespace {

std::mutex gOpenMutex;
std::atomic<const OpenCVModule*> gModule{nullptr};
// Every table opened during the run (under gOpenMutex): the tables stay valid and their
// handles open until the process ends.
std::vector<OpenCVModule*>* gOpened = nullptr;

OpenCVModule* Open(const char* path) {
  if (!gOpened) gOpened = new std::vector<OpenCVModule*>();
  auto* module = gOpened->emplace_back(new OpenCVModule());
  // dlerror's text is per thread; the lock keeps the open and its error together anyway.
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  std::string failure;
  if (!handle) {
    const char* error = dlerror();
    failure = error ? error : "";
  } else {
    auto resolve = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, name));
      return fn != nullptr;
    };
    QilCvVersionFn version = nullptr;
    OpenCVModule table;
    const bool all = resolve(version, "qil_cv_version") & resolve(table.resize, "qil_cv_resize") &
                     resolve(table.classifierLoad, "qil_cv_classifier_load") &
                     resolve(table.classifierDetect, "qil_cv_classifier_detect") &
                     resolve(table.classifierFree, "qil_cv_classifier_free");
    if (!all) {
      failure = "a function is missing";
    } else if (version() != kQilOpenCVModuleVersion) {
      failure = "version " + std::to_string(version()) + ", expected " +
                std::to_string(kQilOpenCVModuleVersion);
    } else {
      *module = table;
    }
  }
  if (!failure.empty()) {
    Logger::Write(LogLevel::Fail,
                  FromUTF8(path) + u" のロードに失敗しました。(" + FromUTF8(failure) + u")");
  }
  return module;
}

}  // namespace

const char* OpenCVModule::DefaultPath() {
  return QIL_OPENCV_MODULE_PATH;
}

const OpenCVModule& OpenCVModule::Get() {
  if (const OpenCVModule* module = gModule.load(std::memory_order_acquire)) return *module;
  std::lock_guard<std::mutex> lock(gOpenMutex);
  if (const OpenCVModule* module = gModule.load(std::memory_order_relaxed)) return *module;
  const OpenCVModule* module = Open(DefaultPath());
  gModule.store(module, std::memory_order_release);
  return *module;
}

void OpenCVModule::ReopenForTest(const char* path) {
  std::lock_guard<std::mutex> lock(gOpenMutex);
  // The earlier table is left in place (a caller may still hold it) and not freed.
  gModule.store(Open(path && *path ? path : DefaultPath()), std::memory_order_release);
}

}  // namespace qil::imageImpl
