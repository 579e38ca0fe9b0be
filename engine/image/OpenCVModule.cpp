// Opens the qil_image_opencv module on first use (see OpenCVModule.hpp).
#include "image/OpenCVModule.hpp"

#include <string>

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

// The process's module, made on the first call and opened by the first Get().
os::RuntimeLibrary<ModuleTable>& Module() {
  static os::RuntimeLibrary<ModuleTable> module({os::ModuleFile(kModuleFile)}, Bind, LogFailure,
                                                CheckVersion);
  return module;
}

}  // namespace

const OpenCVModule& OpenCVModule::Get() {
  static const OpenCVModule kNone;
  const ModuleTable* table = Module().get();
  return table != nullptr ? table->module : kNone;
}

}  // namespace qil::imageImpl
