// Helpers of the core tests: the log page's bytes and its name, an engine table of the real
// configuration and logger; the temporary working directory comes from the shared support.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "base/QuillonEngine.hpp"
#include "core/CLogger.hpp"
#include "io/CConfig.hpp"
#include "io/FileSystem.hpp"
#include "support/TestFiles.hpp"

namespace qil::test {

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
