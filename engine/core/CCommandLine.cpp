// The process arguments, converted from the UTF-8 of the OS to Strings once.
#include "core/CCommandLine.hpp"

#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace qil {
namespace {

std::mutex gArgumentsMutex;
// Stays null until the process entry has saved its arguments; the constructor then falls back to
// /proc.
std::vector<std::string>* gArguments = nullptr;  // set by SetProcessArguments

std::vector<std::string> ReadProcCommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  // Each argument ends with a NUL: "app\0-x\0" gives "app" and "-x", and two NULs in a row give an
  // empty argument. An unreadable file yields no arguments.
  while (start < bytes.size()) {
    size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    args.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

}  // namespace

void SetProcessArguments(int argc, char** argv) {
  std::lock_guard<std::mutex> lock(gArgumentsMutex);
  static std::vector<std::string> saved;
  saved.clear();
  // The strings are copied, so argv need not outlive this call.
  for (int i = 0; i < argc; ++i) saved.emplace_back(argv[i] ? argv[i] : "");
  gArguments = &saved;
}

CCommandLine::CCommandLine() {
  std::vector<std::string> args;
  {
    std::lock_guard<std::mutex> lock(gArgumentsMutex);
    // Copied under the lock, so the conversion below can run without it.
    if (gArguments) args = *gArguments;
  }
  if (args.empty()) args = ReadProcCommandLine();
  for (const std::string& arg : args) args_.push_back(FromUTF8(arg));
}

}  // namespace qil
