// Scratch directories: made by mkdtemp in the temporary folder, removed with what they hold.
#include "support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>  // mkdtemp
#include <unistd.h>  // getpid, getcwd, chdir

#include <cstdlib>
#include <filesystem>

namespace qil::test {

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder && *folder ? folder : "/tmp";
}

TempDirectory::TempDirectory(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    ADD_FAILURE() << "TempDirectory takes a name, not a path: " << name;
    return;
  }
  std::string pattern = TemporaryFolder() + "/" + name + "-XXXXXX";
  // mkdtemp fills in the six X's within `pattern` itself, so the string is the real path only
  // after success; otherwise path_ stays empty and the destructor removes nothing.
  if (mkdtemp(pattern.data())) path_ = pattern;
  owner_ = getpid();
}

TempDirectory::~TempDirectory() {
  std::error_code error;
  if (!path_.empty() && owner_ == getpid()) std::filesystem::remove_all(path_, error);
}

TempWorkingDirectory::TempWorkingDirectory(const std::string& name) : directory_(name) {
  // With a null buffer getcwd allocates the string, which is why it is freed here.
  if (char* previous = getcwd(nullptr, 0)) {
    previous_ = previous;
    free(previous);
  }
  if (!directory_.path().empty() && chdir(directory_.path().c_str()) == 0) {
    path_ = directory_.path();
  }
}

TempWorkingDirectory::~TempWorkingDirectory() {
  // This body runs before the members are destroyed, so the process has left the directory by the
  // time directory_ removes it.
  if (!path_.empty() && !previous_.empty()) (void)chdir(previous_.c_str());
}

}  // namespace qil::test
