#include "support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace qil::test {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string Shell(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return text;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
  pclose(pipe);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

void Sleep(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool WaitFor(const std::function<bool()>& done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    Sleep(50);
  }
  return done();
}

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
  if (mkdtemp(pattern.data())) path_ = pattern;
}

TempDirectory::~TempDirectory() {
  std::error_code error;
  if (!path_.empty()) std::filesystem::remove_all(path_, error);
}

TempWorkingDirectory::TempWorkingDirectory(const std::string& name) : directory_(name) {
  if (char* previous = getcwd(nullptr, 0)) {
    previous_ = previous;
    free(previous);
  }
  if (!directory_.path().empty() && chdir(directory_.path().c_str()) == 0) {
    path_ = directory_.path();
  }
}

TempWorkingDirectory::~TempWorkingDirectory() {
  if (!path_.empty() && !previous_.empty()) (void)chdir(previous_.c_str());
}

}  // namespace qil::test
