// Opens the qil_image_opencv module on first use (see OpenCVModule.hpp).
#include "image/OpenCVModule.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/Logger.hpp"
#include "os/loader/RuntimeLibrary.hpp"

namespace qil::imageImpl {
namespace {

constexpr const char* kModuleFile = "qil_image_opencv.so";

struct ModuleTable {
  QilCvVersionFn version = nullptr;
  OpenCVModule module;
};

void Bind(os::FunctionBinder& bind, ModuleTable& table) {
  bind("qil_cv_version", table.version);
  bind("qil_cv_resize", table.module.resize);
  bind("qil_cv_classifier_load", table.module.classifierLoad);
  bind("qil_cv_classifier_detect", table.module.classifierDetect);
  bind("qil_cv_classifier_free", table.module.classifierFree);
}

// A module of another version is not used.
std::string CheckVersion(const ModuleTable& table) {
  const int32_t version = table.version();
  if (version == kQilOpenCVModuleVersion) return {};
  return "version " + std::to_string(version) + ", expected " +
         std::to_string(kQilOpenCVModuleVersion);
}

void LogFailure(const os::LoadFailure& failure) {
  Logger::Write(LogLevel::Fail, FromUTF8(failure.library) + u" のロードに失敗しました。(" +
                                    FromUTF8(failure.reason) + u")");
}

using Module = os::RuntimeLibrary<ModuleTable>;

std::unique_ptr<Module> MakeModule(os::LibraryFile file) {
  return std::make_unique<Module>(std::vector<os::LibraryFile>{std::move(file)}, Bind, LogFailure,
                                  CheckVersion);
}

// Every module made during the run, the current one last. Each stays, with its table, until the
// process ends: a caller may still hold a table, and classifiers keep their free function.
struct Modules {
  Modules() : current(opened.emplace_back(MakeModule(os::ModuleFile(kModuleFile))).get()) {}

  std::mutex mutex;  // over `opened`
  std::vector<std::unique_ptr<Module>> opened;
  std::atomic<Module*> current;
};

Modules& TheModules() {
  static Modules modules;
  return modules;
}

}  // namespace

const OpenCVModule& OpenCVModule::Get() {
  static const OpenCVModule kNone;
  const ModuleTable* table = TheModules().current.load(std::memory_order_acquire)->get();
  return table != nullptr ? table->module : kNone;
}

void OpenCVModule::ReopenForTest(const char* path) {
  Modules& modules = TheModules();
  std::lock_guard<std::mutex> lock(modules.mutex);
  os::LibraryFile file = path && *path ? os::LibraryFile(path) : os::ModuleFile(kModuleFile);
  modules.current.store(modules.opened.emplace_back(MakeModule(std::move(file))).get(),
                        std::memory_order_release);
}

}  // namespace qil::imageImpl
