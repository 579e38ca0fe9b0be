// Helpers of the core tests: a temporary working directory, the log page's bytes, engines
// made of a few real components.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "core/CLogger.hpp"
#include "base/QuillonEngine.hpp"
#include "io/CConfig.hpp"
#include "io/FileSystem.hpp"

namespace qil::test {

// Makes a fresh directory the working directory for the test's life.
class TempWorkingDirectory {
 public:
  TempWorkingDirectory() {
    char pattern[] = "/tmp/qil-core-XXXXXX";
    path_ = mkdtemp(pattern);
    previous_ = getcwd(nullptr, 0);
    if (chdir(path_.c_str()) != 0) path_.clear();
  }
  ~TempWorkingDirectory() {
    if (previous_) {
      (void)chdir(previous_);
      free(previous_);
    }
    std::string command = "rm -rf '" + path_ + "'";
    if (!path_.empty()) (void)system(command.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  char* previous_ = nullptr;
};

// The log page of this test executable in the working directory ("" when absent).
inline std::string ReadLogPage() {
  const std::string name = ToUTF8(FileSystem::BaseName(FileSystem::ModulePath())) + "_log.html";
  std::ifstream in(name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string LogName() {
  return ToUTF8(FileSystem::BaseName(FileSystem::ModulePath()));
}

// A table holding the real configuration and logger.
inline ComponentTable ConfigAndLogger() {
  ComponentTable table;
  table[SlotIndex(ComponentSlot::Config)] = [] { return MakeComponent<CConfig>(); };
  table[SlotIndex(ComponentSlot::Logger)] = [] { return MakeComponent<CLogger>(); };
  return table;
}

}  // namespace qil::test
